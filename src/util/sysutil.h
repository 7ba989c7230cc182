#pragma once
// Shared helpers of the whole system: the error classes, printf-style
// formatting with a fixed decimal point, the number conventions of the
// pages, the day-counting date-time, ticks and sleeps.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The general error: every failure a user may see carries its message text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed system call: the errno value and the system's text for it.
class EOSError : public Exception {
public:
    // The message is SysErrorMessage(`errorCode`), prefixed by
    // `context` and ": " when the context is not empty.
    explicit EOSError(int errorCode, const std::string& context = {});
    int ErrorCode;
};

// The text of an errno value: in Russian for the causes a user meets (a
// missing file, no access, a full disk, a broken connection, a loop of
// symbolic links, ...), else the system's text with the number.
std::string SysErrorMessage(int errorCode);

// The format checks of printf-style functions: the C library's printf, or
// on Windows the GNU formatting that MinGW builds use (set by the build).
#ifndef ZT_PRINTF_ARCHETYPE
#define ZT_PRINTF_ARCHETYPE printf
#endif

// printf-style formatting into a string; the decimal mark is always ".",
// whatever locale the process runs in.
std::string Format(const char* fmt, ...) __attribute__((format(ZT_PRINTF_ARCHETYPE, 1, 2)));

// Number conventions of the typed fields. A real: every comma becomes a
// point, surrounding blanks are ignored, empty or non-numeric text is 0.
double StrToReal(const std::string& text);
// Signed and unsigned decimal integers; non-numeric or out-of-range text is 0.
int32_t StrToInt(const std::string& text);
uint32_t StrToUInt(const std::string& text);
// Strict variants: true when the whole text (blanks aside) is a number.
bool TryStrToReal(const std::string& text, double& value);
bool TryStrToInt(const std::string& text, int64_t& value);
// A decimal text times 10^`digits`, a half rounded away from zero on the
// decimal digits themselves (never through a binary real, so "0.00015"
// with 4 digits is 2): true when the text (blanks aside, a comma as the point, an optional
// sign and exponent) is a number whose result fits 64 bits.
bool TryScaledDecimal(const std::string& text, int digits, int64_t& value);

// The decimal separator of the user's own number format: ',' or '.'
// (anything else counts as '.').
char UserDecimalSeparator();

// Seconds as "%02d:%02d:%02d"; hours are not limited to 24.
std::string FormatDuration(int64_t seconds);

// The date-time of the GUI class library: days since 30 December 1899,
// the fraction being the time of day.
using TDateTime = double;

bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Raise Exception on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// Day of week of the date, 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
// Local and UTC wall-clock time now.
TDateTime Now();
TDateTime NowUTC();
// Formats with the letters of the GUI class library: d dd m mm yy yyyy
// h hh n nn s ss z zzz, text in single or double quotes copied as is;
// "m"/"mm" right after an hour means minutes. "/" and ":" are the date and
// time separators. Examples: "dd'/'mm'/'yy", "hh:nn:ss",
// "dd/mm/yyyy hh:mm:ss", "_yyyy_mm_dd_hh_nn".
std::string FormatDateTime(const std::string& format, TDateTime value);

// Milliseconds of a monotonic clock.
uint64_t GetTickCount64();
// The UTC time of day with milliseconds, "hh:nn:ss.zzz".
void UtcTimeOfDay(int& hour, int& minute, int& second, int& msec);
std::string UtcTimeOfDayText();
// Sleeps until a deadline on the monotonic clock; 0 returns at once.
void Sleep(uint32_t milliseconds);
// The line paces itself with sleeps of 1 and 10 ms (after each exchange and
// transaction, after a stored read), and the simulated meter paces each
// frame at wire speed; the kernel's default timer slack of 50 us per sleep,
// plus its wake-up latency, would lengthen every transaction by a tenth of
// a millisecond or more. Sets the calling thread's slack to 1 ns (the
// least: 0 means the default). Threads created afterwards inherit it, so a
// program calls it first thing in main().
void ReduceTimerSlack();

// The program's folder of the user's data: $XDG_DATA_HOME/zt-configurator
// (~/.local/share/zt-configurator without it) on Linux,
// %LOCALAPPDATA%\zt-configurator on Windows. Not created here.
std::string UserDataFolder();
// The login name of the user running the program, and this machine's name
// (empty when the system does not tell).
std::string UserName();
std::string HostName();

// UTF-8 text helpers.
std::string Trim(const std::string& text);
// The offset of the first byte that does not belong to well-formed UTF-8
// (overlong forms, surrogates and values beyond U+10FFFF included), or
// std::string::npos when the whole text is UTF-8.
size_t FirstNonUtf8(const std::string& text);
// The lines of a text, without their "\n" or "\r\n"; no empty line after a
// final line end.
std::vector<std::string> SplitLines(const std::string& text);
// The same lines handed one at a time to `line` without copying them (a
// large file never holds its lines twice), until it returns false.
void ForEachLine(std::string_view text, const std::function<bool(std::string_view)>& line);
