// The Windows side of sysutil: the C locale through the C runtime's _l
// functions, the system's error texts, sleeps that last to their deadline
// and a 1 ms timer resolution. Includes <windows.h> and so not sysutil.h.
#include "util/sysplatform.h"
#include "winutil.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <mmsystem.h>

// A C runtime on Windows keeps the "C" locale unless the program sets
// another, and neither the programs nor Qt (which does so only on Unix)
// call setlocale: formatting needs no scope here.
ScopedCLocale::ScopedCLocale() = default;
ScopedCLocale::~ScopedCLocale() = default;

double StrToDoubleC(const char* text, char** end)
{
    static _locale_t c = _create_locale(LC_ALL, "C");
    return _strtod_l(text, end, c);
}

std::tm BrokenDownTime(std::time_t t, bool local)
{
    std::tm tm{};
    if (local)
        localtime_s(&tm, &t);
    else
        gmtime_s(&tm, &t);
    return tm;
}

// Declared in sysutil.h, which this file cannot include.
char UserDecimalSeparator();

char UserDecimalSeparator()
{
    // The user's regional settings (Control Panel, Region, Additional settings).
    wchar_t text[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, static_cast<int>(std::size(text))) > 0 &&
        text[0] == L',' && text[1] == L'\0')
        return ',';
    return '.';
}

std::string SystemErrnoText(int errorCode)
{
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, errorCode) == 0)
        return buffer;
    return "неизвестная ошибка";
}

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::string Narrow(const std::wstring& text)
{
    return Narrow(text.data(), text.size());
}

namespace {

// The user's language for the causes a user meets (the same words as the
// errno texts of sysutil.cpp); nullptr for any other.
const char* RussianWin32Text(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "нет такого файла или каталога";
    case ERROR_ACCESS_DENIED:
        return "нет прав доступа";
    case ERROR_INVALID_HANDLE:
        return "неверный дескриптор файла";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "недостаточно памяти";
    case ERROR_WRITE_PROTECT:
        return "носитель защищён от записи";
    case ERROR_GEN_FAILURE:
        return "устройство не работает";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "файл занят другой программой";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return "нет места на устройстве";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "файл уже существует";
    case ERROR_INVALID_PARAMETER:
        return "недопустимый аргумент";
    case ERROR_SEM_TIMEOUT:
        return "истекло время ожидания";
    case ERROR_INVALID_NAME:
        return "недопустимое имя файла";
    case ERROR_FILENAME_EXCED_RANGE:
        return "слишком длинное имя файла";
    case ERROR_DIRECTORY:
        return "не является каталогом";
    case ERROR_OPERATION_ABORTED:
        return "операция прервана";
    case ERROR_DEVICE_NOT_CONNECTED:
        return "устройство не подключено";
    case WSAENETDOWN:
    case WSAENETUNREACH:
        return "сеть недоступна";
    case WSAECONNABORTED:
        return "соединение прервано";
    case WSAECONNRESET:
        return "соединение сброшено другой стороной";
    case WSAETIMEDOUT:
        return "истекло время ожидания соединения";
    case WSAECONNREFUSED:
        return "в соединении отказано";
    case WSAEHOSTDOWN:
    case WSAEHOSTUNREACH:
        return "узел недоступен";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        return "узел не найден";
    default:
        return nullptr;
    }
}

// The system's own text in `language` (0: the system's choice), without
// the final point and line end; empty when it has none.
std::string SystemText(unsigned long code, DWORD language)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (n > 0 && text) {
        result = Narrow(text, n);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.' ||
                                   result.back() == ' '))
            result.pop_back();
    }
    if (text)
        LocalFree(text);
    return result;
}

} // namespace

std::string Win32ErrorText(unsigned long code)
{
    if (const char* russian = RussianWin32Text(code))
        return russian;
    // Any other: the system's Russian text where it has one, else its own,
    // with the number.
    std::string text = SystemText(code, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    if (text.empty())
        text = SystemText(code, 0);
    if (text.empty())
        text = "неизвестная ошибка";
    char number[32];
    std::snprintf(number, sizeof number, " (ошибка %lu)", code);
    return text + number;
}

// sysutil.h's Sleep, beside (not instead of) the Win32 function of that name.
void Sleep(uint32_t milliseconds)
{
#ifdef ZT_FUZZ_NO_PAUSES
    milliseconds = 0;
#endif
    if (milliseconds == 0)
        return;
    // The system's sleep may end early at the default timer resolution:
    // wait again until the deadline on the monotonic clock.
    using namespace std::chrono;
    const auto due = steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = steady_clock::now(); now < due; now = steady_clock::now()) {
        // Whole milliseconds, rounded up: a remainder below one still waits.
        const auto left = ceil<std::chrono::milliseconds>(due - now).count();
        SleepEx(static_cast<DWORD>(left), FALSE);
    }
}

void ReduceTimerSlack()
{
    // The line paces itself with 1 ms sleeps; the default 15.6 ms tick would
    // stretch each of them. Held for the life of the process.
    timeBeginPeriod(1);
}

// Declared in sysutil.h, which this file cannot include.
std::string UserDataFolder();
std::string UserName();
std::string HostName();

std::string UserDataFolder()
{
    // The user's local application data (not roaming: the history and the
    // exchange log belong to this machine), with forward slashes as the
    // rest of the program writes them; Windows takes both.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    std::string folder = local && *local ? Narrow(std::wstring(local)) : std::string(".");
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    return folder + "/zt-configurator";
}

std::string UserName()
{
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetUserNameW(name, &size))
        return {};
    return Narrow(std::wstring(name));
}

std::string HostName()
{
    wchar_t name[256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return Narrow(std::wstring(name, size));
}
