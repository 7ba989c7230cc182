// TRegistry on Windows: the current user's registry (HKEY_CURRENT_USER),
// through the wide API. Integers are REG_DWORD, strings REG_SZ (UTF-8 in
// the program, UTF-16 in the registry); a value of any other type reads as
// absent, is left out of the value names and is never changed unless the
// program writes that name. Key paths compare without regard to case, as
// the registry does. With ZT_REGISTRY set (the demo, the tests) the store
// is private to the process and kept in memory, so the user's registry is
// not touched.
#include "util/registry.h"

#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A value as the registry returns it: its type code and raw bytes. TypeOf and TextOf interpret
// them, and the memory store keeps them unchanged.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// The values of the store: the user's registry, or (ZT_REGISTRY set) a map
// private to the process, shared by every instance. Key paths are
// normalised and relative to HKEY_CURRENT_USER.
class RegistryStore {
public:
    explicit RegistryStore(bool memory) : memory_(memory) {}

    bool KeyExists(const std::string& path);
    bool CreateKey(const std::string& path);
    bool DeleteTree(const std::string& path);
    bool Query(const std::string& path, const std::string& name, RawValue& value);
    // Names and types of the key's values.
    std::vector<std::pair<std::string, RawValue>> Values(const std::string& path);
    LONG Set(const std::string& path, const std::string& name, const RawValue& value);
    bool DeleteValue(const std::string& path, const std::string& name);

private:
    // Each entry pairs the name as first written, which GetValueNames reports, with its raw value.
    struct MemoryKey {
        std::map<std::string, std::pair<std::string, RawValue>> values; // by lower-cased name
    };
    bool memory_;
    std::mutex mutex_;
    std::map<std::string, MemoryKey> keys_; // by lower-cased path
};

namespace {

// Collapses each run of slashes and backslashes into one backslash and drops leading and trailing
// ones. "/Software//Foo/" gives "Software\Foo", and "\" alone gives the empty root path.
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

// An open key, closed with the object; empty when the key does not exist.
class Key {
public:
    // Opens the key itself and never creates it. Any failure, a missing key or denied access
    // alike, leaves the handle null, so the object tests false.
    Key(const std::string& path, REGSAM access)
    {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, access, &handle_) != ERROR_SUCCESS)
            handle_ = nullptr;
    }
    ~Key()
    {
        if (handle_)
            RegCloseKey(handle_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// The first call asks only for the size. The loop then reads, and when the value grew between
// calls, ERROR_MORE_DATA reports the new size and the buffer grows to it. The last resize trims
// the buffer to the bytes actually returned.
bool QueryKey(HKEY key, const std::wstring& name, RawValue& value)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    for (;;) {
        value.data.resize(size);
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (rc == ERROR_MORE_DATA)
            continue;
        if (rc != ERROR_SUCCESS)
            return false;
        value.data.resize(size);
        return true;
    }
}

// A REG_DWORD counts as an integer only at exactly four bytes, and a REG_SZ of any length is a
// string. Every other type, REG_EXPAND_SZ and REG_QWORD included, is unknown and so reads as
// absent.
TRegDataType TypeOf(const RawValue& value)
{
    if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD))
        return TRegDataType::rdInteger;
    if (value.type == REG_SZ)
        return TRegDataType::rdString;
    return TRegDataType::rdUnknown;
}

std::string TextOf(const RawValue& value)
{
    // The bytes are UTF-16 code units; the division drops an odd trailing byte.
    const auto* chars = reinterpret_cast<const wchar_t*>(value.data.data());
    size_t length = value.data.size() / sizeof(wchar_t);
    // A stored string may or may not carry its terminating zero.
    while (length > 0 && chars[length - 1] == L'\0')
        --length;
    // For "ab" stored with its zero, 6 bytes give a length of 3, which the loop trims to 2.
    return Narrow(chars, length);
}

} // namespace

bool RegistryStore::KeyExists(const std::string& path)
{
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The empty path is the root, which always exists.
        return path.empty() || keys_.count(Lower(path)) != 0;
    }
    // Existence is tested by opening the key for reading, so a key the user may not read also
    // counts as absent.
    return static_cast<bool>(Key(path, KEY_READ));
}

bool RegistryStore::CreateKey(const std::string& path)
{
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The parents exist with the key, as in the registry.
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            keys_[Lower(path.substr(0, at))];
        // For A\B\C the loop makes a and a\b, and this line makes a\b\c. operator[] leaves
        // existing keys and their values untouched.
        keys_[Lower(path)];
        return true;
    }
    HKEY handle = nullptr;
    // RegCreateKeyExW opens the key when it exists and creates any missing parents. The handle
    // only proves that, so it is closed at once.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool RegistryStore::DeleteTree(const std::string& path)
{
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string lk = Lower(path);
        bool removed = false;
        for (auto it = keys_.begin(); it != keys_.end();) {
            // The prefix includes the backslash, so deleting a\b also removes a\b\c but leaves
            // a\bc.
            if (it->first == lk || it->first.rfind(lk + "\\", 0) == 0) {
                it = keys_.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed;
    }
    const std::wstring wide = Widen(path);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
    return RegDeleteKeyW(HKEY_CURRENT_USER, wide.c_str()) == ERROR_SUCCESS;
}

bool RegistryStore::Query(const std::string& path, const std::string& name, RawValue& value)
{
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto k = keys_.find(Lower(path));
        if (k == keys_.end())
            return false;
        const auto v = k->second.values.find(Lower(name));
        if (v == k->second.values.end())
            return false;
        // The value is copied into the caller's object, so later changes to the map do not reach
        // it.
        value = v->second.second;
        return true;
    }
    // Each query opens the key afresh, so it sees what other programs have written to it
    // meanwhile.
    Key key(path, KEY_READ);
    return key && QueryKey(key.get(), Widen(name), value);
}

std::vector<std::pair<std::string, RawValue>> RegistryStore::Values(const std::string& path)
{
    std::vector<std::pair<std::string, RawValue>> values;
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto k = keys_.find(Lower(path));
        if (k != keys_.end())
            for (const auto& [lower, value] : k->second.values)
                values.push_back(value);
        return values;
    }
    Key key(path, KEY_READ);
    if (!key)
        return values;
    // Enumeration stops at the first index that does not succeed, which includes
    // ERROR_NO_MORE_ITEMS at the end.
    for (DWORD index = 0;; ++index) {
        // This is room for the longest value name the registry allows plus its zero. length goes
        // in as the capacity and comes back as the name's length without the zero.
        wchar_t name[16384];
        DWORD length = static_cast<DWORD>(std::size(name));
        RawValue value;
        // With a null data pointer only the size comes back. The zero-filled buffer of that size
        // lets TypeOf check a DWORD's length.
        DWORD size = 0;
        if (RegEnumValueW(key.get(), index, name, &length, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            break;
        // Only the type and size matter to the caller.
        value.data.resize(size);
        values.emplace_back(Narrow(name, length), std::move(value));
    }
    return values;
}

LONG RegistryStore::Set(const std::string& path, const std::string& name, const RawValue& value)
{
    if (memory_) {
        // This is called before taking mutex_, because CreateKey takes mutex_ itself and
        // std::mutex is not recursive. It also makes the key's parents.
        CreateKey(path);
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = keys_[Lower(path)].values[Lower(name)];
        // The first spelling of a name stays; later writes that differ only in case change just
        // the value.
        if (slot.first.empty())
            slot.first = name;
        slot.second = value;
        return ERROR_SUCCESS;
    }
    HKEY handle = nullptr;
    // Creates the key and its parents when they are missing. The error code is returned unchanged
    // so that WriteValue can name its cause.
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExW(handle, Widen(name).c_str(), 0, value.type, value.data.data(),
                        static_cast<DWORD>(value.data.size()));
    RegCloseKey(handle);
    return rc;
}

bool RegistryStore::DeleteValue(const std::string& path, const std::string& name)
{
    if (memory_) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto k = keys_.find(Lower(path));
        return k != keys_.end() && k->second.values.erase(Lower(name)) != 0;
    }
    // KEY_SET_VALUE is the only access that deleting a value needs.
    Key key(path, KEY_SET_VALUE);
    return key && RegDeleteValueW(key.get(), Widen(name).c_str()) == ERROR_SUCCESS;
}

namespace {

bool Private()
{
    const char* env = std::getenv("ZT_REGISTRY");
    return env && *env;
}

std::shared_ptr<RegistryStore> SharedStore()
{
    // Both stores are made once, on the first call, and live for the process. Every instance made
    // while ZT_REGISTRY is set shares the one private map.
    static const auto user = std::make_shared<RegistryStore>(false);
    static const auto process = std::make_shared<RegistryStore>(true);
    return Private() ? process : user;
}

} // namespace

TRegistry::TRegistry() : store_(SharedStore()) {}
TRegistry::~TRegistry() = default;

std::string TRegistry::FilePath()
{
    // This is a label for messages, not a path to a file.
    return Private() ? "(memory)" : "HKEY_CURRENT_USER";
}

std::string TRegistry::LoadProblem()
{
    // The registry is read value by value: there is no file to fail.
    return {};
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string path = NormaliseKey(key);
    // On failure the previously open key, if any, stays open.
    if (!(canCreate ? store_->CreateKey(path) : store_->KeyExists(path)))
        return false;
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
    return store_->KeyExists(NormaliseKey(key));
}

// Returns false also when the key is missing, so callers cannot tell that case from a failed
// deletion.
bool TRegistry::DeleteKey(const std::string& key)
{
    const std::string path = NormaliseKey(key);
    // The root of the user's registry is not the program's to delete.
    if (path.empty() || !store_->KeyExists(path))
        return false;
    return store_->DeleteTree(path);
}

bool TRegistry::ValueExists(const std::string& name) const
{
    return GetDataType(name) != TRegDataType::rdUnknown;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const
{
    RawValue value;
    if (!open_ || !store_->Query(currentKey_, name, value))
        return TRegDataType::rdUnknown;
    return TypeOf(value);
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    // Names come back spelled as the registry or the memory store holds them.
    for (const auto& [name, value] : store_->Values(currentKey_))
        if (TypeOf(value) != TRegDataType::rdUnknown)
            names.push_back(name);
    return names;
}

bool TRegistry::ReadValue(const std::string& name, TRegDataType type, int32_t& integer, std::string& text) const
{
    RawValue value;
    if (!open_ || !store_->Query(currentKey_, name, value) || TypeOf(value) != type)
        return false;
    // Only the output of the requested type is set; the other keeps what the caller passed in.
    if (type == TRegDataType::rdInteger) {
        DWORD dword = 0;
        // The bytes are copied rather than read through a cast pointer. The cast to int32_t keeps
        // the bits, so 0xFFFFFFFF reads as -1.
        std::memcpy(&dword, value.data.data(), sizeof dword);
        integer = static_cast<int32_t>(dword);
    } else {
        text = TextOf(value);
    }
    return true;
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    int32_t integer = 0;
    std::string text;
    // A missing value, no open key and a value of another type all raise the same exception.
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
        // Only Exception is caught; anything else thrown passes through.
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
    // Any nonzero integer reads as true, so a stored 2 gives true. A string value under the name
    // gives the default.
    return ReadIntegerDef(name, defaultValue ? 1 : 0) != 0;
}

void TRegistry::WriteValue(const std::string& name, TRegDataType type, int32_t integer, const std::string& text)
{
    if (!open_)
        throw Exception("Раздел реестра не открыт");
    RawValue value;
    if (type == TRegDataType::rdInteger) {
        // -1 becomes 0xFFFFFFFF, which ReadValue turns back into -1.
        const DWORD dword = static_cast<DWORD>(integer);
        value.type = REG_DWORD;
        value.data.assign(reinterpret_cast<const BYTE*>(&dword), reinterpret_cast<const BYTE*>(&dword) + sizeof dword);
    } else {
        const std::wstring wide = Widen(text);
        value.type = REG_SZ;
        const auto* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
        // The terminating zero is stored with the string: "ab" takes 3 UTF-16 units, which is 6
        // bytes.
        value.data.assign(bytes, bytes + (wide.size() + 1) * sizeof(wchar_t));
    }
    // Set creates the key when it is missing, so a key deleted since OpenKey comes back on the
    // next write.
    const LONG rc = store_->Set(currentKey_, name, value);
    if (rc != ERROR_SUCCESS)
        throw Exception(Format("Не удалось записать параметр %s раздела HKEY_CURRENT_USER\\%s: %s", name.c_str(),
                               currentKey_.c_str(), Win32ErrorText(static_cast<unsigned long>(rc)).c_str()));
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
    // Returns false when no key is open, as well as when the value is missing or cannot be
    // deleted.
    return open_ && store_->DeleteValue(currentKey_, name);
}
