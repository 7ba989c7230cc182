#pragma once
// TServiceGraph: "График", the error graphs of the workbench's packets. One
// chart shows the view of the chosen tab (straitgraph.h gives the views and
// their arithmetic) for the packets checked in the list, each packet in a
// colour of its own, with the options an engineer switches while judging
// an approximation: point size, logarithmic flow axis, point values, axis
// titles, the spread of each flow, the curve the current segments compute,
// the zero offset and the segments' ranges.

#include "calibration/straitgraph.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QCPGraph;
class QCustomPlot;
class QListWidget;
class QSpinBox;
class QTabBar;

class TServiceGraph : public QDialog {
    Q_OBJECT
public:
    explicit TServiceGraph(QWidget* parent = nullptr);

    // Takes the data, lists its packets (all checked) and draws.
    void SetData(const StraitNamespace::GraphData& data);
    // Shows the window modally on the data.
    static void Execute(QWidget* parent, const StraitNamespace::GraphData& data);

    // "Выделить все", "Очистить все", "Инвертировать" of the packet list.
    void SelectAllClick();
    void ClearAllClick();
    void InvertClick();
    void PrintClick();

    // The chosen view.
    StraitNamespace::GraphTab Tab() const;
    void SetTab(StraitNamespace::GraphTab tab);
    // The packets drawn (indices into the data), in list order.
    std::vector<int> DrawnPackets() const;
    // The zero offset of the data (subtracted while "Смещение нуля" is on).
    double DataZeroOffset() const { return Offset; }

    QCustomPlot* Chart() const { return Chart_; }
    // The point series of a packet (the first one when the points are
    // coloured by segment); null when it is not drawn.
    QCPGraph* PacketSeries(int packet) const;
    QCPGraph* ComputedSeries() const { return Computed; }
    QCPGraph* SpreadSeries() const { return Spread; }

    // Redraws the chart from the data and the options.
    void Draw();

private:
    QCheckBox* Option(const char* name, const char* caption, bool checked);
    void SetAllChecks(int mode);
    void FitAxes(bool logFlow);

    StraitNamespace::GraphData Data;
    double Offset = 0;
    std::vector<QCPGraph*> PacketGraphs; // per packet, null when not drawn
    QCPGraph* Computed = nullptr;
    QCPGraph* Spread = nullptr;

    QTabBar* GraphTabs;
    QCustomPlot* Chart_;
    QSpinBox* PointSize;
    QCheckBox *LogScale, *ShowValues, *AxisTitles, *SpreadBox, *ComputedError, *ZeroOffsetBox, *ShowSegments,
        *ColorSegments;
    QListWidget* PacketList;
};
