// The readings file's lines as the graph page and the command line write
// and read them.

#include "observation/readingsfile.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ZT_Readings;

// Checks the text form of readings lines in both directions. ValueLine writes the sample number,
// then the channel values with upper-case exponents, and writes NaN and infinities as 0.
// HeaderLine starts with an empty field before the names. ParseHeader, ParseValues and SplitLines
// read such text back. ReadReadingsText reads at most the given number of value lines, calls back
// once for each line it takes, and reports whether a header was found, the points read and how
// many lines were left over.
TEST(ReadingsFile, ValueLine_UpperCaseExponentAndNonNumbersAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // At six significant digits, 123456789 becomes 1.23457E+08 and 1e20 becomes 1E+20.
    EXPECT_EQ(ValueLine(12, {1.5, -2e-7, 1e20, nan, inf, -inf, 123456789}),
              "12;1.5;-2E-07;1E+20;0;0;0;1.23457E+08");
    EXPECT_EQ(HeaderLine({"Расход", "", "Код", "", "", "", "t_cpu"}), ";Расход;;Код;;;;t_cpu");
}

TEST(ReadingsFile, Parse_MissingEmptyOrOddFieldsGiveEmptyNamesAndZeros)
{
    // The empty first field is skipped, so ";A;;C" gives A, an empty name and C, and the remaining
    // names stay empty.
    const std::array<std::string, kChanels> names = ParseHeader(";A;;C");
    EXPECT_EQ(names, (std::array<std::string, kChanels>{"A", "", "C", "", "", "", ""}));
    // The leading 5 is the sample number and is dropped. "1,5" is read with a decimal comma, and
    // the empty field and "x" both give 0.
    const std::array<double, kChanels> values = ParseValues("5;1,5;;-3;x;1E+3");
    EXPECT_EQ(values, (std::array<double, kChanels>{1.5, 0, -3, 0, 1000, 0, 0}));
    // Both "\r\n" and "\n" end a line. An inner empty line is kept, but the final newline adds no
    // empty line.
    EXPECT_EQ(SplitLines("a\r\nb\n\nc\n"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(ReadingsFile, Read_TakesAtMostTheBoundAndCountsTheLinesLeft)
{
    // Each case gives the text, the bound on points, and the expected header flag, point count and
    // count of lines cut.
    const struct {
        const char* Text;
        size_t Max;
        bool Header;
        size_t Points, Cut;
    } cases[] = {
        {"", 5, false, 0, 0},
        {";a;b\n", 5, true, 0, 0},
        {";a\n1;2\n\n\n", 2, true, 2, 1},
        {";a\r\n0;1,5\r\n1;2\r\n", 5, true, 2, 0},
    };
    // In the third case the lines are ";a", "1;2", "" and "". The empty lines count as points, so
    // the bound of 2 is reached after "1;2" and one empty line, which leaves Cut at 1.
    for (const auto& c : cases) {
        std::vector<double> first;
        const ZT_Readings::TReadingsFileStruct file = ZT_Readings::ReadReadingsText(
            c.Text, c.Max, [&](const auto& values) { first.push_back(values[0]); });
        EXPECT_EQ(file.HasHeader, c.Header) << c.Text;
        EXPECT_EQ(file.Points, c.Points) << c.Text;
        // The callback must run exactly once for each counted point.
        EXPECT_EQ(first.size(), c.Points) << c.Text;
        EXPECT_EQ(file.Cut, c.Cut) << c.Text;
    }
    std::vector<double> first;
    const auto file =
        ZT_Readings::ReadReadingsText(";a;b\n0;1,5\n", 5, [&](const auto& v) { first.push_back(v[0]); });
    EXPECT_EQ(file.Names[0], "a");
    EXPECT_EQ(first, std::vector<double>{1.5});
}
