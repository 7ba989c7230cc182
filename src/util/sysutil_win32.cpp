// The Windows side of sysutil: the C locale through the C runtime's _l
// functions, the system's error texts, sleeps that last to their deadline
// and a 1 ms timer resolution. Includes <windows.h> and so not sysutil.h.
#include "util/sysplatform.h"
#include "winutil.h"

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

std::string SysErrorMessage(int errorCode)
{
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, errorCode) == 0)
        return buffer;
    std::snprintf(buffer, sizeof buffer, "Ошибка %d", errorCode);
    return buffer;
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

std::string Win32ErrorText(unsigned long code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (n > 0 && text) {
        result = Narrow(text, n);
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.' ||
                                   result.back() == ' '))
            result.pop_back();
    }
    if (text)
        LocalFree(text);
    if (result.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Ошибка %lu", code);
        result = buffer;
    }
    return result;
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
