#pragma once
// TSectionSelect: "Выбор сечений", the step of "Границы" in which the
// engineer looks at the error of every point against its flow and marks
// where the approximation segments break (a left click marks or unmarks a
// whole section) and which points are left out (a right click). It
// changes only the boundary and exclusion flags of the list it is given.

#include "calibration/straitcore.h"

#include <QDialog>

#include <vector>

class QCPGraph;
class QCustomPlot;
class QMouseEvent;

class TSectionSelect : public QDialog {
    Q_OBJECT
public:
    explicit TSectionSelect(QWidget* parent = nullptr);

    // Takes the list (kept and changed in place), removes every boundary
    // mark from it and draws it.
    void SetPoints(StraitNamespace::StraitPointList* points);

    // Shows the window modally on the list; the flags chosen are stored
    // into `points` only when the window is accepted.
    static bool Execute(QWidget* parent, StraitNamespace::StraitPointList& points);

    // A click on the point of list index `index`: the left button marks or
    // unmarks its whole section, the right one toggles its exclusion; any
    // button redraws.
    void PointClicked(int index, Qt::MouseButton button);
    // The list index of the drawn point nearest to a chart position within
    // a few pixels, -1 when there is none.
    int PointAt(const QPointF& position) const;
    // Where the point of a list index is drawn on the chart, in chart pixels.
    QPointF PointPosition(int index) const;

    QCustomPlot* Chart() const { return Chart_; }
    QCPGraph* Rings() const { return Rings_; }
    QCPGraph* Crosses() const { return Crosses_; }
    // One point series per section, in section order.
    const std::vector<QCPGraph*>& SectionSeries() const { return Sections; }

private:
    // Redraws the list; `fit` also fits both axes to the points (a click
    // keeps the zoom the engineer chose).
    void Draw(bool fit);
    void FitAxes();
    void ChartPress(QMouseEvent* event);

    StraitNamespace::StraitPointList* Points = nullptr;
    QCustomPlot* Chart_;
    QCPGraph* Rings_;
    QCPGraph* Crosses_;
    std::vector<QCPGraph*> Sections;
};
