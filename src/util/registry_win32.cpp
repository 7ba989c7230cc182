// TRegistry on Windows: the current user's registry (HKEY_CURRENT_USER),
// through the wide API. Integers are REG_DWORD, strings REG_SZ (UTF-8 in
// the program, UTF-16 in the registry); a value of any other type reads as
// absent, is left out of the value names and is never changed unless the
// program writes that name. Key paths compare without regard to case, as
// the registry does.
#include "util/registry.h"

#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <cstring>
#include <iterator>
#include <vector>

// Nothing to share between instances: the registry is the store.
class RegistryStore {};

namespace {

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

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool Query(HKEY key, const std::wstring& name, RawValue& value)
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
    const auto* chars = reinterpret_cast<const wchar_t*>(value.data.data());
    size_t length = value.data.size() / sizeof(wchar_t);
    // A stored string may or may not carry its terminating zero.
    while (length > 0 && chars[length - 1] == L'\0')
        --length;
    return Narrow(chars, length);
}

} // namespace

TRegistry::TRegistry() : store_(std::make_shared<RegistryStore>()) {}
TRegistry::~TRegistry() = default;

std::string TRegistry::FilePath()
{
    return "HKEY_CURRENT_USER";
}

std::string TRegistry::LoadProblem()
{
    // The registry is read value by value: there is no file to fail.
    return {};
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    const std::string path = NormaliseKey(key);
    HKEY handle = nullptr;
    LONG rc;
    if (canCreate)
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &handle, nullptr);
    else
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, Widen(path).c_str(), 0, KEY_READ, &handle);
    if (rc != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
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
    return static_cast<bool>(Key(NormaliseKey(key), KEY_READ));
}

bool TRegistry::DeleteKey(const std::string& key)
{
    const std::string path = NormaliseKey(key);
    // The root of the user's registry is not the program's to delete.
    if (path.empty() || !KeyExists(path))
        return false;
    const std::wstring wide = Widen(path);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide.c_str());
    return RegDeleteKeyW(HKEY_CURRENT_USER, wide.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(const std::string& name) const
{
    return GetDataType(name) != TRegDataType::rdUnknown;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const
{
    if (!open_)
        return TRegDataType::rdUnknown;
    Key key(currentKey_, KEY_READ);
    RawValue value;
    if (!key || !Query(key.get(), Widen(name), value))
        return TRegDataType::rdUnknown;
    return TypeOf(value);
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    std::vector<std::string> names;
    if (!open_)
        return names;
    Key key(currentKey_, KEY_READ);
    if (!key)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD length = static_cast<DWORD>(std::size(name));
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG rc = RegEnumValueW(key.get(), index, name, &length, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            break;
        if ((type == REG_DWORD && size == sizeof(DWORD)) || type == REG_SZ)
            names.push_back(Narrow(name, length));
    }
    return names;
}

bool TRegistry::ReadValue(const std::string& name, TRegDataType type, int32_t& integer, std::string& text) const
{
    if (!open_)
        return false;
    Key key(currentKey_, KEY_READ);
    RawValue value;
    if (!key || !Query(key.get(), Widen(name), value) || TypeOf(value) != type)
        return false;
    if (type == TRegDataType::rdInteger) {
        DWORD dword = 0;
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
    HKEY handle = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, Widen(currentKey_).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &handle, nullptr);
    if (rc == ERROR_SUCCESS) {
        const std::wstring wideName = Widen(name);
        if (type == TRegDataType::rdInteger) {
            const DWORD dword = static_cast<DWORD>(integer);
            rc = RegSetValueExW(handle, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword),
                                sizeof dword);
        } else {
            const std::wstring wide = Widen(text);
            rc = RegSetValueExW(handle, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(handle);
    }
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
    if (!open_)
        return false;
    Key key(currentKey_, KEY_SET_VALUE);
    return key && RegDeleteValueW(key.get(), Widen(name).c_str()) == ERROR_SUCCESS;
}
