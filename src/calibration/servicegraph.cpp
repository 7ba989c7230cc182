/*
 * Draws the packets of a `GraphData` on a QCustomPlot chart and redraws from scratch on every
 * change of tab, point size, packet check or option box. `SetData` copies the data, computes the
 * zero offset once and fills the packet list; `Draw` then clears all plottables and items and
 * rebuilds the point series, spread bars, computed curve, axis ranges, segment marks and axis
 * titles in that order. The series pointers in `PacketGraphs`, `Computed` and `Spread` are valid
 * only until the next `Draw`, which deletes the graphs they point to.
 */
#include "calibration/servicegraph.h"

#include "controls/buttons.h"
#include "observation/chartprint.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace StraitNamespace;

namespace {

// Packet colours by packet index, reused cyclically through `Cycle`; the packet list text uses the
// same colour as the packet's points.
const QColor kPacketColors[] = {QColor(220, 0, 0),   QColor(0, 90, 220),  QColor(0, 150, 0),
                                QColor(230, 130, 0), QColor(140, 0, 180), QColor(0, 150, 150),
                                QColor(120, 80, 40), QColor(90, 90, 90)};
// Segment colours by segment index, used for points and boundary lines when "Раскрашивать участки"
// is on.
const QColor kSegmentColors[] = {QColor(0, 110, 230), QColor(230, 40, 40), QColor(0, 160, 60),
                                 QColor(240, 140, 0), QColor(150, 0, 190)};
// With the points coloured by segment, the packets differ by their marks.
const QCPScatterStyle::ScatterShape kPacketShapes[] = {
    QCPScatterStyle::ssDisc,        QCPScatterStyle::ssSquare, QCPScatterStyle::ssTriangle,
    QCPScatterStyle::ssDiamond,     QCPScatterStyle::ssCircle, QCPScatterStyle::ssTriangleInverted,
    QCPScatterStyle::ssCrossSquare, QCPScatterStyle::ssStar};

// Wraps the index into the array, e.g. index 9 in the eight packet colours gives entry 1.
template <class T, size_t N> const T& Cycle(const T (&list)[N], size_t index)
{
    return list[index % N];
}

// Changes the axis only when the scale type differs, so a redraw with an unchanged option keeps
// the axis's current ticker object.
void SetScale(QCPAxis* axis, bool logarithmic)
{
    if (logarithmic == (axis->scaleType() == QCPAxis::stLogarithmic))
        return;
    axis->setScaleType(logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    // A logarithmic axis needs a log ticker, and a linear one gets a plain ticker back.
    axis->setTicker(logarithmic ? QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog)
                                : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

// A range with a margin; a logarithmic one by a factor, a single value
// around itself.
QCPRange Widened(const QCPRange& range, bool logarithmic)
{
    // Example: a logarithmic range 1 to 100 becomes 0.8 to 125, which stays positive for any
    // positive range.
    if (logarithmic)
        return {range.lower / 1.25, range.upper * 1.25};
    // Linear margin is 5% of the span, e.g. 2..10 gives 1.6..10.4; a zero-width range 3..3 takes
    // max(0.15, 0.5) = 0.5 and becomes 2.5..3.5.
    const double margin =
        range.size() > 0 ? range.size() * 0.05 : std::max(std::fabs(range.lower) * 0.05, 0.5);
    return {range.lower - margin, range.upper + margin};
}

} // namespace

// Builds the tab bar and chart on the left and the option boxes, packet list and buttons on the
// right; every control that affects the picture is connected to `Draw`.
TServiceGraph::TServiceGraph(QWidget* parent) : QDialog(parent)
{
    setObjectName("ServiceGraph");
    setWindowTitle(QString::fromUtf8("График"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setModal(true);
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    GraphTabs = new QTabBar(this);
    GraphTabs->setObjectName("GraphTabs");
    GraphTabs->setExpanding(false);
    // Tab order follows `GraphTabTexts`, so a tab index is taken as a `GraphTab` value by `Tab`
    // and `SetTab`.
    for (const char* text : GraphTabTexts)
        GraphTabs->addTab(QString::fromUtf8(text));
    left->addWidget(GraphTabs);
    Chart_ = new QCustomPlot(this);
    Chart_->setObjectName("Chart");
    Chart_->setMinimumSize(520, 360);
    // Drag and wheel zoom change the view only until the next `Draw`, which refits the axes.
    Chart_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    Chart_->legend->setVisible(true);
    Chart_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    left->addWidget(Chart_, 1);
    root->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* options = new QGroupBox(this);
    options->setObjectName("OptionsGroup");
    auto* ol = new QVBoxLayout(options);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QString::fromUtf8("Размер точек"), options));
    PointSize = new QSpinBox(options);
    PointSize->setObjectName("PointSize");
    PointSize->setRange(2, 20);
    PointSize->setValue(6);
    sizeRow->addWidget(PointSize);
    sizeRow->addStretch(1);
    ol->addLayout(sizeRow);
    // `Option` parents each box to the dialog and connects it; the loop below moves them into the
    // options group.
    LogScale = Option("LogScale", "Логарифмическая шкала", false);
    ShowValues = Option("ShowValues", "Показывать значения", false);
    AxisTitles = Option("AxisTitles", "Название осей", true);
    SpreadBox = Option("Spread", "Разброс значений", false);
    ComputedError = Option("ComputedError", "Расчетная погрешность", false);
    ZeroOffsetBox = Option("ZeroOffset", "Смещение нуля", false);
    ShowSegments = Option("ShowSegments", "Отображать участки", false);
    ColorSegments = Option("ColorSegments", "Раскрашивать участки", false);
    for (QCheckBox* box : {LogScale, ShowValues, AxisTitles, SpreadBox, ComputedError, ZeroOffsetBox,
                           ShowSegments, ColorSegments}) {
        box->setParent(options);
        ol->addWidget(box);
    }
    right->addWidget(options);

    auto* packets = new QGroupBox(this);
    packets->setObjectName("PacketsGroup");
    auto* pl = new QVBoxLayout(packets);
    PacketList = new QListWidget(packets);
    PacketList->setObjectName("PacketList");
    pl->addWidget(PacketList, 1);
    QPushButton* all = NewButton("SelectAll", "Выделить все", packets);
    QPushButton* none = NewButton("ClearAll", "Очистить все", packets);
    QPushButton* invert = NewButton("Invert", "Инвертировать", packets);
    for (QPushButton* button : {all, none, invert})
        pl->addWidget(button);
    right->addWidget(packets, 1);

    auto* bottom = new QHBoxLayout;
    QPushButton* print = NewButton("PrintButton", "Печать", this);
    QPushButton* close = NewButton("CloseButton", "Закрыть", this);
    bottom->addWidget(print);
    bottom->addWidget(close);
    right->addLayout(bottom);
    root->addLayout(right);
    resize(1100, 660);

    connect(GraphTabs, &QTabBar::currentChanged, this, [this] { Draw(); });
    connect(PointSize, qOverload<int>(&QSpinBox::valueChanged), this, [this] { Draw(); });
    connect(PacketList, &QListWidget::itemChanged, this, [this] { Draw(); });
    connect(all, &QPushButton::clicked, this, [this] { SelectAllClick(); });
    connect(none, &QPushButton::clicked, this, [this] { ClearAllClick(); });
    connect(invert, &QPushButton::clicked, this, [this] { InvertClick(); });
    connect(print, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Draws once on empty data so the chart starts with the default axis ranges from `FitAxes`.
    Draw();
}

// Creates a checked or unchecked box whose toggling redraws the chart.
QCheckBox* TServiceGraph::Option(const char* name, const char* caption, bool checked)
{
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setObjectName(name);
    box->setChecked(checked);
    connect(box, &QCheckBox::toggled, this, [this] { Draw(); });
    return box;
}

// Replaces the data and the packet list; list row i stays bound to `Data.Packets[i]`, which `Draw`
// relies on when it reads check states by index.
void TServiceGraph::SetData(const GraphData& data)
{
    Data = data;
    // The offset is computed once here; `Draw` subtracts it only while "Смещение нуля" is checked.
    Offset = ZeroOffset(Data);
    {
        // Blocks `itemChanged` while items are added and checked, so the list is built without one
        // redraw per item; the single `Draw` below follows.
        const QSignalBlocker blocker(PacketList);
        PacketList->clear();
        for (size_t i = 0; i < Data.Packets.size(); ++i) {
            auto* item = new QListWidgetItem(QString::fromStdString(Data.Packets[i].Name), PacketList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            item->setForeground(Cycle(kPacketColors, i));
        }
    }
    Draw();
}

// The window lives on the stack for the modal run only; nothing of it outlives the call.
void TServiceGraph::Execute(QWidget* parent, const GraphData& data)
{
    TServiceGraph window(parent);
    window.SetData(data);
    window.exec();
}

// `mode` 0 checks all packets, 1 clears all, any other value inverts each check; signals are
// blocked so the whole change costs one redraw.
void TServiceGraph::SetAllChecks(int mode)
{
    {
        const QSignalBlocker blocker(PacketList);
        for (int i = 0; i < PacketList->count(); ++i) {
            QListWidgetItem* item = PacketList->item(i);
            const bool checked = mode == 0 ? true : mode == 1 ? false : item->checkState() != Qt::Checked;
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    Draw();
}

void TServiceGraph::SelectAllClick()
{
    SetAllChecks(0);
}

void TServiceGraph::ClearAllClick()
{
    SetAllChecks(1);
}

void TServiceGraph::InvertClick()
{
    SetAllChecks(2);
}

void TServiceGraph::PrintClick()
{
    PreviewChart(Chart_, this);
}

GraphTab TServiceGraph::Tab() const
{
    // Clamps the tab index into the `GraphTab` range, so an index of -1 from an empty tab bar
    // still gives the first view.
    return static_cast<GraphTab>(std::clamp(GraphTabs->currentIndex(), 0, GraphTabCount - 1));
}

void TServiceGraph::SetTab(GraphTab tab)
{
    GraphTabs->setCurrentIndex(tab);
}

// Drawn means the packet got at least one series in the last `Draw`; a checked packet whose points
// were all filtered out is not listed.
std::vector<int> TServiceGraph::DrawnPackets() const
{
    std::vector<int> drawn;
    for (size_t i = 0; i < PacketGraphs.size(); ++i)
        if (PacketGraphs[i])
            drawn.push_back(static_cast<int>(i));
    return drawn;
}

// Out-of-range indices give null instead of failing.
QCPGraph* TServiceGraph::PacketSeries(int packet) const
{
    return packet >= 0 && packet < static_cast<int>(PacketGraphs.size()) ? PacketGraphs[size_t(packet)]
                                                                         : nullptr;
}

void TServiceGraph::Draw()
{
    // Clearing deletes every graph and item from the previous draw, which is why the stored series
    // pointers are reset right after.
    Chart_->clearPlottables();
    Chart_->clearItems();
    PacketGraphs.assign(Data.Packets.size(), nullptr);
    Computed = Spread = nullptr;

    const GraphTab tab = Tab();
    const double offset = ZeroOffsetBox->isChecked() ? Offset : 0;
    // The view decides which axis carries flow; only that axis becomes logarithmic under
    // "Логарифмическая шкала", the other stays linear.
    const bool flowOnX = FlowOnX(tab);
    const bool logFlow = LogScale->isChecked();
    SetScale(Chart_->xAxis, logFlow && flowOnX);
    SetScale(Chart_->yAxis, logFlow && !flowOnX);
    // A logarithmic flow axis shows positive flows only.
    const auto shows = [&](const GraphXY& xy) { return !logFlow || (flowOnX ? xy.X : xy.Y) > 0; };
    // Colouring by segment needs segment lines; without them every point falls in segment 0 and
    // packets keep their own colours.
    const bool bySegment = ColorSegments->isChecked() && !Data.Lines.empty();
    const int size = PointSize->value();

    // Points actually drawn, in packet then point order; the spread bars and the computed curve
    // are built from these only, so unchecked packets and filtered points do not contribute.
    std::vector<GraphPoint> shown;
    for (size_t i = 0; i < Data.Packets.size(); ++i) {
        // A missing list item (list shorter than the data) counts as unchecked.
        const QListWidgetItem* item = PacketList->item(static_cast<int>(i));
        if (!item || item->checkState() != Qt::Checked)
            continue;
        const GraphPacket& packet = Data.Packets[i];
        std::map<int, QCPGraph*> series;
        for (const GraphPoint& p : packet.Points) {
            GraphXY xy;
            if (!TabPoint(tab, p, offset, xy) || !shows(xy))
                continue;
            // Each packet gets one series per segment its points fall in, created on first use
            // through the map.
            const int segment = bySegment ? SegmentOf(p.Eaprox, Data.Lines) : 0;
            QCPGraph*& graph = series[segment];
            if (!graph) {
                graph = Chart_->addGraph();
                graph->setName(QString::fromStdString(packet.Name));
                graph->setLineStyle(QCPGraph::lsNone);
                const QColor color =
                    bySegment ? Cycle(kSegmentColors, size_t(segment)) : Cycle(kPacketColors, i);
                graph->setScatterStyle(QCPScatterStyle(
                    bySegment ? Cycle(kPacketShapes, i) : QCPScatterStyle::ssDisc, color, color, size));
                // Only the first series of a packet is recorded and kept in the legend, so each
                // packet shows one legend entry however many segments it spans.
                if (PacketGraphs[i])
                    graph->removeFromLegend();
                else
                    PacketGraphs[i] = graph;
            }
            graph->addData(xy.X, xy.Y);
            if (ShowValues->isChecked()) {
                auto* label = new QCPItemText(Chart_);
                label->position->setCoords(xy.X, xy.Y);
                label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
                label->setPadding(QMargins(3, 0, 0, 2));
                // Labels show the Y value to four significant digits, e.g. 12.3456 becomes
                // "12.35".
                label->setText(QString::number(xy.Y, 'g', 4));
            }
            shown.push_back(p);
        }
    }

    if (SpreadBox->isChecked()) {
        struct Bar {
            double Key, Value, Minus, Plus;
        };
        std::vector<Bar> bars;
        for (const SpreadGroup& g : SpreadGroups(tab, shown, offset)) {
            // Groups with non-positive or NaN flow are dropped on a logarithmic flow axis,
            // matching the filter on the points.
            if (logFlow && !(g.Flow > 0))
                continue;
            // Minus and Plus are distances from the mean, e.g. min 1.2, mean 1.5, max 1.9 gives
            // 0.3 below and 0.4 above.
            const Bar bar{flowOnX ? g.Flow : g.Mean, flowOnX ? g.Mean : g.Flow, g.Mean - g.Min,
                          g.Max - g.Mean};
            bars.push_back(bar);
        }
        // The bars pair with the series' points in key order.
        std::sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.Key < b.Key; });
        Spread = Chart_->addGraph();
        Spread->setName(QString::fromUtf8("Разброс значений"));
        Spread->setLineStyle(QCPGraph::lsNone);
        Spread->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssPlus, QPen(Qt::black, 1.5), Qt::NoBrush, 10));
        auto* errors = new QCPErrorBars(Chart_->xAxis, Chart_->yAxis);
        errors->removeFromLegend();
        // The bars run along the value axis: vertical when flow is on X, horizontal when the
        // values are on X.
        errors->setErrorType(flowOnX ? QCPErrorBars::etValueError : QCPErrorBars::etKeyError);
        errors->setPen(QPen(Qt::black, 1.5));
        errors->setWhiskerWidth(8);
        // The error bars take their positions from the `Spread` graph's data by index.
        errors->setDataPlottable(Spread);
        QVector<double> minus, plus;
        for (const Bar& bar : bars) {
            Spread->addData(bar.Key, bar.Value);
            minus.push_back(bar.Minus);
            plus.push_back(bar.Plus);
        }
        errors->setData(minus, plus);
    }

    // The computed curve needs segment lines; its points on a non-positive flow are filtered like
    // the measured ones.
    if (ComputedError->isChecked() && !Data.Lines.empty()) {
        Computed = Chart_->addGraph();
        Computed->setName(
            QString::fromUtf8(tab == gtError ? "Расчетная погрешность" : "Расчетная характеристика"));
        Computed->setPen(QPen(Qt::black, 1.5));
        Computed->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        for (const GraphXY& xy : ComputedCurve(tab, shown, Data.Lines, offset))
            if (shows(xy))
                Computed->addData(xy.X, xy.Y);
    }

    // The axes are fitted from the plottables just added; an empty chart gets fixed default ranges
    // inside.
    FitAxes(logFlow);

    if (ShowSegments->isChecked()) {
        const std::vector<SegmentRange> ranges = SegmentRanges(Data.Lines);
        // N segment ranges give N - 1 boundaries; boundary k is labelled "k+1 | k+2", e.g. the
        // first is "1 | 2".
        for (size_t k = 0; k + 1 < ranges.size(); ++k) {
            const double x = SegmentEndOnX(tab, ranges[k], offset);
            // Boundaries that are not finite, or not positive on a logarithmic X axis, are
            // skipped.
            if (!std::isfinite(x) || (logFlow && flowOnX && !(x > 0)))
                continue;
            const QColor color = bySegment ? Cycle(kSegmentColors, k) : QColor(100, 100, 100);
            auto* line = new QCPItemStraightLine(Chart_);
            // Two points at the same X make a vertical line spanning the whole plot.
            line->point1->setCoords(x, 0);
            line->point2->setCoords(x, 1);
            line->setPen(QPen(color, 1, Qt::DashLine));
            auto* label = new QCPItemText(Chart_);
            // X follows the plot coordinates while Y is a ratio of the axis rect, so the label
            // stays at the top edge however the value axis is scaled or dragged.
            label->position->setTypeX(QCPItemPosition::ptPlotCoords);
            label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            label->position->setCoords(x, 0);
            label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setBrush(Qt::white);
            label->setColor(color);
            label->setText(QString("%1 | %2").arg(k + 1).arg(k + 2));
        }
    }

    const GraphAxisTitles titles = StraitNamespace::AxisTitles(tab);
    const bool named = AxisTitles->isChecked();
    Chart_->xAxis->setLabel(named ? QString::fromUtf8(titles.X) : QString());
    Chart_->yAxis->setLabel(named ? QString::fromUtf8(titles.Y) : QString());
    Chart_->replot();
}

// Fits both axes to all graphs with data, then widens them by `Widened`; with no data it sets
// 0..1, or 0.1..100 on a logarithmic axis, so an empty or log axis never gets a zero-width or
// non-positive range.
void TServiceGraph::FitAxes(bool logFlow)
{
    const bool flowOnX = FlowOnX(Tab());
    bool any = false;
    // Only `QCPGraph` plottables count; the error bars are not graphs and never decide whether
    // data exists.
    for (int i = 0; i < Chart_->plottableCount(); ++i)
        if (auto* graph = qobject_cast<QCPGraph*>(Chart_->plottable(i)); graph && !graph->data()->isEmpty())
            any = true;
    if (!any) {
        Chart_->xAxis->setRange(logFlow && flowOnX ? QCPRange(0.1, 100) : QCPRange(0, 1));
        Chart_->yAxis->setRange(logFlow && !flowOnX ? QCPRange(0.1, 100) : QCPRange(0, 1));
        return;
    }
    Chart_->rescaleAxes();
    Chart_->xAxis->setRange(Widened(Chart_->xAxis->range(), logFlow && flowOnX));
    Chart_->yAxis->setRange(Widened(Chart_->yAxis->range(), logFlow && !flowOnX));
}
