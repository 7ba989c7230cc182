/*
 * Checks the calibration core's plain functions against fixed inputs. These cover the column
 * catalogue's captions, widths and text formats, typed text read into point fields and back, the
 * column sets of each packet mode, and relative error and water density. They also cover the
 * piecewise-linear approximation, per-point computation, section numbering, sorting, the
 * least-squares fit and segment building from marked sections. TestRun builds a point from the few
 * fields the fit and segment code read. The segment tests use FitLine over the same points as
 * their reference.
 */
#include "calibration/straitcore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace StraitNamespace;

namespace {

// Eaprox is the fit's argument and Get its target, as the FitLine cases show: arguments 1, 2 and 3
// with flows 3, 5 and 7 give a = 2 and b = 1.
StraitPoint TestRun(int section, double x, double g, bool fracture = false, bool off = false)
{
    StraitPoint p;
    p.numSection = static_cast<uint8_t>(section);
    p.Eaprox = x;
    p.Get = g;
    p.fracturePoint = fracture;
    p.offPoint = off;
    return p;
}

std::vector<int> Sections(const StraitPointList& points)
{
    std::vector<int> s;
    for (const StraitPoint& p : points)
        s.push_back(p.numSection);
    return s;
}

// ORs each column's bit into one set, so a whole expected set compares as a single value.
StraitColumnSet Set(std::initializer_list<int> columns)
{
    StraitColumnSet s = 0;
    for (int c : columns)
        s |= ColumnBit(c);
    return s;
}

} // namespace

TEST(ColumnCatalogue, CaptionsKeepTheirLatinAndCyrillicLetters)
{
    // Byte-exact: a Latin "T" and a Cyrillic "Т" look alike but are
    // different column names for the files and the rig's tools.
    EXPECT_EQ(std::string(ColumnCaption(scTet)), "t\xD1\x8D\xD1\x82 (\xC2\xB0"
                                                 "C)");
    EXPECT_EQ(std::string(ColumnCaption(scTetTime)), "T\xD1\x8D\xD1\x82 (c)");
    EXPECT_EQ(std::string(ColumnCaption(scTizm)), "\xD0\xA2\xD0\xB2\xD1\x85 (\xD1\x81)");
    EXPECT_EQ(std::string(ColumnCaption(scT1out)), "\xD0\xA2"
                                                   "1 (\xD1\x81)");
    EXPECT_EQ(std::string(ColumnCaption(scEizm)), "\xD0\x95 (\xD0\xBA\xD0\xBE\xD0\xB4)");
    EXPECT_EQ(std::string(ColumnCaption(scGizm)), "G\xD0\xB8\xD0\xB7\xD0\xBC (\xD0\xBC"
                                                  "3/\xD1\x87)");
    EXPECT_EQ(std::string(ColumnCaption(scGout1)), "G1 (м3/ч)");
    EXPECT_EQ(std::string(ColumnCaption(scVout1)), "V1 (л)");
    EXPECT_EQ(std::string(ColumnCaption(scSkip)), "Пропустить");
    EXPECT_EQ(std::string(ColumnCaption(scZeroValue)), "Нулевое значение");
    EXPECT_EQ(ColumnWidth(scOffPoint), 50);
    EXPECT_EQ(ColumnWidth(scFracturePoint), 55);
    EXPECT_EQ(ColumnWidth(scTet), 60);
    EXPECT_EQ(ColumnWidth(scGradSigRaito), 70);
    EXPECT_EQ(ColumnWidth(scSkip), 0);
    EXPECT_TRUE(IsCheckBoxColumn(scOffPoint));
    EXPECT_TRUE(IsCheckBoxColumn(scFracturePoint));
    EXPECT_FALSE(IsCheckBoxColumn(scNumSection));
}

TEST(ColumnCatalogue, CellTextsFollowTheColumnFormats)
{
    StraitPoint p;
    struct Case {
        double get;
        const char* text;
    };
    // Get and Gizm share one format, and a whole value shows one more decimal than a fractional
    // one of the same size: 10 becomes 10.0000 but 10.5 becomes 10.500.
    for (const Case& c : {Case{10.5, "10.500"}, Case{10, "10.0000"}, Case{1.5, "1.5000"}, Case{1, "1.00000"},
                          Case{-3, "-3.00000"}}) {
        p.Get = c.get;
        p.Gizm = c.get;
        EXPECT_EQ(CellText(p, scGet), c.text) << c.get;
        EXPECT_EQ(CellText(p, scGizm), c.text) << c.get;
    }
    for (const Case& c :
         {Case{0.005, "0.005"}, Case{-0.005, "-0.005"}, Case{0.01, "0.01"}, Case{-1.234, "-1.23"}}) {
        p.dGizm = c.get;
        EXPECT_EQ(CellText(p, scDGizm), c.text) << c.get;
    }
    // A false flag gives an empty cell and a true one gives "1".
    EXPECT_EQ(CellText(p, scOffPoint), "");
    p.offPoint = true;
    p.fracturePoint = true;
    p.numSection = 200;
    p.tet = 20.456;
    p.Eizm = 123456789;
    p.N1out = -5;
    p.Gout1 = 0.5;
    p.GradSigRaito = 1.23456;
    EXPECT_EQ(CellText(p, scOffPoint), "1");
    EXPECT_EQ(CellText(p, scFracturePoint), "1");
    EXPECT_EQ(CellText(p, scNumSection), "200");
    EXPECT_EQ(CellText(p, scTet), "20.46");
    // A large code switches to exponent form with six significant digits.
    EXPECT_EQ(CellText(p, scEizm), "1.23457e+08");
    EXPECT_EQ(CellText(p, scN1out), "-5");
    EXPECT_EQ(CellText(p, scGout1), "0.5");
    EXPECT_EQ(CellText(p, scGradSigRaito), "1.2346");
    EXPECT_EQ(CellText(p, scSkip), "");
    EXPECT_EQ(CellText(p, scZeroValue), "");
}

TEST(ColumnCatalogue, TypedTextsConvertByFieldType)
{
    struct Case {
        int column;
        const char* text;
        double expected;
    };
    // Every case starts from fields set to 9, so refused text shows as 0 rather than the old
    // value. 300 and -1 do not fit numSection, 12.5 is not a whole number and 3000000000 overflows
    // N2out. Spaces around 17 are ignored, a comma serves as the decimal point, "x" sets offPoint
    // and an empty text clears it.
    const Case cases[] = {
        {scOffPoint, "x", 1},     {scOffPoint, "", 0},         {scNumSection, "7", 7},
        {scNumSection, "300", 0}, {scNumSection, "-1", 0},     {scNizm, "42", 42},
        {scN1out, "12.5", 0},     {scN2out, "3000000000", 0},  {scN2out, " 17 ", 17},
        {scTet, "20,5", 20.5},    {scGet, "3.6", 3.6},         {scEizm, "abc", 0},
        {scGradSigRaito, "", 0},  {scDVout2, "-1e-3", -0.001},
    };
    for (const Case& c : cases) {
        StraitPoint p;
        p.numSection = 9;
        p.N1out = p.N2out = p.Nizm = 9;
        SetFieldFromText(p, c.column, c.text);
        double got = 0;
        switch (c.column) {
        case scOffPoint:
            got = p.offPoint;
            break;
        case scNumSection:
            got = p.numSection;
            break;
        case scNizm:
            got = p.Nizm;
            break;
        case scN1out:
            got = p.N1out;
            break;
        case scN2out:
            got = p.N2out;
            break;
        case scTet:
            got = p.tet;
            break;
        case scGet:
            got = p.Get;
            break;
        case scEizm:
            got = p.Eizm;
            break;
        case scGradSigRaito:
            got = p.GradSigRaito;
            break;
        case scDVout2:
            got = p.dVout2;
            break;
        }
        EXPECT_DOUBLE_EQ(got, c.expected) << c.column << " '" << c.text << "'";
    }
    StraitPoint p;
    SetFieldFromText(p, scSkip, "5");
    SetFieldFromText(p, scZeroValue, "5");
    EXPECT_EQ(p, StraitPoint{});
}

TEST(ColumnCatalogue, FieldTextReadsBackEveryFieldExactly)
{
    StraitPoint p;
    p.offPoint = true;
    p.numSection = 200;
    // Values that need all seventeen digits, and the int limit, must survive FieldText and
    // SetFieldFromText bit for bit, so FieldText keeps more digits than CellText shows.
    p.tet = 20.123456789012345;
    p.Get = 1.0 / 3.0;
    p.Nizm = 2147483647;
    p.Eizm = 12345.678901234567;
    p.GradSigRaito = -1e-7;
    StraitPoint back;
    for (int c = 0; c < StraitColumnCount; ++c)
        SetFieldFromText(back, c, FieldText(p, c));
    EXPECT_EQ(back, p);
    // The boundary mark has no text of its own; it is false on both sides, so the comparison above
    // still holds.
    EXPECT_EQ(FieldText(p, scFracturePoint), "");
    EXPECT_EQ(FieldText(p, scSkip), "");
}

TEST(ColumnSets, FollowTheMode)
{
    struct Case {
        PacketMode mode;
        StraitColumnSet visible;
        StraitColumnSet editable;
    };
    // Columns 3 to 7, 11, 18 and 19 are visible in every mode here; the last mode, with
    // out-of-range numbers, shows only those and allows editing of column 11 alone.
    const Case cases[] = {
        {{0, 0, 0, 0}, Set({0, 1, 2, 3, 4, 5, 6, 7, 11, 18, 19}), Set({0, 1, 2, 11, 3, 6, 7})},
        {{1, 1, 1, 2},
         Set({3, 4, 5, 6, 7, 11, 18, 19, 12, 22, 23, 15, 16, 17, 24, 25}),
         Set({11, 3, 4, 6, 12, 13, 15, 16})},
        {{0, 2, 2, 1},
         Set({0, 1, 2, 3, 4, 5, 6, 7, 11, 18, 19, 12, 13, 14, 20, 21, 15, 26, 27}),
         Set({0, 1, 2, 11, 3, 5, 6, 12, 13, 15, 16})},
        {{5, 7, 3, 3}, Set({3, 4, 5, 6, 7, 11, 18, 19}), Set({11})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleColumns(c.mode), c.visible) << int(c.mode.PacketType) << int(c.mode.PacketMethod);
        EXPECT_EQ(EditableColumns(c.mode), c.editable) << int(c.mode.PacketType) << int(c.mode.PacketMethod);
    }
    PacketSelectors none;
    EXPECT_EQ(none.ToMode(), PacketMode{});
    // A selector of -1 becomes 0 in the mode.
    EXPECT_EQ((PacketSelectors{1, 2, -1, 1}.ToMode()), (PacketMode{1, 2, 0, 1}));
}

TEST(RelativeError, ZeroOnEitherSideIsAHundredPercent)
{
    // The first argument is the reference: (10.6 − 10) / 10 · 100 = 6 and (3 − 4) / 4 · 100 = −25,
    // and a zero on either side gives 100 instead of a division.
    EXPECT_DOUBLE_EQ(RelativeError(10, 10.6), 6);
    EXPECT_DOUBLE_EQ(RelativeError(10, 10.5), 5);
    EXPECT_DOUBLE_EQ(RelativeError(4, 3), -25);
    EXPECT_EQ(RelativeError(0, 5), 100);
    EXPECT_EQ(RelativeError(5, 0), 100);
}

TEST(WaterDensity, UsesTheTableRowOfTheSingleTemperature)
{
    // Each row is linear in temperature, and the temperature is rounded to float first, which is
    // why 4.99, 20.1 and 149.9 are compared through their float values.
    EXPECT_EQ(WaterDensity(20), 1002.88309991 - 0.23302521 * 20);
    EXPECT_NEAR(WaterDensity(20), 998.22, 0.005);
    // Temperatures at or below 0 give 1000, the row changes between 4.99 and 5, and 149.9, 150 and
    // 200 share the last row.
    EXPECT_EQ(WaterDensity(-3), 1000.0);
    EXPECT_EQ(WaterDensity(0), 1000.0);
    EXPECT_EQ(WaterDensity(4.99), 999.8730719 + 0.02247059 * static_cast<double>(4.99f));
    EXPECT_EQ(WaterDensity(5), 1000.26943511 - 0.05509244 * 5);
    EXPECT_EQ(WaterDensity(20.1), 1002.88309991 - 0.23302521 * static_cast<double>(20.1f));
    EXPECT_EQ(WaterDensity(149.9), 1056.11127451 - 0.92847059 * static_cast<double>(149.9f));
    EXPECT_EQ(WaterDensity(150), 1056.11127451 - 0.92847059 * 150);
    EXPECT_EQ(WaterDensity(200), 1056.11127451 - 0.92847059 * 200);
    EXPECT_EQ(WaterDensity(1e300), WaterDensity(1e300)); // beyond float: row 29, no fault
}

TEST(ApplyApproximation, TakesTheFirstSegmentReachingTheArgument)
{
    const LineList lines{{1, 2, 100}, {3, 4, 200}};
    // A segment reaches x when x is at most its Stop. 100 uses the first line, 1·100 + 2 = 102,
    // and 150 uses the second, 3·150 + 4 = 454. 250 lies past every Stop and still uses the last
    // line, giving 754.
    EXPECT_EQ(ApplyApproximation(100, lines), 102);
    EXPECT_EQ(ApplyApproximation(150, lines), 454);
    EXPECT_EQ(ApplyApproximation(250, lines), 754);
    // A negative argument is applied by its size and then gets its sign back: 50 gives 52, so -50
    // gives -52.
    EXPECT_EQ(ApplyApproximation(-50, lines), -52);
    EXPECT_EQ(ApplyApproximation(5, {}), 0);
    // Here the size 1 gives 1·1 − 1 = 0, and restoring the sign must not leave a negative zero.
    const double r = ApplyApproximation(-1, LineList{{1, -1, 10}});
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(std::signbit(r));
}

TEST(ComputePoint, ReferenceQuantitiesFollowTheMethod)
{
    StraitPoint p;
    p.tet = 20;
    p.Get = 3.6;
    p.Tet = 100;
    // Method 0 derives volume from flow and time, Vet = 3.6 · 100 / 3.6 = 100, and Met as the
    // density at tet times Vet / 1000.
    ComputePoint(p, PacketMode{0, 0, 0, 0}, {}, 0, 0);
    EXPECT_DOUBLE_EQ(p.Vet, 100);
    EXPECT_DOUBLE_EQ(p.Met, WaterDensity(20) * 0.1);

    StraitPoint m;
    m.Met = 50;
    m.Tet = 60;
    // Method 1 starts from mass: at tet 0 the density is 1000, so Vet = 50 and Get = 50 · 3.6 / 60
    // = 3; with Tet 0 the flow becomes 0 instead of a division by zero.
    ComputePoint(m, PacketMode{0, 1, 0, 0}, {}, 0, 0);
    EXPECT_DOUBLE_EQ(m.Vet, 50); // density 1000 at 0 °C
    EXPECT_DOUBLE_EQ(m.Get, 3);
    m.Tet = 0;
    ComputePoint(m, PacketMode{0, 1, 0, 0}, {}, 0, 0);
    EXPECT_EQ(m.Get, 0);

    StraitPoint v;
    v.Vet = 100;
    v.Tet = 0;
    v.tet = 20;
    // Method 2 starts from volume, with Met following from Vet and the density; a zero time again
    // leaves the flow at 0.
    ComputePoint(v, PacketMode{0, 2, 0, 0}, {}, 0, 0);
    EXPECT_EQ(v.Get, 0);
    EXPECT_DOUBLE_EQ(v.Met, WaterDensity(20) * 0.1);

    StraitPoint other;
    other.Vet = 7;
    other.Met = 8;
    other.Get = 9;
    other.Tet = 1;
    ComputePoint(other, PacketMode{0, 3, 0, 0}, {}, 0, 0);
    EXPECT_EQ(other.Vet, 7);
    EXPECT_EQ(other.Met, 8);
    EXPECT_EQ(other.Get, 9);
}

TEST(ComputePoint, MeterFlowComesFromTheCodeThroughTheSegments)
{
    StraitPoint p;
    p.Eizm = 1000;
    p.Get = 10;
    p.Tet = 1;
    // The code passes unchanged into Eaprox and through the line, 0.0102 · 1000 = 10.2, which is 2
    // % above the reference 10.
    ComputePoint(p, PacketMode{}, LineList{{0.0102, 0, 5000}}, 0, 0);
    EXPECT_EQ(p.Eaprox, 1000);
    EXPECT_DOUBLE_EQ(p.Gizm, 10.2);
    EXPECT_NEAR(p.dGizm, 2, 1e-12);
    // Without lines the meter flow is 0 and its error takes the zero rule's 100.
    ComputePoint(p, PacketMode{}, {}, 0, 0);
    EXPECT_EQ(p.Gizm, 0);
    EXPECT_EQ(p.dGizm, 100);
}

TEST(ComputePoint, PulseOutputsByVolumeAndByFlow)
{
    StraitPoint p;
    p.Get = 18;
    p.Tet = 20; // Vet = 100 l
    p.N1out = 101;
    p.T1out = 10;
    p.N2out = 200;
    // Output 1 works by flow: F1out = (101 − 1) / 10 = 10 and Gout1 = 10 · 0.5 · 3.6 = 18, equal
    // to Get. Output 2 works by volume: 200 · 0.5 = 100, equal to Vet.
    ComputePoint(p, PacketMode{0, 0, 2, 1}, {}, 0.5, 0.5);
    EXPECT_DOUBLE_EQ(p.F1out, 10);
    EXPECT_DOUBLE_EQ(p.Gout1, 18);
    EXPECT_NEAR(p.dGout1, 0, 1e-12);
    EXPECT_DOUBLE_EQ(p.Vout2, 100);
    EXPECT_NEAR(p.dVout2, 0, 1e-12);

    p.N1out = 1;
    // A single pulse or a zero time gives frequency 0; the subtraction is done in double, so
    // INT32_MIN − 1 does not overflow.
    ComputePoint(p, PacketMode{0, 0, 2, 0}, {}, 0.5, 0.5);
    EXPECT_EQ(p.F1out, 0);
    p.N1out = 50;
    p.T1out = 0;
    ComputePoint(p, PacketMode{0, 0, 2, 0}, {}, 0.5, 0.5);
    EXPECT_EQ(p.F1out, 0);
    p.N1out = INT32_MIN;
    p.T1out = 1;
    ComputePoint(p, PacketMode{0, 0, 2, 0}, {}, 1, 1);
    EXPECT_EQ(p.F1out, static_cast<double>(INT32_MIN) - 1);

    StraitPoint kept;
    kept.Vout1 = 4;
    kept.Gout2 = 5;
    kept.F2out = 6;
    // Fields of outputs that the mode does not compute keep their values.
    ComputePoint(kept, PacketMode{0, 0, 0, 0}, {}, 1, 1);
    EXPECT_EQ(kept.Vout1, 4);
    EXPECT_EQ(kept.Gout2, 5);
    EXPECT_EQ(kept.F2out, 6);
}

TEST(DistributeSections, NewSectionBeyondFivePercentOfItsFirstFlow)
{
    struct Case {
        std::vector<double> flows;
        std::vector<int> sections;
    };
    // A new section starts when a flow exceeds its section's first flow by more than five percent:
    // 10.4 stays, 10.6 starts section 2, 11 is within 5 % of 10.6 and exactly 10.5 stays. After a
    // first flow of 0, even another 0 opens a new section.
    const Case cases[] = {
        {{10, 10.4, 10.6, 11.0}, {1, 1, 2, 2}},
        {{10, 10.5, 10.6}, {1, 1, 2}},
        {{0, 0, 5, 5.1}, {1, 2, 3, 3}},
        {{7}, {1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        StraitPointList points;
        for (double g : c.flows)
            points.push_back(TestRun(0, 0, g));
        DistributeSections(points);
        EXPECT_EQ(Sections(points), c.sections);
    }
}

TEST(DistributeSections, SectionNumbersStopAtTheFieldLimit)
{
    StraitPointList points;
    double g = 1;
    // Each flow is 10 % above the last, so every point opens a section, and the numbers stop at
    // 255, the largest value the uint8_t field holds.
    for (int i = 0; i < 300; ++i, g *= 1.1)
        points.push_back(TestRun(0, 0, g));
    DistributeSections(points);
    EXPECT_EQ(points[254].numSection, 255);
    EXPECT_EQ(points.back().numSection, 255);
}

TEST(SortByFlow, OrdersByReferenceFlowWithNanLast)
{
    StraitPointList points{TestRun(0, 1, 5), TestRun(0, 2, NAN), TestRun(0, 3, -1), TestRun(0, 4, 2)};
    SortByFlow(points);
    EXPECT_EQ(points[0].Get, -1);
    EXPECT_EQ(points[1].Get, 2);
    EXPECT_EQ(points[2].Get, 5);
    EXPECT_TRUE(std::isnan(points[3].Get));
}

TEST(FitLine, MinimisesRelativeDeviations)
{
    // Sums: S1 = 2, S2 = 1.5, S3 = 3.5, S4 = 2.25, S5 = 4.25, D = 1.3125.
    double a = 0, b = 0;
    // The excluded fourth point lies far off the line and takes no part in the sums.
    StraitPointList points{TestRun(1, 1, 1), TestRun(1, 2, 2), TestRun(1, 3, 2),
                           TestRun(1, 100, 0.5, false, true)};
    ASSERT_TRUE(FitLine(points, a, b));
    EXPECT_NEAR(a, 4.0 / 7, 1e-12);
    EXPECT_NEAR(b, 10.0 / 21, 1e-12);

    ASSERT_TRUE(FitLine({TestRun(1, 1, 3), TestRun(1, 2, 5), TestRun(1, 3, 7)}, a, b));
    EXPECT_NEAR(a, 2, 1e-12);
    EXPECT_NEAR(b, 1, 1e-12);
}

TEST(FitLine, FailsWithoutTwoDistinctUsableArguments)
{
    double a = 0, b = 0;
    EXPECT_FALSE(FitLine({}, a, b));
    // A usable zero flow fails the fit, while the same zero on an excluded point is ignored.
    EXPECT_FALSE(FitLine({TestRun(1, 1, 1), TestRun(1, 2, 0)}, a, b));
    EXPECT_TRUE(FitLine({TestRun(1, 1, 1), TestRun(1, 2, 2), TestRun(1, 3, 0, false, true)}, a, b));
    // Arguments that are all zero or all equal, or no usable points at all, give no line and leave
    // a and b unchanged.
    EXPECT_FALSE(FitLine({TestRun(1, 0, 1), TestRun(1, 0, 2)}, a, b));
    EXPECT_FALSE(FitLine({TestRun(1, 4, 1), TestRun(1, 4, 2)}, a, b));
    EXPECT_FALSE(FitLine({TestRun(1, 1, 1, false, true), TestRun(1, 2, 2, false, true)}, a, b));
    // Sums that overflow give no coefficients rather than NaN ones.
    a = b = 7;
    EXPECT_FALSE(FitLine({TestRun(1, 1e200, 1), TestRun(1, 2e200, 2)}, a, b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
}

TEST(BuildSegments, ThreeSectionsWithoutMarksGiveOneSegment)
{
    // G = 2x + 1 throughout.
    const StraitPointList points{TestRun(1, 1, 3),      TestRun(1, 1.2, 3.4), TestRun(2, 5, 11),
                                 TestRun(2, 5.4, 11.8), TestRun(3, 10, 21),   TestRun(3, 10.6, 22.2)};
    LineList lines;
    ASSERT_TRUE(BuildSegments(points, lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].A, 2, 1e-9);
    EXPECT_NEAR(lines[0].B, 1, 1e-9);
    // The last segment stops at twice the mean argument of the last section: 2 · (10 + 10.6) / 2.
    EXPECT_DOUBLE_EQ(lines[0].Stop, 2 * 10.3);
}

TEST(BuildSegments, BoundarySectionEndsOneSegmentAndStartsTheNext)
{
    // Points 1 and 2 form section 2, which is marked through point 1 alone, so one marked point is
    // enough to mark its section.
    const StraitPointList points{TestRun(1, 1, 3),   TestRun(2, 5, 11, true),
                                 TestRun(2, 6, 12),  TestRun(3, 10, 31),
                                 TestRun(4, 20, 71), TestRun(4, 30, 500, true, true)};
    LineList lines;
    ASSERT_TRUE(BuildSegments(points, lines));
    ASSERT_EQ(lines.size(), 2u);

    double a = 0, b = 0;
    // The boundary section belongs to both fits: sections 1–2 for the first segment, and sections
    // 2–4 without the excluded point for the second.
    ASSERT_TRUE(FitLine({points[0], points[1], points[2]}, a, b));
    EXPECT_DOUBLE_EQ(lines[0].A, a);
    EXPECT_DOUBLE_EQ(lines[0].B, b);
    // An inner Stop is the boundary section's mean argument, (5 + 6) / 2, and is not doubled.
    EXPECT_DOUBLE_EQ(lines[0].Stop, 5.5);
    ASSERT_TRUE(FitLine({points[1], points[2], points[3], points[4]}, a, b));
    EXPECT_DOUBLE_EQ(lines[1].A, a);
    EXPECT_DOUBLE_EQ(lines[1].B, b);
    EXPECT_DOUBLE_EQ(lines[1].Stop, 40); // the excluded point counts neither for the mean nor for the fit
}

TEST(BuildSegments, MarkOnAnExcludedPointDoesNotCount)
{
    const StraitPointList points{TestRun(1, 1, 3), TestRun(2, 5, 11), TestRun(2, 6, 13, true, true),
                                 TestRun(3, 10, 21)};
    LineList lines;
    ASSERT_TRUE(BuildSegments(points, lines));
    // The only mark sits on an excluded point, so no section is a boundary.
    EXPECT_EQ(lines.size(), 1u);
}

TEST(BuildSegments, SectionCountsDecideTheOutcome)
{
    LineList lines{{1, 1, 1}};
    EXPECT_FALSE(BuildSegments({TestRun(0, 1, 1)}, lines));
    EXPECT_FALSE(BuildSegments({}, lines));

    // A single section succeeds but yields no segment, and the old list is cleared.
    ASSERT_TRUE(BuildSegments({TestRun(1, 1, 1), TestRun(1, 2, 2)}, lines));
    EXPECT_TRUE(lines.empty());
    // Section 2 has only excluded points: never two counted sections.
    ASSERT_TRUE(BuildSegments({TestRun(1, 1, 1), TestRun(2, 2, 2, false, true)}, lines));
    EXPECT_TRUE(lines.empty());
    // A usable zero flow fails the fit and the whole build.
    EXPECT_FALSE(BuildSegments({TestRun(1, 1, 0), TestRun(2, 2, 2)}, lines));
}

TEST(BuildSegments, SevenSectionsMarkedTwoToSixGiveSixSegments)
{
    StraitPointList points;
    for (int s = 1; s <= 7; ++s)
        points.push_back(TestRun(s, s * 10.0, s * 20.0 + 1, s >= 2 && s <= 6));
    LineList lines;
    ASSERT_TRUE(BuildSegments(points, lines));
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_DOUBLE_EQ(lines[i].Stop, (i + 2) * 10.0);
    EXPECT_DOUBLE_EQ(lines.back().Stop, 140);
}

TEST(WeightText, ShowsSixSignificantDigits)
{
    // The text has six significant digits and parses back to that rounded value; a comma counts as
    // the decimal point and unreadable text gives 0.
    EXPECT_EQ(WeightText(0.123456789), "0.123457");
    EXPECT_DOUBLE_EQ(ParseWeightText(WeightText(0.123456789)), 0.123457);
    EXPECT_DOUBLE_EQ(ParseWeightText("2,5"), 2.5);
    EXPECT_EQ(ParseWeightText("abc"), 0);
}
