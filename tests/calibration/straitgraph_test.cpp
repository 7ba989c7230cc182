// The error graph's data and drawing arithmetic: what the workbench hands
// over, where each view places a point, the zero offset, the spread groups,
// the computed curve and the segment ranges.

#include "calibration/straitgraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StraitNamespace;

namespace {

// Builds a packet from (code, flow) pairs: each pair becomes one point with the code in Eizm and
// the flow in Get, and every other point field keeps its default. The segments are set before the
// points.
StraitPacket Packet(const std::string& name, std::vector<std::pair<double, double>> codeAndFlow,
                    const LineList& lines = {})
{
    StraitPacket packet;
    packet.SetName(name);
    packet.SetLines(lines);
    StraitPointList points;
    for (auto [code, flow] : codeAndFlow) {
        StraitPoint p;
        p.Eizm = code;
        p.Get = flow;
        points.push_back(p);
    }
    packet.SetPoints(points);
    return packet;
}

// Two segments: flow 0.01·code − 1 up to the code 1100 (flow 10), then
// 0.02·code − 12.
const LineList kTwoSegments = {{0.01, -1, 1100}, {0.02, -12, 4000}};

} // namespace

// BuildGraphData keeps the packets in the order given but skips null entries and packets without
// points, so of four entries only A and C remain. Each GraphPoint carries the code as Eaprox, the
// reference flow as Get and the packet's own dGizm. The segments come from the current packet
// alone.
TEST(GraphData, EveryPacketWithPointsInTabOrderAndTheCurrentSegments)
{
    const StraitPacket a = Packet("A", {{600, 5}, {1500, 18.18}}, kTwoSegments);
    const StraitPacket empty = Packet("B", {});
    const StraitPacket c = Packet("C", {{300, 2}}, {{0.01, 0, 0}});
    const GraphData data = BuildGraphData({&a, &empty, nullptr, &c}, &a);
    ASSERT_EQ(data.Packets.size(), 2u);
    EXPECT_EQ(data.Packets[0].Name, "A");
    EXPECT_EQ(data.Packets[1].Name, "C");
    ASSERT_EQ(data.Packets[0].Points.size(), 2u);
    const GraphPoint& second = data.Packets[0].Points[1];
    EXPECT_EQ(second.Eaprox, 1500);
    EXPECT_EQ(second.Get, 18.18);
    // Code 1500 on the second segment gives 0.02·1500 − 12 = 18 against the reference 18.18. The
    // packet's error for this point is therefore not zero, so the equality is not met by two
    // zeros.
    EXPECT_EQ(second.dGizm, a.Point(1).dGizm);
    EXPECT_NE(second.dGizm, 0);
    EXPECT_EQ(data.Lines, kTwoSegments);
    // With no current packet there are no segments to draw.
    EXPECT_TRUE(BuildGraphData({&a}, nullptr).Lines.empty());
}

// Each case runs TabPoint with zero offset 100. The error view places (flow, error). View A places
// (flow, code − offset), so 1100 − 100 = 1000. The relative view places (flow, (code − offset) /
// flow), so 1000 / 10 = 100. A zero flow or a NaN error leaves the point unplaced.
TEST(GraphViews, EachViewPlacesAPointItsWay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        GraphTab tab;
        GraphPoint point;
        bool placed;
        GraphXY xy;
    };
    // In view B the code −1100 still lands at x = 1000, while the flow keeps its sign, −10.
    const Case cases[] = {
        {gtError, {1100, 10, 0.5}, true, {10, 0.5}},    {gtDirectA, {1100, 10, 0.5}, true, {10, 1000}},
        {gtDirectB, {1100, 10, 0.5}, true, {1000, 10}}, {gtDirectB, {-1100, -10, 0.5}, true, {1000, -10}},
        {gtRelative, {1100, 10, 0.5}, true, {10, 100}}, {gtRelative, {1100, 0, 100}, false, {}},
        {gtError, {1100, 10, nan}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GraphTabTexts[c.tab]);
        GraphXY xy;
        EXPECT_EQ(TabPoint(c.tab, c.point, 100, xy), c.placed);
        if (c.placed) {
            EXPECT_EQ(xy, c.xy);
        }
    }
    // TabSeries drops what TabPoint cannot place: the point with flow 0 is gone, and (2100 − 100)
    // / 20 = 100.
    EXPECT_EQ(TabSeries(gtRelative, {{1100, 10, 0}, {5, 0, 0}, {2100, 20, 0}}, 100),
              (std::vector<GraphXY>{{10, 100}, {20, 100}}));
    EXPECT_FALSE(FlowOnX(gtDirectB));
    EXPECT_STREQ(AxisTitles(gtDirectB).Y, "Расход, м^3/ч");
}

// The fitted line through (600, 5), (1100, 10) and (2100, 20) over all packets is code = 100·flow
// + 100. At zero flow the code is 100.
TEST(GraphViews, ZeroOffsetIsTheCodeOfZeroFlowOnTheOverallLine)
{
    GraphData data;
    data.Packets = {{"A", {{600, 5, 0}, {1100, 10, 0}}}, {"B", {{2100, 20, 0}}}};
    EXPECT_NEAR(ZeroOffset(data), 100, 1e-9);
    data.Packets[1].Points.push_back({50, 0, 0}); // a zero flow gives no line
    EXPECT_EQ(ZeroOffset(data), 0);
    // Without any points the offset is 0.
    EXPECT_EQ(ZeroOffset(GraphData{}), 0);
}

// Flows 10, 10.3 and 10.4 lie within 4% of each other, 20 and 20.5 within 2.5%, and 50 stands
// alone. The groups come out in flow order although the points are mixed. The first group's mean
// error is (0.1 − 0.3 + 0.5) / 3 = 0.1, and the second's is (0.4 + 0.2) / 2 = 0.3.
TEST(GraphViews, SpreadGroupsPointsWithinFivePercentOfFlow)
{
    const std::vector<GraphPoint> points = {{0, 20.5, 0.4}, {0, 10, 0.1}, {0, 50, -1},
                                            {0, 10.4, 0.5}, {0, 20, 0.2}, {0, 10.3, -0.3}};
    const std::vector<SpreadGroup> groups = SpreadGroups(gtError, points, 0);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].Count, 3);
    EXPECT_NEAR(groups[0].Flow, (10 + 10.3 + 10.4) / 3, 1e-12);
    EXPECT_NEAR(groups[0].Mean, 0.1, 1e-12);
    EXPECT_EQ(groups[0].Min, -0.3);
    EXPECT_EQ(groups[0].Max, 0.5);
    EXPECT_EQ(groups[1].Count, 2);
    EXPECT_NEAR(groups[1].Mean, 0.3, 1e-12);
    EXPECT_EQ(groups[2].Count, 1);
    EXPECT_EQ(groups[2].Min, -1);

    // With the flow on the y axis the spread is that of the code.
    const std::vector<SpreadGroup> codes = SpreadGroups(gtDirectB, {{1000, 10, 0}, {1020, 10.2, 0}}, 0);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].Min, 1000);
    EXPECT_EQ(codes[0].Max, 1020);
    // Flow is the group's mean flow, (10 + 10.2) / 2.
    EXPECT_NEAR(codes[0].Flow, 10.1, 1e-12);
}

// ComputedCurve drops the point with reference flow 0 and returns the others in flow order, though
// 1500 was given first. In the error view x is the reference flow and y is (computed − reference)
// / reference · 100.
TEST(GraphViews, ComputedCurveAppliesTheSegmentsToEachPoint)
{
    // Code 600 gives 5 on the first segment, code 1500 gives 18 on the
    // second; the reference flows are 5 and 18.18.
    const std::vector<GraphPoint> points = {{1500, 18.18, 0}, {600, 5, 0}, {300, 0, 0}};
    const std::vector<GraphXY> error = ComputedCurve(gtError, points, kTwoSegments, 0);
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[0].X, 5);
    EXPECT_NEAR(error[0].Y, 0, 1e-9);
    EXPECT_EQ(error[1].X, 18.18);
    EXPECT_NEAR(error[1].Y, (18 - 18.18) / 18.18 * 100, 1e-9);

    const std::vector<GraphXY> direct = ComputedCurve(gtDirectA, points, kTwoSegments, 100);
    ASSERT_EQ(direct.size(), 2u);
    // In view A x is the computed flow 18, and y is the code less the offset, 1500 − 100 = 1400.
    EXPECT_NEAR(direct[1].X, 18, 1e-9);
    EXPECT_EQ(direct[1].Y, 1400);

    // No segments give no curve.
    EXPECT_TRUE(ComputedCurve(gtError, points, {}, 0).empty());
}

// The first range starts at code 0 and ends at its stop 1100, with flows from −1 to 0.01·1100 − 1
// = 10. The next range starts where the previous one ends. The last range is open at the top
// rather than ending at its stop 4000.
TEST(GraphViews, SegmentRangesAndTheSegmentOfACode)
{
    const std::vector<SegmentRange> ranges = SegmentRanges(kTwoSegments);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].CodeFrom, 0);
    EXPECT_EQ(ranges[0].CodeTo, 1100);
    EXPECT_EQ(ranges[0].FlowFrom, -1);
    EXPECT_NEAR(ranges[0].FlowTo, 10, 1e-12);
    EXPECT_EQ(ranges[1].CodeFrom, 1100);
    EXPECT_TRUE(std::isinf(ranges[1].CodeTo));
    // The end on the x axis is the flow 10 in the error view, and the code less the offset, 1100 −
    // 100 = 1000, in view B.
    EXPECT_NEAR(SegmentEndOnX(gtError, ranges[0], 100), 10, 1e-12);
    EXPECT_EQ(SegmentEndOnX(gtDirectB, ranges[0], 100), 1000);

    // A stop belongs to its own segment (1100 gives 0, 1100.5 gives 1). A negative code falls in
    // the first segment, and a code past the last stop stays in the last one.
    const std::pair<double, int> codes[] = {{0, 0}, {1100, 0}, {1100.5, 1}, {-600, 0}, {9000, 1}};
    for (auto [code, segment] : codes)
        EXPECT_EQ(SegmentOf(code, kTwoSegments), segment) << code;
    EXPECT_EQ(SegmentOf(5, {}), -1);
}
