/*
 * Implements the portable half of the shared helpers: errno texts, printf-style formatting with a
 * fixed decimal point, the number parsers of typed fields, and the day-counting TDateTime. Dates
 * go from calendar fields to a day count from 1 January 1970 and are shifted by kUnixEpoch into
 * TDateTime; decoding runs the reverse through the whole milliseconds that ToMs gives. The parsers
 * share Trim and take a comma as the decimal point, and TryScaledDecimal checks its text through
 * TryStrToReal before it works on the decimal digits. Broken-down time, strtod in the C locale,
 * the C library's errno text and the locale guard come from sysplatform.h.
 */
#include "util/sysutil.h"

#include "util/sysplatform.h"

#include <charconv>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The TDateTime day of the Unix epoch: DaysFromCivil counts from 1970, so adding this turns its
// result into a TDateTime day.
constexpr double kUnixEpoch = 25569.0;  // 1 January 1970 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

// Counts days from 1 January 1970 in the proleptic Gregorian calendar, with each year starting in
// March so that the leap day falls last and 400-year eras of 146097 days repeat. Example:
// 1970-01-01 gives y=1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February belong to the previous March-based year.
    y -= m <= 2;
    // Floor division for negative years, so era stays correct before year 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: a day count since 1970 back to year, month and day; 0 gives
// 1970-01-01.
void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The year of the era, correcting the 365-day estimate for the leap days of the 4-, 100- and
    // 400-year rules.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February, which belong to the
    // following year; the next line adds that year back.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Milliseconds since 30 December 1899. A negative value counts whole days
// back while its fraction is still the time of day: -1.25 is 29 December
// 1899, 06:00.
int64_t ToMs(TDateTime value)
{
    // trunc goes toward zero, so the whole days keep their sign while frac is the absolute time of
    // day, matching the encoding that EncodeDateTime produces.
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    return static_cast<int64_t>(whole) * 86400000LL + static_cast<int64_t>(std::llround(frac * kMsPerDay));
}

// tm_year counts from 1900 and tm_mon from 0, hence the offsets; the milliseconds come in
// separately because time_t holds whole seconds.
TDateTime FromTimeT(std::time_t t, int msec, bool local)
{
    const std::tm tm = BrokenDownTime(t, local);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec, msec);
}

TDateTime NowImpl(bool local)
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Whole seconds go to time_t and the remainder becomes msec.
    return FromTimeT(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000), local);
}

}  // namespace

std::string SysErrorMessage(int errorCode)
{
    // The user's language for the causes a user meets; any other keeps the
    // system's text with its number.
    switch (errorCode) {
    case EPERM:
        return "операция не разрешена";
    case ENOENT:
        return "нет такого файла или каталога";
    case EINTR:
        return "прервано сигналом";
    case EIO:
        return "ошибка ввода-вывода";
    case ENXIO:
        return "нет такого устройства или адреса";
    case EBADF:
        return "неверный дескриптор файла";
    case EAGAIN:
        return "ресурс временно недоступен";
    case ENOMEM:
        return "недостаточно памяти";
    case EACCES:
        return "нет прав доступа";
    case EBUSY:
        return "устройство или ресурс занято";
    case EEXIST:
        return "файл уже существует";
    case ENODEV:
        return "нет такого устройства";
    case ENOTDIR:
        return "не является каталогом";
    case EISDIR:
        return "это каталог";
    case EINVAL:
        return "недопустимый аргумент";
    // The per-process and system-wide limits share one text.
    case EMFILE:
    case ENFILE:
        return "слишком много открытых файлов";
    case EFBIG:
        return "файл превышает допустимый размер";
    case ENOSPC:
        return "нет места на устройстве";
    case EROFS:
        return "файловая система только для чтения";
    case EPIPE:
        return "соединение разорвано";
    case ENAMETOOLONG:
        return "слишком длинное имя файла";
    case ELOOP:
        return "символические ссылки образуют цикл";
#ifdef EDQUOT  // not in the Windows C runtime
    case EDQUOT:
        return "превышена дисковая квота";
#endif
    case ENETDOWN:
    case ENETUNREACH:
        return "сеть недоступна";
    case ECONNABORTED:
        return "соединение прервано";
    case ECONNRESET:
        return "соединение сброшено другой стороной";
    case ETIMEDOUT:
        return "истекло время ожидания соединения";
    case ECONNREFUSED:
        return "в соединении отказано";
#ifdef EHOSTDOWN  // not in the Windows C runtime
    // Where the runtime defines it, EHOSTDOWN shares EHOSTUNREACH's text.
    case EHOSTDOWN:
#endif
    case EHOSTUNREACH:
        return "узел недоступен";
    default:
        break;
    }
    // Any other code gets the C library's text followed by its number.
    return Format("%s (ошибка %d)", SystemErrnoText(errorCode).c_str(), errorCode);
}


// With an empty context the message is the error text alone; otherwise it is "context: text".
// ErrorCode keeps the raw errno value for callers that branch on it.
EOSError::EOSError(int errorCode, const std::string& context)
    : Exception(context.empty() ? SysErrorMessage(errorCode) : context + ": " + SysErrorMessage(errorCode)),
      ErrorCode(errorCode)
{
}

std::string Format(const char* fmt, ...)
{
    // Held for the whole call, so both vsnprintf passes print "." as the decimal mark.
    ScopedCLocale c;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The first vsnprintf consumes args, so a copy is kept for a second pass when the text does
    // not fit.
    va_copy(copy, args);
    char small[256];
    // Returns the length the full text needs, without the terminating NUL, even when it truncates.
    const int needed = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string result;
    // A negative result is an encoding error, and the caller gets an empty string.
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    // A length of 256 would have lost its last character to the NUL, so only a strictly smaller
    // one fits; a text needing 300 characters goes to a 301-byte buffer.
    if (static_cast<size_t>(needed) < sizeof small) {
        result.assign(small, static_cast<size_t>(needed));
    } else {
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, copy);
        result.assign(big.data(), static_cast<size_t>(needed));
    }
    va_end(copy);
    return result;
}

// Blanks are space, tab, CR and LF only; empty text, or text of blanks alone, gives an empty
// string.
std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Splits on '\n' and strips one trailing '\r' per line. The views point into `text`, which must
// stay alive while they are used. "a\n\nb" gives "a", "", "b"; "a\n" gives only "a", since the
// loop stops once start reaches the end; empty text calls nothing.
void ForEachLine(std::string_view text, const std::function<bool(std::string_view)>& line)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view one = text.substr(start, end - start);
        if (!one.empty() && one.back() == '\r')
            one.remove_suffix(1);
        if (!line(one))
            return;
        start = end + 1;
    }
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    // Each view is copied into a string, so the result outlives `text`.
    ForEachLine(text, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

// Commas become points before parsing, so "1,5" reads as 1.5. The whole trimmed text must be
// consumed, and ERANGE (overflow or underflow), NaN and infinity are rejected; `value` is
// untouched on failure.
bool TryStrToReal(const std::string& text, double& value)
{
    std::string t = Trim(text);
    for (char& ch : t)
        if (ch == ',')
            ch = '.';
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtod reports range errors only through errno, so errno is cleared first.
    errno = 0;
    const double v = StrToDoubleC(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE || std::isnan(v) || std::isinf(v))
        return false;
    value = v;
    return true;
}

// A failed parse returns 0.0, so "abc" and "0" read the same.
double StrToReal(const std::string& text)
{
    double v = 0;
    return TryStrToReal(text, v) ? v : 0.0;
}

// Base 10 with an optional sign. Text beyond int64 makes strtoll set ERANGE and is rejected;
// `value` is untouched on failure.
bool TryStrToInt(const std::string& text, int64_t& value)
{
    const std::string t = Trim(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || errno == ERANGE)
        return false;
    value = v;
    return true;
}

// Parsed as 64 bits and then checked against the int32 range, so "3000000000" gives 0 rather than
// a wrapped value.
int32_t StrToInt(const std::string& text)
{
    int64_t v = 0;
    if (!TryStrToInt(text, v) || v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int32_t>(v);
}

uint32_t StrToUInt(const std::string& text)
{
    int64_t v = 0;
    // Negative text gives 0, as does anything above UINT32_MAX.
    if (!TryStrToInt(text, v) || v < 0 || v > static_cast<int64_t>(UINT32_MAX))
        return 0;
    return static_cast<uint32_t>(v);
}

std::string FormatDuration(int64_t seconds)
{
    // "%02lld:%02d:%02d" written out by hand: an archive table formats
    // seven of these per row, and printf is most of a row's cost.
    const uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
    // At most a sign, 20 hour digits and two ":nn" parts, 27 bytes.
    char text[32];
    char* p = text;
    // The sign comes first, then the magnitude s, which is negated in unsigned arithmetic so that
    // INT64_MIN does not overflow; -61 gives "-00:01:01".
    if (seconds < 0)
        *p++ = '-';
    const uint64_t hours = s / 3600;
    // Hours are padded to two digits only: 3725 s gives "01:02:05", 360000 s gives "100:00:00".
    if (hours < 10)
        *p++ = '0';
    p = std::to_chars(p, text + sizeof text, hours).ptr;
    // Minutes and seconds are below 60, so two digits are written directly.
    for (const unsigned part : {static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60)}) {
        *p++ = ':';
        *p++ = static_cast<char>('0' + part / 10);
        *p++ = static_cast<char>('0' + part % 10);
    }
    return std::string(text, p);
}

bool IsValidDate(int year, int month, int day)
{
    // Years 1 to 9999 with the Gregorian leap rules: 2000-02-29 is valid, 1900-02-29 is not.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int limit = days[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= limit;
}

bool IsValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (!IsValidDate(year, month, day))
        return false;
    // 1899-12-30 gives 0.0 and 1970-01-01 gives 25569.0.
    result = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
             kUnixEpoch;
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (!IsValidTime(hour, minute, second, msec))
        return false;
    // A fraction of a day: 12:00:00.000 is 43200000 ms / 86400000 = 0.5.
    result = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        throw Exception(Format("Неверная дата %02d.%02d.%04d", day, month, year));
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime r = 0;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        throw Exception(Format("Неверное время %02d:%02d:%02d", hour, minute, second));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, minute, second, msec);
    // Before 1899-12-30 the time is subtracted, so the whole part counts days and the fraction
    // stays the time of day, as ToMs reads it: day -1 at 06:00 gives -1.25.
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const int64_t ms = ToMs(value);
    // Floor division for negative ms: -64800000 (from -1.25) gives day -1, not 0.
    const int64_t days = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
    // Days since 1899-12-30 minus 25569 are days since 1970, as CivilFromDays expects.
    CivilFromDays(days - static_cast<int64_t>(kUnixEpoch), year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    // The remainder keeps the dividend's sign, so a negative one is moved into 0..86399999:
    // -64800000 becomes 21600000, i.e. 06:00.
    int64_t ms = ToMs(value) % 86400000LL;
    if (ms < 0)
        ms += 86400000LL;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value)
{
    const int64_t ms = ToMs(value);
    const int64_t days = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
    // 30 December 1899 was a Saturday (7).
    int64_t dow = (days + 6) % 7;
    // Day -7 gives -1 here, moved to 6, so 23 December 1899 is a Saturday (7).
    if (dow < 0)
        dow += 7;
    return static_cast<int>(dow) + 1;
}

TDateTime Now() { return NowImpl(true); }
TDateTime NowUTC() { return NowImpl(false); }

std::string FormatDateTime(const std::string& format, TDateTime value)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    std::string out;
    bool afterHour = false;
    size_t i = 0;
    const size_t n = format.size();
    // The length of the run of c, or of its upper case (c - 32 in ASCII), starting at i.
    auto run = [&](char c) {
        size_t k = i;
        while (k < n && (format[k] == c || format[k] == static_cast<char>(c - 32)))
            ++k;
        return k - i;
    };
    while (i < n) {
        const char c = format[i];
        const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
        // format.
        if (c == '\'' || c == '"') {
            const size_t close = format.find(c, i + 1);
            const size_t end = close == std::string::npos ? n : close;
            out += format.substr(i + 1, end - i - 1);
            i = end == n ? n : end + 1;
            continue;
        }
        if (lc == 'y') {
            const size_t len = run('y');
            // One or two y give two digits; three or more give four.
            out += len <= 2 ? Format("%02d", year % 100) : Format("%04d", year);
            i += len;
            afterHour = false;
        } else if (lc == 'm') {
            const size_t len = run('m');
            // afterHour is set by an h run and cleared by y, m, d and n runs; literal characters,
            // s and z leave it, so in "hh:mm" the ':' does not break the link and mm prints
            // minutes.
            const int v = afterHour ? minute : month;
            out += len >= 2 ? Format("%02d", v) : Format("%d", v);
            i += len;
            afterHour = false;
        } else if (lc == 'd') {
            const size_t len = run('d');
            out += len >= 2 ? Format("%02d", day) : Format("%d", day);
            i += len;
            afterHour = false;
        } else if (lc == 'h') {
            const size_t len = run('h');
            out += len >= 2 ? Format("%02d", hour) : Format("%d", hour);
            i += len;
            afterHour = true;
        } else if (lc == 'n') {
            const size_t len = run('n');
            out += len >= 2 ? Format("%02d", minute) : Format("%d", minute);
            i += len;
            afterHour = false;
        } else if (lc == 's') {
            const size_t len = run('s');
            out += len >= 2 ? Format("%02d", second) : Format("%d", second);
            i += len;
        } else if (lc == 'z') {
            const size_t len = run('z');
            // Fewer than three z print msec unpadded.
            out += len >= 3 ? Format("%03d", msec) : Format("%d", msec);
            i += len;
        } else {
            // Any other character, '/' and ':' included, is copied as it is.
            out += c;
            ++i;
        }
    }
    return out;
}

uint64_t GetTickCount64()
{
    using namespace std::chrono;
    // steady_clock's epoch is unspecified, so only differences between two readings mean anything.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void UtcTimeOfDay(int& hour, int& minute, int& second, int& msec)
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // system_clock counts from 1970 without leap seconds, so the remainder by a day's milliseconds
    // is the UTC time of day.
    const int64_t ofDay = ms % 86400000LL;
    hour = static_cast<int>(ofDay / 3600000);
    minute = static_cast<int>(ofDay / 60000 % 60);
    second = static_cast<int>(ofDay / 1000 % 60);
    msec = static_cast<int>(ofDay % 1000);
}

std::string UtcTimeOfDayText()
{
    int hour, minute, second, msec;
    UtcTimeOfDay(hour, minute, second, msec);
    return Format("%02d:%02d:%02d.%03d", hour, minute, second, msec);
}

size_t FirstNonUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, 0x80 to 0xBF are continuation
        // bytes, and leads above 0xF4 would exceed U+10FFFF, so all of these fail at their offset.
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return i;
        for (int k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the text, or lacking a 10xxxxxx continuation byte,
            // fails at its lead byte.
            if (i + size_t(k) >= n || (p[i + size_t(k)] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        }
        // Three-byte values below U+0800 and four-byte ones below U+10000 are overlong: E0 80 80
        // decodes to 0 and is rejected.
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return i;
        i += size_t(extra) + 1;
    }
    return std::string::npos;
}

bool TryScaledDecimal(const std::string& text, int digits, int64_t& value)
{
    std::string t = Trim(text);
    double check = 0;
    // TryStrToReal validates the text; the digits are then reread one by one, so no binary
    // rounding enters. "0.00015" with 4 digits gives mantissa "000015" and exponent -5+4 = -1; the
    // cut digit '5' rounds "00001" up to 2.
    if (!TryStrToReal(t, check) || !std::isfinite(check))
        return false;
    for (char& ch : t)
        if (ch == ',')
            ch = '.';
    size_t at = 0;
    bool negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-'))
        negative = t[at++] == '-';
    // The digits without the point, and the power of ten of the last one.
    std::string mantissa;
    int64_t exponent = 0;
    bool point = false;
    // Stops at the first character that is neither a digit nor the first point; only an exponent
    // may follow.
    for (; at < t.size(); ++at) {
        const char ch = t[at];
        if (ch >= '0' && ch <= '9') {
            mantissa += ch;
            if (point)
                --exponent;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (at < t.size()) {
        if (t[at] != 'e' && t[at] != 'E')
            return false;
        int64_t e = 0;
        // The exponent is bounded to ±10000 so that the sums and the shift below stay small.
        if (!TryStrToInt(t.substr(at + 1), e) || e < -10000 || e > 10000)
            return false;
        exponent += e;
    }
    if (mantissa.empty())
        return false;
    exponent += digits;
    // Shifted left by `exponent`: zeros appended, or digits cut with the
    // first cut one deciding the rounding.
    bool roundUp = false;
    if (exponent >= 0) {
        // Beyond 40 a nonzero mantissa exceeds 18 digits either way and an all-zero one stays 0,
        // so the clamp only bounds the zeros appended.
        if (exponent > 40)
            exponent = 40;
        mantissa.append(size_t(exponent), '0');
    } else {
        const size_t cut = size_t(-exponent);
        // Cutting more digits than exist means a value below 0.1 of a unit, which gives 0 with no
        // rounding: "5" with -2 digits is 0.05, which gives 0.
        if (cut > mantissa.size()) {
            mantissa = "0";
        } else {
            roundUp = mantissa[mantissa.size() - cut] >= '5';
            mantissa.resize(mantissa.size() - cut);
            // When the cut takes every digit, the rounding digit was the first: "5" with -1 digits
            // gives "0" plus 1.
            if (mantissa.empty())
                mantissa = "0";
        }
    }
    const size_t first = mantissa.find_first_not_of('0');
    mantissa = first == std::string::npos ? "0" : mantissa.substr(first);
    // Up to 18 digits stay below 10^18, so neither stoll nor the added 1 can overflow int64.
    if (mantissa.size() > 18)
        return false;
    int64_t result = std::stoll(mantissa) + (roundUp ? 1 : 0);
    // A half rounds away from zero.
    value = negative ? -result : result;
    return true;
}
