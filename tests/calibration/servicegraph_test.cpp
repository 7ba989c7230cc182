// The error graph window: the packet list commands decide which packets
// are drawn, each view draws the core's series, and the options add their
// parts to the chart.

#include "calibration/servicegraph.h"
#include "tests/support/qtapp.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace StraitNamespace;

namespace {

// Copies the graph's points in their stored order, for comparison with the expected series below
// after those are sorted by X.
std::vector<GraphXY> SeriesData(const QCPGraph* graph)
{
    std::vector<GraphXY> data;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        data.push_back({it->key, it->value});
    return data;
}

class ServiceGraphTest : public ::testing::Test, private TQtApp {
protected:
    ServiceGraphTest()
    {
        GraphData data;
        // Flow 0.01·(code − 100) with small errors; packet A also holds a
        // run at zero flow.
        data.Packets = {{"A", {{600, 5.02, 0.4}, {1100, 10, 0}, {2100, 20.1, 0.5}, {100, 0, 100}}},
                        {"B", {{620, 5.2, -0.2}, {1150, 10.5, 0.1}}},
                        {"C", {{3100, 30, 0.3}}}};
        // Both segments give 0.01·code − 1; the first reaches up to code 1100 and the second up to
        // 4000.
        data.Lines = {{0.01, -1, 1100}, {0.01, -1, 4000}};
        window.SetData(data);
        window.resize(900, 600);
        // Kept so that expected series can be recomputed from the same input by the core's own
        // functions.
        this->data = data;
    }
    void Click(const char* name) { window.findChild<QPushButton*>(name)->click(); }
    void Check(const char* name, bool on) { window.findChild<QCheckBox*>(name)->setChecked(on); }
    // Counts the graphs with the given name; a packet split into coloured segments gives one such
    // graph per segment.
    int GraphsNamed(const char* name)
    {
        int count = 0;
        for (int i = 0; i < window.Chart()->graphCount(); ++i)
            count += window.Chart()->graph(i)->name() == name;
        return count;
    }

    GraphData data;
    TServiceGraph window;
};

} // namespace

TEST_F(ServiceGraphTest, PacketListCommandsChooseTheDrawnPackets)
{
    using Drawn = std::vector<int>;
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("График"));
    // Every packet is drawn on opening, listed by its index.
    EXPECT_EQ(window.DrawnPackets(), (Drawn{0, 1, 2}));
    Click("ClearAll");
    EXPECT_EQ(window.DrawnPackets(), Drawn{});
    // With nothing checked, the chart holds no graph at all.
    EXPECT_EQ(window.Chart()->graphCount(), 0);
    Click("Invert");
    EXPECT_EQ(window.DrawnPackets(), (Drawn{0, 1, 2}));
    // Unchecking a list item redraws at once, without any button.
    window.findChild<QListWidget*>("PacketList")->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(window.DrawnPackets(), (Drawn{0, 2}));
    // Invert flips every check, which leaves only packet B, drawn under its own name.
    Click("Invert");
    EXPECT_EQ(window.DrawnPackets(), Drawn{1});
    EXPECT_EQ(GraphsNamed("B"), 1);
    EXPECT_EQ(GraphsNamed("A"), 0);
    Click("SelectAll");
    EXPECT_EQ(window.DrawnPackets(), (Drawn{0, 1, 2}));
}

TEST_F(ServiceGraphTest, EachViewDrawsTheCoreSeries)
{
    Check("ZeroOffset", true);
    // With the option on, the window's offset equals the core's ZeroOffset over the same data.
    EXPECT_NEAR(window.DataZeroOffset(), ZeroOffset(data), 1e-12);
    for (int tab = 0; tab < GraphTabCount; ++tab) {
        SCOPED_TRACE(tab);
        window.SetTab(static_cast<GraphTab>(tab));
        for (int packet = 0; packet < 3; ++packet) {
            std::vector<GraphXY> expected = TabSeries(
                static_cast<GraphTab>(tab), data.Packets[size_t(packet)].Points, window.DataZeroOffset());
            // The graph keeps its points sorted by key, so the expected series is sorted by X
            // before the comparison.
            std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.X < b.X; });
            EXPECT_EQ(SeriesData(window.PacketSeries(packet)), expected) << packet;
        }
    }
    EXPECT_EQ(window.Chart()->xAxis->label(), QString::fromUtf8("Расход, м^3/ч"));
    Check("AxisTitles", false);
    // Turning the titles off empties the axis labels.
    EXPECT_EQ(window.Chart()->xAxis->label(), QString());
}

TEST_F(ServiceGraphTest, OptionsAddTheirPartsToTheChart)
{
    window.SetTab(gtDirectA);
    Check("LogScale", true);
    EXPECT_EQ(window.Chart()->xAxis->scaleType(), QCPAxis::stLogarithmic);
    // Packet A's run at zero flow cannot lie on the logarithmic axis, so three of its four points
    // remain.
    EXPECT_EQ(window.PacketSeries(0)->dataCount(), 3); // the zero flow is left out

    Check("Spread", true);
    ASSERT_NE(window.SpreadSeries(), nullptr);
    EXPECT_EQ(window.SpreadSeries()->dataCount(), 4); // about 5, 10, 20 and 30

    Check("ComputedError", true);
    ASSERT_NE(window.ComputedSeries(), nullptr);
    EXPECT_EQ(window.ComputedSeries()->dataCount(), 6);

    Check("ColorSegments", true);
    EXPECT_EQ(GraphsNamed("A"), 2); // codes 600 and 1100 in the first segment, 2100 in the second

    EXPECT_EQ(window.Chart()->itemCount(), 0);
    Check("ShowSegments", true);
    EXPECT_EQ(window.Chart()->itemCount(), 2); // one boundary: its line and label
    Check("ShowValues", true);
    // The six extra items match the number of points drawn in this view: three of A, two of B and
    // one of C.
    EXPECT_EQ(window.Chart()->itemCount(), 2 + 6);

    window.SetTab(gtDirectB);
    // With LogScale still checked, view B makes the value axis logarithmic and keeps the flow axis
    // linear.
    EXPECT_EQ(window.Chart()->yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(window.Chart()->xAxis->scaleType(), QCPAxis::stLinear);
}
