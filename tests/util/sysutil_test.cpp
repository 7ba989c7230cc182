/*
 * Tests the general helpers: printf-style formatting and number parsing that keep a decimal point
 * whatever the C locale, duration text, date values counted in days from 30 December 1899 with
 * their decoding, checks and format patterns, the millisecond tick counter, OS error texts, scaled
 * decimal parsing with half-up rounding, and UTF-8 checking. The tests are independent; the locale
 * test is the only one that changes process state, and it puts it back.
 */
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <clocale>

TEST(Format, DecimalPointStaysAPointUnderACommaLocale)
{
    // A user locale with a decimal comma must not leak into the texts.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied before the next setlocale call, since that call may overwrite the text
    // the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // Tries two comma-decimal locales; when neither is installed, the checks still run under the
    // current locale.
    const bool haveComma = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(Format("%.3f|%d|%s", 12.5, -7, "x"), "12.500|-7|x");
    EXPECT_DOUBLE_EQ(StrToReal("3.25"), 3.25);
    // Restores the saved locale so later tests in this process are unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!haveComma)
        GTEST_LOG_(INFO) << "no comma locale installed; checked under C only";
}

TEST(Format, LongTextIsNotTruncated)
{
    const std::string big(1000, 'a');
    // 1000 letters plus the exclamation mark must give 1001 characters, with nothing cut off.
    EXPECT_EQ(Format("%s!", big.c_str()).size(), 1001u);
}

struct RealCase {
    const char* text;
    double value;
};

TEST(NumberConventions, RealsTurnCommasIntoPointsAndBadTextIntoZero)
{
    // A comma counts as the decimal point and surrounding spaces are ignored; any trailing text or
    // second separator gives 0 instead of a partial number, so "12.5abc" is 0, not 12.5.
    const RealCase cases[] = {
        {"12.5", 12.5}, {"12,5", 12.5},  {" -0,25 ", -0.25}, {"", 0},   {"abc", 0},
        {"1e3", 1000},  {"12.5abc", 0}, {"1,2,3", 0},       {"   ", 0}, {"0", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(StrToReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberConventions, IntegersSignedAndUnsigned)
{
    EXPECT_EQ(StrToInt("-15"), -15);
    EXPECT_EQ(StrToInt(" 42 "), 42);
    EXPECT_EQ(StrToInt("4.2"), 0);
    EXPECT_EQ(StrToInt(""), 0);
    // A number beyond int range gives 0 rather than a wrapped value.
    EXPECT_EQ(StrToInt("99999999999"), 0);
    // 4294967295 is the largest unsigned 32-bit value and is accepted; "-1" gives 0, not a wrapped
    // value.
    EXPECT_EQ(StrToUInt("4294967295"), 4294967295u);
    EXPECT_EQ(StrToUInt("-1"), 0u);
    EXPECT_EQ(StrToUInt("x1"), 0u);
}

TEST(FormatDuration, HoursAreNotLimitedToADay)
{
    // Hours keep counting past a day: 90061 = 25×3600 + 61 gives 25:01:01. The last case,
    // 21474836475 seconds, is 5965232 hours with 1275 seconds left, that is 21 minutes 15 seconds,
    // so no 32-bit limit applies.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {90061, "25:01:01"}, {360000, "100:00:00"},
        {-3661, "-01:01:01"}, {int64_t(4294967295LL) * 5, "5965232:21:15"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

TEST(DateTime, EncodesDaysFromTheEndOf1899)
{
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2; the fraction is the time of day, noon
    // being 0.5.
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 12, 0, 0), 0.5);
    // Before day 0 the whole days go negative and the time is subtracted: 29 December at 06:00 is
    // -1 - 0.25 = -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(DateTime, DecodeReversesEncodeAcrossTheCalendar)
{
    // Covers a date before day 0, the days around a 29 February 1900 that does not exist, a leap
    // day and a year end; the time 23:59:58.999 checks that milliseconds do not round into the
    // next second or day.
    const int dates[][3] = {{1899, 12, 29}, {1900, 2, 28}, {1900, 3, 1}, {2000, 2, 29}, {2024, 12, 31}, {2099, 1, 1}};
    for (const auto& d : dates) {
        const TDateTime value = EncodeDateTime(d[0], d[1], d[2], 23, 59, 58, 999);
        int y, m, day, h, n, s, ms;
        DecodeDate(value, y, m, day);
        DecodeTime(value, h, n, s, ms);
        EXPECT_EQ((std::array<int, 7>{y, m, day, h, n, s, ms}), (std::array<int, 7>{d[0], d[1], d[2], 23, 59, 58, 999}));
    }
}

TEST(DateTime, ValidityChecks)
{
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    // 1900 is a century year not divisible by 400, so it has no 29 February.
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_FALSE(IsValidDate(2024, 13, 1));
    EXPECT_FALSE(IsValidDate(2024, 4, 31));
    EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
    EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
    TDateTime out = 0;
    // The Try form returns false on an invalid date, while EncodeDate throws an Exception.
    EXPECT_FALSE(TryEncodeDate(2024, 0, 1, out));
    EXPECT_THROW(EncodeDate(2024, 2, 30), Exception);
}

TEST(DateTime, FormatsOfThePages)
{
    const TDateTime t = EncodeDateTime(2024, 3, 7, 9, 5, 4, 321);
    // Quoted text is copied as it stands; mm right after hh means minutes, and means the month
    // elsewhere; single letters drop zero padding, and zzz gives milliseconds.
    const std::pair<const char*, const char*> cases[] = {
        {"dd'/'mm'/'yy", "07/03/24"},
        {"hh:nn:ss", "09:05:04"},
        {"dd/mm/yyyy hh:mm:ss", "07/03/2024 09:05:04"},
        {"_yyyy_mm_dd_hh_nn", "_2024_03_07_09_05"},
        {"d.m.yyyy h:n:s.zzz", "7.3.2024 9:5:4.321"},
        {"\"дата\" dd", "дата 07"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(FormatDateTime(format, t), text) << format;
}

TEST(DateTime, DayOfWeekCountsFromSunday)
{
    // 1 is Sunday through 7 for Saturday; day 0 fell on a Saturday.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);  // a Saturday
    EXPECT_EQ(DayOfWeek(0.0), 7);                     // 30 December 1899
}

TEST(Ticks, MonotonicAndTimeOfDayShape)
{
    const uint64_t a = GetTickCount64();
    Sleep(2);
    // Sleep takes milliseconds, and the tick count is in milliseconds too, so it advances by at
    // least 2.
    EXPECT_GE(GetTickCount64(), a + 2);
    const std::string t = UtcTimeOfDayText();
    // A twelve-character time with ':' at index 2 and '.' at index 8, such as 06:40:01.002.
    ASSERT_EQ(t.size(), 12u);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[8], '.');
}

TEST(Errors, OsErrorCarriesTheSystemText)
{
    const EOSError e(2, "open /nope");
    EXPECT_EQ(e.ErrorCode, 2);
    // The message is the given context, a colon and space, then the system text for the code.
    EXPECT_EQ(e.Message(), "open /nope: " + SysErrorMessage(2));
    EXPECT_FALSE(SysErrorMessage(2).empty());
    // The causes a user meets read in the user's language; others keep the
    // system's text and their number.
    EXPECT_EQ(SysErrorMessage(EPIPE), "соединение разорвано");
    EXPECT_EQ(SysErrorMessage(ELOOP), "символические ссылки образуют цикл");
    EXPECT_EQ(SysErrorMessage(ENOSPC), "нет места на устройстве");
    EXPECT_EQ(SysErrorMessage(EACCES), "нет прав доступа");
    // Codes without their own translation keep the system text followed by their number in
    // parentheses.
    EXPECT_NE(SysErrorMessage(ENOTSOCK).find("(ошибка " + std::to_string(ENOTSOCK) + ")"), std::string::npos);
}

TEST(NumberConventions, ScaledDecimalRoundsOnTheDecimalDigits)
{
    struct Case {
        const char* text;
        int digits;
        bool ok;
        int64_t value;
    };
    // The text is scaled by 10^digits and rounded half away from zero on its decimal digits:
    // "0.00145" with 4 digits is 14.5 and gives 15, "-0.00015" gives -2, "+.5" with 0 digits gives
    // 1; "1e30" fails because the scaled value does not fit in int64.
    const Case cases[] = {
        {"0.00015", 4, true, 2},   {"0.00145", 4, true, 15}, {"0,00005", 4, true, 1}, {"0.00004", 4, true, 0},
        {"2.5", 4, true, 25000},   {" 1 ", 4, true, 10000},  {"1.5e-4", 4, true, 2},  {"-0.00015", 4, true, -2},
        {"12", 0, true, 12},       {"1e3", 0, true, 1000},   {"abc", 4, false, 0},    {"", 4, false, 0},
        {"1.2.3", 4, false, 0},    {"nan", 4, false, 0},     {"1e30", 4, false, 0},   {"+.5", 0, true, 1},
    };
    for (const Case& c : cases) {
        // -99 marks an untouched output; the value is checked only when parsing succeeds.
        int64_t value = -99;
        EXPECT_EQ(TryScaledDecimal(c.text, c.digits, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Every half-way input of four decimals gives the rounded-up count.
    for (int n = 0; n < 25000; ++n) {
        int64_t value = 0;
        // Builds every half-way text up to 2.49995: n = 12345 gives "1.23455", which is 12345.5
        // scaled and must round to 12346.
        ASSERT_TRUE(TryScaledDecimal(Format("%d.%04d5", n / 10000, n % 10000), 4, value));
        ASSERT_EQ(value, n + 1) << n;
    }
}

TEST(Utf8, FirstBadByteIsFound)
{
    // The result is the index where the first bad sequence starts, or npos when every byte forms
    // valid UTF-8.
    const std::pair<std::string, size_t> cases[] = {
        {"plain", std::string::npos},
        {"\xD0\xA1lass", std::string::npos},
        {"\xF0\x9F\x98\x80", std::string::npos},
        {"ab\xD1lass", 2},               // Windows-1251 "С"
        {"\xC0\x80", 0},                // overlong
        {"x\xED\xA0\x80", 1},          // a surrogate
        {"\xF4\x90\x80\x80", 0},      // beyond U+10FFFF
        {"\xE2\x82", 0},                // cut short
    };
    for (const auto& [text, bad] : cases)
        EXPECT_EQ(FirstNonUtf8(text), bad) << text;
}
