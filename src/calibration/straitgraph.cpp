/*
 * Copies the packets' points into plain graph data and works out where each view places points,
 * spread groups, the computed curve and segment ends. BuildGraphData runs first, and ZeroOffset
 * works on its result. That offset is then passed unchanged to every placement call, so all
 * elements of one view share the same shift. TabPoint is the one placement rule that the series,
 * the spread groups and the computed curve all go through, so they agree on which axis holds what.
 */
#include "calibration/straitgraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace StraitNamespace {

// Indexed by GraphTab, so the captions follow the enum's order: error, direct A, direct B,
// relative.
const std::array<const char*, GraphTabCount> GraphTabTexts = {
    "Погрешность", "Прямая характеристика A", "Прямая характеристика  B", "Относительная характеристика"};

GraphData BuildGraphData(const std::vector<const StraitPacket*>& packetsInTabOrder,
                         const StraitPacket* current)
{
    GraphData data;
    // Packets without points are dropped, so Packets can be shorter than the input and its indices
    // are not tab indices.
    for (const StraitPacket* packet : packetsInTabOrder) {
        if (!packet || packet->PointCount() == 0)
            continue;
        GraphPacket graph;
        graph.Name = packet->GetName();
        for (size_t row = 0; row < packet->PointCount(); ++row) {
            const StraitPoint& p = packet->Point(row);
            graph.Points.push_back(GraphPoint{p.Eaprox, p.Get, p.dGizm});
        }
        data.Packets.push_back(std::move(graph));
    }
    // Without a current packet Lines stays empty, and then ComputedCurve returns nothing.
    if (current)
        data.Lines = current->GetLines();
    return data;
}

GraphAxisTitles AxisTitles(GraphTab tab)
{
    switch (tab) {
    case gtDirectA:
        return {"Расход, м^3/ч", "Код"};
    case gtDirectB:
        return {"Код", "Расход, м^3/ч"};
    case gtRelative:
        return {"Расход, м^3/ч", "Код / расход"};
    case gtError:
    default:
        return {"Расход, м^3/ч", "Погрешность, %"};
    }
}

bool FlowOnX(GraphTab tab)
{
    return tab != gtDirectB;
}

double ZeroOffset(const GraphData& data)
{
    // Only code and flow matter to the fit, so the points of every packet are pooled into one list
    // with the other fields left default.
    StraitPointList all;
    for (const GraphPacket& packet : data.Packets)
        for (const GraphPoint& g : packet.Points) {
            StraitPoint p;
            p.Eaprox = g.Eaprox;
            p.Get = g.Get;
            all.push_back(p);
        }
    double a = 0, b = 0;
    // A failed fit or a zero slope means no shift. Example: a = 2 and b = −10 give an offset of 10
    // / 2 = 5.
    if (!FitLine(all, a, b) || a == 0)
        return 0;
    const double offset = -b / a;
    return std::isfinite(offset) ? offset : 0;
}

bool TabPoint(GraphTab tab, const GraphPoint& point, double offset, GraphXY& xy)
{
    const double code = point.Eaprox - offset;
    switch (tab) {
    case gtError:
        xy = {point.Get, point.dGizm};
        break;
    case gtDirectA:
        xy = {point.Get, code};
        break;
    case gtDirectB:
        // This view takes the magnitude of the code before the shift, unlike direct A, which
        // shifts the signed code.
        xy = {std::fabs(point.Eaprox) - offset, point.Get};
        break;
    case gtRelative:
        // At zero flow the ratio has no value, so the point is refused and xy is left unwritten.
        if (point.Get == 0)
            return false;
        xy = {point.Get, code / point.Get};
        break;
    default:
        return false;
    }
    // For a non-finite value xy is already written when false is returned, so callers must test
    // the result before using it.
    return std::isfinite(xy.X) && std::isfinite(xy.Y);
}

std::vector<GraphXY> TabSeries(GraphTab tab, const std::vector<GraphPoint>& points, double offset)
{
    std::vector<GraphXY> series;
    GraphXY xy;
    for (const GraphPoint& p : points)
        if (TabPoint(tab, p, offset, xy))
            series.push_back(xy);
    return series;
}

std::vector<SpreadGroup> SpreadGroups(GraphTab tab, const std::vector<GraphPoint>& points, double offset)
{
    struct FlowValue {
        double Flow, Value;
    };
    std::vector<FlowValue> placed;
    for (const GraphXY& xy : TabSeries(tab, points, offset))
        placed.push_back(FlowOnX(tab) ? FlowValue{xy.X, xy.Y} : FlowValue{xy.Y, xy.X});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const FlowValue& a, const FlowValue& b) { return a.Flow < b.Flow; });
    std::vector<SpreadGroup> groups;
    double reference = 0, flowSum = 0, valueSum = 0;
    for (const FlowValue& p : placed) {
        // The reference is the group's first flow, not its running mean, so a slow drift of flows
        // cannot stretch one group without limit.
        if (groups.empty() || std::fabs(RelativeError(reference, p.Flow)) > 5) {
            // Min and Max start at the opening point's value, and Count starts at 0 and is raised
            // below, so every group counts at least one point.
            groups.push_back(SpreadGroup{0, 0, p.Value, p.Value, 0});
            reference = p.Flow;
            flowSum = valueSum = 0;
        }
        SpreadGroup& g = groups.back();
        flowSum += p.Flow;
        valueSum += p.Value;
        ++g.Count;
        // Running averages after each point: flows 10 and 10.2 give a group Flow of 10.1.
        g.Flow = flowSum / g.Count;
        g.Mean = valueSum / g.Count;
        g.Min = std::min(g.Min, p.Value);
        g.Max = std::max(g.Max, p.Value);
    }
    return groups;
}

std::vector<GraphXY> ComputedCurve(GraphTab tab, const std::vector<GraphPoint>& points, const LineList& lines,
                                   double offset)
{
    std::vector<GraphXY> curve;
    if (lines.empty())
        return curve;
    for (const GraphPoint& p : points) {
        // The error is taken over the reference flow, so a point with zero reference flow is
        // skipped.
        if (p.Get == 0)
            continue;
        const double computed = ApplyApproximation(p.Eaprox, lines);
        GraphPoint model = p;
        model.dGizm = RelativeError(p.Get, computed);
        // In the error view the point keeps its reference flow and takes the computed error as y.
        // In the other views the computed flow replaces the reference one.
        if (tab != gtError)
            model.Get = computed;
        GraphXY xy;
        if (TabPoint(tab, model, offset, xy))
            curve.push_back(xy);
    }
    // Sorting by x lets the curve be drawn as one line, and the stable sort keeps row order among
    // equal x.
    std::stable_sort(curve.begin(), curve.end(),
                     [](const GraphXY& a, const GraphXY& b) { return a.X < b.X; });
    return curve;
}

std::vector<SegmentRange> SegmentRanges(const LineList& lines)
{
    std::vector<SegmentRange> ranges;
    constexpr double kOpen = std::numeric_limits<double>::infinity();
    double from = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        const double to = last ? kOpen : lines[i].Stop;
        const LineApproximation& l = lines[i];
        // Example: a first segment of two with A = 2, B = 1 and Stop = 100 covers codes 0 to 100
        // and flows 1 to 201, and the next segment starts at code 100.
        ranges.push_back(SegmentRange{from, to, l.A * from + l.B, last ? kOpen : l.A * to + l.B});
        from = to;
    }
    return ranges;
}

int SegmentOf(double code, const LineList& lines)
{
    if (lines.empty())
        return -1;
    // The sign is ignored, and the negated comparison also takes a segment whose Stop is NaN.
    // Example: with stops 100 and 200, codes up to 100 give segment 0, 150 gives 1, and 300 also
    // gives 1, since a code beyond every stop falls to the last segment.
    const double y = std::fabs(code);
    for (size_t i = 0; i < lines.size(); ++i)
        if (!(lines[i].Stop < y))
            return static_cast<int>(i);
    return static_cast<int>(lines.size()) - 1;
}

double SegmentEndOnX(GraphTab tab, const SegmentRange& range, double offset)
{
    // Direct B has code on x, shifted as TabPoint shifts it there. The last segment's end is
    // infinite in every view.
    return FlowOnX(tab) ? range.FlowTo : range.CodeTo - offset;
}

} // namespace StraitNamespace
