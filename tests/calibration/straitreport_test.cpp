// The protocol's content: the permitted error per flow range, the verdict
// of a point at and beyond its limit and without one, the verdict of the
// whole verification, and the error a point is judged by.

#include "calibration/straitreport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StraitNamespace;

namespace {

// Reference method, code through one segment of 0.01 m³/h per code unit:
// a point's meter flow is its code / 100.
StraitPoint CodeRun(double flow, double code, bool off = false)
{
    StraitPoint p;
    p.Get = flow;
    p.Tet = 60;
    p.tet = 20;
    p.Eizm = code;
    p.offPoint = off;
    return p;
}

StraitPacket Verification(const StraitPointList& points, PacketMode mode = PacketMode{1, 0, 0, 0})
{
    StraitPacket packet;
    packet.SetName("Пакет 1");
    packet.SetMode(mode);
    packet.SetLines({{0.01, 0, 1e9}});
    packet.SetPoints(points);
    return packet;
}

// 1 % from 1 to 10 m³/h, 2 % from 0.1 to 1.
ReportSetupStruct RangeLimits()
{
    ReportSetupStruct setup;
    setup.Limits = {{1, 10, 1.0}, {0.1, 1, 2.0}};
    return setup;
}

} // namespace

TEST(StraitReport, PointVerdictAtTheLimit)
{
    struct Case {
        std::optional<double> error;
        std::optional<double> limit;
        PointVerdict expected;
    } cases[] = {
        {1.0, 1.0, PointVerdict::Pass},    // exactly at the limit
        {-1.0, 1.0, PointVerdict::Pass},   // either sign
        {1.0004, 1.0, PointVerdict::Pass}, // as printed: 1.000
        {1.001, 1.0, PointVerdict::Fail},  // just beyond
        {-1.001, 1.0, PointVerdict::Fail},
        {0.0, std::nullopt, PointVerdict::NoLimit}, // no range holds the flow
        {std::nullopt, 1.0, PointVerdict::NoError},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, PointVerdict::Fail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgePoint(c.error, c.limit), c.expected)
            << (c.error ? *c.error : -999) << " against " << (c.limit ? *c.limit : -999);
}

TEST(StraitReport, PermittedErrorByFlowRange)
{
    const ErrorLimitTable table = RangeLimits().Limits;
    EXPECT_EQ(PermittedError(table, 5), 1.0);
    EXPECT_EQ(PermittedError(table, 10), 1.0); // the upper end belongs to the range
    EXPECT_EQ(PermittedError(table, 1), 1.0);  // where ranges meet, the smaller limit
    EXPECT_EQ(PermittedError(table, 0.5), 2.0);
    EXPECT_EQ(PermittedError(table, 0.1), 2.0);
    EXPECT_FALSE(PermittedError(table, 0.05));
    EXPECT_FALSE(PermittedError(table, 10.01));
    EXPECT_FALSE(PermittedError({}, 5));
}

TEST(StraitReport, VerificationVerdictFromThePoints)
{
    // Meter flows 1 % and 2 % high at the limits of their ranges pass, as
    // the computed errors are a rounding step off exactly 1 and 2.
    const StraitPacket passing = Verification({CodeRun(5, 505), CodeRun(0.5, 51)});
    const StraitReport pass = BuildReport(RangeLimits(), {&passing});
    ASSERT_EQ(pass.Points.size(), 2u);
    EXPECT_DOUBLE_EQ(pass.Points[0].Flow, 0.5); // by flow
    EXPECT_EQ(pass.Points[0].Limit, 2.0);
    EXPECT_EQ(pass.Points[0].Verdict, PointVerdict::Pass);
    EXPECT_EQ(pass.Points[1].Verdict, PointVerdict::Pass);
    EXPECT_EQ(pass.Verdict, ReportVerdict::Pass);
    EXPECT_EQ(ReportVerdictText(pass), "Заключение: годен");

    const StraitPacket failing = Verification({CodeRun(5, 505.1), CodeRun(20, 2000), CodeRun(0.5, 51)});
    const StraitReport fail = BuildReport(RangeLimits(), {&failing});
    EXPECT_EQ(fail.Points[1].Verdict, PointVerdict::Fail);
    EXPECT_EQ(fail.Points[2].Verdict, PointVerdict::NoLimit);
    EXPECT_EQ(fail.Verdict, ReportVerdict::Fail); // a failed point decides
    EXPECT_EQ(ReportVerdictText(fail), "Заключение: не годен (погрешность вне допуска в точках 2)");

    const StraitPacket open = Verification({CodeRun(5, 500), CodeRun(20, 2000)});
    const StraitReport undetermined = BuildReport(RangeLimits(), {&open});
    EXPECT_EQ(undetermined.Verdict, ReportVerdict::Undetermined);
    EXPECT_EQ(ReportVerdictText(undetermined),
              "Заключение не сделано: нет допуска или не определена погрешность в точках 2");
    EXPECT_EQ(ReportPointTable(undetermined).Rows[1].back(), "нет допуска");

    const StraitPacket empty = Verification({});
    EXPECT_EQ(BuildReport(RangeLimits(), {&empty}).Verdict, ReportVerdict::Undetermined);
}

TEST(StraitReport, ErrorNotComputableWithoutSegmentsOrReference)
{
    StraitPacket packet = Verification({CodeRun(5, 500), CodeRun(0, 0)});
    StraitReport report = BuildReport(RangeLimits(), {&packet});
    EXPECT_EQ(report.Points[0].Verdict, PointVerdict::NoError); // zero reference flow
    EXPECT_EQ(report.Points[1].Verdict, PointVerdict::Pass);
    packet.SetLines({});
    report = BuildReport(RangeLimits(), {&packet});
    EXPECT_EQ(report.Points[1].Verdict, PointVerdict::NoError); // no segments, no meter flow
    EXPECT_EQ(ReportPointTable(report).Rows[1][6], "—");
    EXPECT_EQ(report.Verdict, ReportVerdict::Undetermined);
}

TEST(StraitReport, PulseOutputByVolumeJudgesPulsesTimesWeight)
{
    StraitPoint p = CodeRun(3.6, 0);
    p.N1out = 1010; // 101 l against the 100 l that 3.6 m³/h give in 100 s
    p.Tet = 100;
    StraitPacket packet = Verification({p}, PacketMode{1, 0, 1, 0});
    packet.SetImpulseWeight1(0.1);
    const StraitReport report = BuildReport(RangeLimits(), {&packet});
    EXPECT_EQ(report.Source, ReportSource::Output1Volume);
    ASSERT_EQ(report.Points.size(), 1u);
    EXPECT_NEAR(report.Points[0].Measured, 101, 1e-9);
    EXPECT_NEAR(*report.Points[0].Error, 1, 1e-9);
    EXPECT_EQ(report.Points[0].Verdict, PointVerdict::Pass);
    const ReportTable table = ReportPointTable(report);
    EXPECT_EQ(table.Captions[5], "N, имп");
    EXPECT_EQ(table.Rows[0][5], "1010");
    EXPECT_EQ(table.Rows[0][6], "0.1");
    EXPECT_EQ(table.Rows[0][7], "101.000");
    EXPECT_EQ(table.Rows[0][8], "1.000");
}

TEST(StraitReport, CalibrationHasNoVerdictAndCountsExcludedPoints)
{
    StraitPacket packet = Verification({CodeRun(5, 510), CodeRun(6, 600, true)}, PacketMode{0, 0, 0, 0});
    packet.SetLines({{0.01, 0, 1e9}, {0, 0, 0}, {0, 0, 0}}); // as the coefficients window gives them
    const StraitReport report = BuildReport(RangeLimits(), {&packet});
    EXPECT_EQ(ReportTitle(report), "Протокол градуировки");
    ASSERT_EQ(report.Points.size(), 1u);
    EXPECT_EQ(report.Points[0].Verdict, PointVerdict::None);
    EXPECT_EQ(report.Verdict, ReportVerdict::None);
    EXPECT_EQ(ReportVerdictText(report), "");
    EXPECT_TRUE(ReportLimitTable(report).Rows.empty());
    EXPECT_EQ(ReportPointTable(report).Captions.back(), "δ, %");
    EXPECT_EQ(ReportExcludedText(report), "Исключено из протокола точек: 1");
    EXPECT_EQ(ReportSegmentTable(report).Rows.size(), 1u);
}

TEST(StraitReport, LimitTableTextAndClassDefaults)
{
    const ErrorLimitTable table = ClassLimits("1", 50);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[2], (ErrorLimitStruct{2, 50, 1}));
    EXPECT_EQ(LimitTableText(table), "0.2-0.5:5;0.5-2:2;2-50:1");
    EXPECT_EQ(ParseLimitTable(LimitTableText(table)), table);
    EXPECT_EQ(ParseLimitTable(" 0,5-2 : 2 ;; "), (ErrorLimitTable{{0.5, 2, 2}}));
    EXPECT_TRUE(ClassLimits("7", 50).empty());
    EXPECT_TRUE(ClassLimits("1", 0).empty());
    for (const char* bad : {"2-1:1", "1-2", "a-2:1", "1-2:-1", "1:2-3"})
        EXPECT_THROW(ParseLimitTable(bad), std::exception) << bad;
}
