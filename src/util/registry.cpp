#include "util/registry.h"

#include "util/fileutil.h"
#include "util/sysutil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Key paths compare without regard to case, as the platform's registry does;
// the stored spelling is the one of the first write.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string NormaliseKey(const std::string& key)
{
    std::string out;
    bool lastSlash = true;
    for (char c : key) {
        if (c == '\\' || c == '/') {
            if (!lastSlash)
                out += '\\';
            lastSlash = true;
        } else {
            out += c;
            lastSlash = false;
        }
    }
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Makes the folders of `path`; 0, or the errno of the first folder that
// could not be made.
int MakeDirs(const std::string& path)
{
    for (size_t pos = 1; pos != std::string::npos && pos < path.size();) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (pos != std::string::npos)
            ++pos;
    }
    return 0;
}

// An exclusive lock on the store's lock file beside it, held across a
// read-modify-write so that two programs sharing the store take turns. No
// lock when the lock file cannot be made (then nothing can be written).
class TStoreFileLock {
public:
    explicit TStoreFileLock(const std::string& path)
        : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~TStoreFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TStoreFileLock(const TStoreFileLock&) = delete;
    TStoreFileLock& operator=(const TStoreFileLock&) = delete;

private:
    int fd_;
};

}  // namespace

namespace {

// What went wrong reading each registry file in this process, by path.
std::mutex gProblemsMutex;
std::map<std::string, std::string> gProblems;

void NoteProblem(const std::string& path, const std::string& text)
{
    std::lock_guard<std::mutex> lock(gProblemsMutex);
    gProblems[path] = text;
}

// A settings file larger than this is not a settings file.
constexpr off_t kMaxRegistryBytes = 16 * 1024 * 1024;

} // namespace

// One store per file; values by lower-cased key path, then by lower-cased name.
// A file that exists but cannot be read makes the store read-only for the
// process: it runs on defaults and never writes over the user's settings.
class RegistryStore {
public:
    struct Value {
        std::string name;  // spelling as written
        TRegDataType type = TRegDataType::rdUnknown;
        int32_t integer = 0;
        std::string text;
        json kept; // an entry of no known type, written back as it was read
    };
    struct Key {
        std::string path;  // spelling as written
        std::map<std::string, Value> values;
    };

    explicit RegistryStore(std::string path) : path_(std::move(path))
    {
        // A folder that cannot be made (or written) holds no settings to
        // read and takes none: the program runs on its defaults and says
        // once, with the cause, that its settings will not be kept.
        const auto slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path_.substr(0, std::max<size_t>(slash, 1));
        int error = MakeDirs(folder);
        if (error == 0 && ::access(folder.c_str(), W_OK) != 0)
            error = errno;
        if (error != 0) {
            writable_ = false;
            NoteProblem(path_, Format("Настройки программы не будут сохраняться: папка %s недоступна для записи "
                                      "(%s)",
                                      folder.c_str(), SysErrorMessage(error).c_str()));
            if (error != EACCES && error != EROFS)
                return;
        }
        Load(false);
    }

    std::mutex mutex;
    std::map<std::string, Key> keys;

    // Applies `change` to the store as the file holds it now (another
    // program may have written it since) and writes it back, all under the
    // store's file lock; `change` returns false when it changed nothing.
    // The caller holds `mutex`. Raises Exception when the file cannot be
    // written, or after writing when the file had been damaged meanwhile
    // (the report; this program's values were kept).
    template <class Change> void Modify(Change change)
    {
        std::optional<TStoreFileLock> lock;
        if (writable_)
            lock.emplace(path_);
        const std::string damaged = writable_ ? Load(true) : std::string();
        if (!change())
            return;
        Save();
        if (!damaged.empty())
            throw Exception(damaged);
    }

    // Notes why the settings may not be kept, for the start's message.
    void NotKept(const std::string& reason)
    {
        NoteProblem(path_, "Настройки программы не будут сохраняться: " + reason);
    }

    void Save()
    {
        if (!writable_)
            return;
        json root = json::object();
        for (const auto& [path, entry] : foreign_)
            root[path] = entry;
        for (const auto& [lk, key] : keys) {
            json values = json::object();
            for (const auto& [ln, v] : key.values) {
                if (v.type == TRegDataType::rdInteger)
                    values[v.name] = {{"type", "integer"}, {"value", v.integer}};
                else if (v.type == TRegDataType::rdString)
                    values[v.name] = {{"type", "string"}, {"value", v.text}};
                else
                    values[v.name] = v.kept;
            }
            root[key.path] = values;
        }
        const std::string text = root.dump(2) + "\n";
        WriteFileAtomically(path_, text);
    }

private:
    void Unreadable(const std::string& reason)
    {
        writable_ = false;
        NoteProblem(path_, Format("Файл настроек %s не прочитан (%s): программа работает с настройками по "
                                  "умолчанию, изменения настроек не сохраняются",
                                  path_.c_str(), reason.c_str()));
    }

    // Keeps a damaged file aside under a name no other copy has; the name,
    // or empty when it could not be moved (errno tells why).
    std::string KeepAside()
    {
        const std::string stem = path_ + ".corrupt-" + FormatDateTime("yyyymmdd'-'hhnnss", Now());
        for (int n = 0; n < 1000; ++n) {
            const std::string aside = Format("%s-%d-%d", stem.c_str(), static_cast<int>(::getpid()), n);
            // A link never replaces an existing name, as a rename would.
            if (::link(path_.c_str(), aside.c_str()) == 0) {
                ::unlink(path_.c_str());
                return aside;
            }
            if (errno != EEXIST)
                return {};
        }
        errno = EEXIST;
        return {};
    }

    // Reads the file into the store. At the start (`again` false) a damaged
    // file leaves an empty store; read again before a write, it leaves this
    // program's values as they were and returns the report.
    std::string Load(bool again)
    {
        // Non-blocking, so that a FIFO put in its place cannot hold the start.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno != ENOENT)
                Unreadable(SysErrorMessage(errno));
            return {};  // no file yet: the store as it is
        }
        std::string content;
        struct stat st {};
        int error = 0;
        if (::fstat(fd, &st) != 0)
            error = errno;
        else if (!S_ISREG(st.st_mode))
            error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        else if (st.st_size > kMaxRegistryBytes)
            error = EFBIG;
        while (error == 0) {
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            else if (n == 0)
                break;
            else if (content.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxRegistryBytes))
                error = EFBIG;
            else
                content.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        if (error != 0) {
            Unreadable(error == EINVAL ? "не обычный файл" : SysErrorMessage(error));
            return {};
        }
        std::map<std::string, Key> read;
        std::map<std::string, json> foreign;
        try {
            const json root = json::parse(content);
            if (!root.is_object())
                throw std::runtime_error("not an object");
            for (const auto& [path, values] : root.items()) {
                if (!values.is_object()) {
                    foreign[path] = values;
                    continue;
                }
                Key& key = read[Lower(NormaliseKey(path))];
                if (key.path.empty())
                    key.path = NormaliseKey(path);
                for (const auto& [name, entry] : values.items()) {
                    Value v;
                    v.name = name;
                    v.kept = entry;
                    const bool typed = entry.is_object() && entry.contains("type") && entry.contains("value");
                    const json empty;
                    const auto& value = typed ? entry["value"] : empty;
                    if (typed && entry["type"] == "integer" && value.is_number_integer() &&
                        value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX) {
                        v.type = TRegDataType::rdInteger;
                        v.integer = static_cast<int32_t>(value.get<int64_t>());
                    } else if (typed && entry["type"] == "string" && value.is_string()) {
                        v.type = TRegDataType::rdString;
                        v.text = value.get<std::string>();
                    }
                    // Anything else reads as absent but stays in the file.
                    key.values.emplace(Lower(name), std::move(v));
                }
            }
        } catch (const std::exception&) {
            // A damaged file is kept aside so that the user's settings can
            // still be recovered by hand; at the start the store is empty,
            // later this program's values stay. At the start the lock is
            // taken here, and the file moved only when it is still the one
            // read: another program started at once may have moved it and
            // written a sound one already.
            std::optional<TStoreFileLock> lock;
            if (!again) {
                lock.emplace(path_);
                struct stat now {};
                if (::stat(path_.c_str(), &now) != 0)
                    return {}; // moved aside by the other program: empty
                if (now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
                    lock.reset();
                    return Load(false);
                }
            }
            const std::string aside = KeepAside();
            if (aside.empty()) {
                Unreadable(SysErrorMessage(errno));
                return {};
            }
            const std::string text =
                again ? Format("Файл настроек %s был повреждён и сохранён как %s: настройки программы записаны "
                               "заново",
                               path_.c_str(), aside.c_str())
                      : Format("Файл настроек %s повреждён и сохранён как %s: программа работает "
                               "с настройками по умолчанию",
                               path_.c_str(), aside.c_str());
            if (!again)
                NoteProblem(path_, text);
            return again ? text : std::string();
        }
        // A key this program opened but wrote nothing under yet stays.
        for (auto& [lk, key] : keys)
            if (key.values.empty() && !read.count(lk))
                read[lk] = key;
        keys = std::move(read);
        foreign_ = std::move(foreign);
        return {};
    }

    std::string path_;
    std::map<std::string, json> foreign_; // top-level entries that are not keys
    bool writable_ = true;
};

namespace {

std::shared_ptr<RegistryStore> StoreFor(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<RegistryStore>> stores;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = stores[path];
    auto store = slot.lock();
    if (!store) {
        store = std::make_shared<RegistryStore>(path);
        slot = store;
    }
    return store;
}

}  // namespace

std::string TRegistry::LoadProblem()
{
    const std::string path = FilePath();
    // Reading happens when a store is made; make one if none is alive.
    TRegistry registry;
    std::lock_guard<std::mutex> lock(gProblemsMutex);
    const auto found = gProblems.find(path);
    return found == gProblems.end() ? std::string() : found->second;
}

std::string TRegistry::FilePath()
{
    if (const char* env = std::getenv("ZT_REGISTRY"); env && *env)
        return env;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = "/tmp";
    return base + "/zt-configurator/registry.json";
}

TRegistry::TRegistry() : store_(StoreFor(FilePath())) {}
TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string path = NormaliseKey(key);
    std::lock_guard<std::mutex> lock(store_->mutex);
    auto it = store_->keys.find(Lower(path));
    if (it == store_->keys.end()) {
        if (!canCreate)
            return false;
        // A store that cannot take the new key never stops the caller: the
        // key lives for the session, the reason is noted for the start's
        // message, and the writes that follow report their own failures.
        try {
            store_->Modify([&] {
                store_->keys[Lower(path)].path = path;
                return true;
            });
        } catch (const std::exception& error) {
            store_->keys[Lower(path)].path = path;
            store_->NotKept(error.what());
        }
    }
    currentKey_ = path;
    open_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    currentKey_.clear();
    open_ = false;
}

bool TRegistry::KeyExists(const std::string& key) const
{
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->keys.count(Lower(NormaliseKey(key))) != 0;
}

bool TRegistry::DeleteKey(const std::string& key)
{
    const std::string lk = Lower(NormaliseKey(key));
    std::lock_guard<std::mutex> lock(store_->mutex);
    bool removed = false;
    store_->Modify([&] {
        for (auto it = store_->keys.begin(); it != store_->keys.end();) {
            if (it->first == lk || it->first.rfind(lk + "\\", 0) == 0) {
                it = store_->keys.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    });
    return removed;
}

bool TRegistry::ValueExists(const std::string& name) const
{
    return GetDataType(name) != TRegDataType::rdUnknown;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const
{
    if (!open_)
        return TRegDataType::rdUnknown;
    std::lock_guard<std::mutex> lock(store_->mutex);
    auto k = store_->keys.find(Lower(currentKey_));
    if (k == store_->keys.end())
        return TRegDataType::rdUnknown;
    auto v = k->second.values.find(Lower(name));
    return v == k->second.values.end() ? TRegDataType::rdUnknown : v->second.type;
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    std::lock_guard<std::mutex> lock(store_->mutex);
    auto k = store_->keys.find(Lower(currentKey_));
    if (k != store_->keys.end())
        for (const auto& [ln, v] : k->second.values)
            if (v.type != TRegDataType::rdUnknown)
                names.push_back(v.name);
    return names;
}

bool TRegistry::ReadValue(const std::string& name, TRegDataType type, int32_t& integer, std::string& text) const
{
    if (!open_)
        return false;
    std::lock_guard<std::mutex> lock(store_->mutex);
    auto k = store_->keys.find(Lower(currentKey_));
    if (k == store_->keys.end())
        return false;
    auto v = k->second.values.find(Lower(name));
    if (v == k->second.values.end() || v->second.type != type)
        return false;
    integer = v->second.integer;
    text = v->second.text;
    return true;
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    int32_t integer = 0;
    std::string text;
    if (!ReadValue(name, TRegDataType::rdInteger, integer, text))
        throw Exception("Неверный тип данных для '" + name + "'");
    return integer;
}

std::string TRegistry::ReadString(const std::string& name) const
{
    int32_t integer = 0;
    std::string text;
    if (!ReadValue(name, TRegDataType::rdString, integer, text))
        throw Exception("Неверный тип данных для '" + name + "'");
    return text;
}

int32_t TRegistry::ReadIntegerDef(const std::string& name, int32_t defaultValue) const
{
    try {
        return ReadInteger(name);
    } catch (const Exception&) {
        return defaultValue;
    }
}

std::string TRegistry::ReadStringDef(const std::string& name, const std::string& defaultValue) const
{
    try {
        return ReadString(name);
    } catch (const Exception&) {
        return defaultValue;
    }
}

bool TRegistry::ReadBoolDef(const std::string& name, bool defaultValue) const
{
    return ReadIntegerDef(name, defaultValue ? 1 : 0) != 0;
}

void TRegistry::WriteValue(const std::string& name, TRegDataType type, int32_t integer, const std::string& text)
{
    if (!open_)
        throw Exception("Раздел реестра не открыт");
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->Modify([&] {
        auto& key = store_->keys[Lower(currentKey_)];
        if (key.path.empty())
            key.path = currentKey_;
        auto& v = key.values[Lower(name)];
        if (v.name.empty())
            v.name = name;
        v.type = type;
        v.integer = integer;
        v.text = text;
        return true;
    });
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    WriteValue(name, TRegDataType::rdInteger, value, {});
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    WriteValue(name, TRegDataType::rdString, 0, value);
}

bool TRegistry::DeleteValue(const std::string& name)
{
    if (!open_)
        return false;
    std::lock_guard<std::mutex> lock(store_->mutex);
    bool removed = false;
    store_->Modify([&] {
        auto k = store_->keys.find(Lower(currentKey_));
        removed = k != store_->keys.end() && k->second.values.erase(Lower(name)) != 0;
        return removed;
    });
    return removed;
}
