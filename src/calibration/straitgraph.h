#pragma once
// The data and the drawing arithmetic of the error graph window: what the
// workbench hands over (every packet's points as code, reference flow and
// error, the current packet's segments) and where each point, spread bar,
// computed curve and segment boundary of the four views goes.
//
// The views, each with a flow axis:
// - "Погрешность": x flow `Get`, y error `dGizm` in %;
// - "Прямая характеристика A": x flow, y code less the zero offset;
// - "Прямая характеристика  B": x |code| less the offset, y flow;
// - "Относительная характеристика": x flow, y (code less offset) / flow.
// The zero offset is the code at which the least-squares line over every
// point of every packet gives zero flow (−B/A); it is subtracted only when
// the window's "Смещение нуля" is on, otherwise the offset is 0.

#include "calibration/straitpacket.h"

#include <array>
#include <string>
#include <vector>

namespace StraitNamespace {

struct GraphPoint {
    double Eaprox = 0;
    double Get = 0;
    double dGizm = 0;
};

struct GraphPacket {
    std::string Name;
    std::vector<GraphPoint> Points;
};

struct GraphData {
    std::vector<GraphPacket> Packets;
    LineList Lines;
};

// Every packet holding points, in tab order, its points in row order; the
// segments of `current` (none without one). Null entries are passed over.
GraphData BuildGraphData(const std::vector<const StraitPacket*>& packetsInTabOrder,
                         const StraitPacket* current);

enum GraphTab : int { gtError = 0, gtDirectA = 1, gtDirectB = 2, gtRelative = 3 };
constexpr int GraphTabCount = 4;
extern const std::array<const char*, GraphTabCount> GraphTabTexts;

// The axis titles of a view ("Название осей").
struct GraphAxisTitles {
    const char* X;
    const char* Y;
};
GraphAxisTitles AxisTitles(GraphTab tab);
// The flow is on the x axis in every view but "Прямая характеристика  B".
bool FlowOnX(GraphTab tab);

struct GraphXY {
    double X = 0;
    double Y = 0;
    bool operator==(const GraphXY&) const = default;
};

// The code at which the overall least-squares line gives zero flow; 0 when
// the points give no line (fewer than two distinct codes, a zero flow).
double ZeroOffset(const GraphData& data);

// Where a point goes in a view; false when the view cannot place it (the
// relative view at zero flow, values that are not finite).
bool TabPoint(GraphTab tab, const GraphPoint& point, double offset, GraphXY& xy);
// The placeable points of a packet in a view, in row order.
std::vector<GraphXY> TabSeries(GraphTab tab, const std::vector<GraphPoint>& points, double offset);

// "Разброс значений": the points grouped by flow in flow order, a point
// more than 5 % away from its group's first flow opening the next group
// (as the sections are numbered); per group the mean flow and the mean,
// least and greatest value of the view's other coordinate.
struct SpreadGroup {
    double Flow = 0;
    double Mean = 0;
    double Min = 0;
    double Max = 0;
    int Count = 0;
};
std::vector<SpreadGroup> SpreadGroups(GraphTab tab, const std::vector<GraphPoint>& points, double offset);

// "Расчетная погрешность": the segments applied to each point's code. In
// the error view it is the error of that flow against the reference flow,
// over the reference flow; in the other views the segments' own
// characteristic, the computed flow taking the place of the reference
// flow. Sorted by x, to be drawn as a line; empty without segments.
std::vector<GraphXY> ComputedCurve(GraphTab tab, const std::vector<GraphPoint>& points, const LineList& lines,
                                   double offset);

// The code and flow range of each segment: from the previous segment's end
// (0 for the first) to its own (the last one is open above: infinite).
struct SegmentRange {
    double CodeFrom = 0;
    double CodeTo = 0;
    double FlowFrom = 0;
    double FlowTo = 0;
};
std::vector<SegmentRange> SegmentRanges(const LineList& lines);
// The index of the segment that the approximation uses for a code (as
// ApplyApproximation picks it), -1 without segments.
int SegmentOf(double code, const LineList& lines);
// Where the upper end of a segment lies on a view's x axis.
double SegmentEndOnX(GraphTab tab, const SegmentRange& range, double offset);

} // namespace StraitNamespace
