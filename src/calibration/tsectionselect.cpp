/*
 * Shows a modal chart of each point's error (dGizm) against its flow (Get) on a logarithmic flow
 * axis. Each section gets its own coloured series, a green ring marks a boundary point and a black
 * cross marks an excluded one. Execute gives the dialog a copy of the caller's list through
 * SetPoints. A press on the chart goes through PointAt to PointClicked, which flips flags on that
 * copy and redraws through Draw; only Draw(true) refits the axes, so a click keeps the current
 * zoom. The copy replaces the caller's list only on OK.
 */
#include "calibration/tsectionselect.h"

#include "controls/buttons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>
#include <map>

using namespace StraitNamespace;

namespace {

// A point is drawn where the logarithmic flow axis can show it.
bool Drawable(const StraitPoint& p)
{
    // A non-positive or non-finite flow has no place on a log axis, and a non-finite error cannot
    // be plotted; such points are skipped both when drawing and when hit-testing.
    return std::isfinite(p.Get) && p.Get > 0 && std::isfinite(p.dGizm);
}

// Neighbouring sections in clearly different colours; the first is red.
const QColor kSectionColors[] = {QColor(220, 0, 0),   QColor(0, 90, 220),  QColor(230, 130, 0),
                                 QColor(140, 0, 180), QColor(0, 150, 150), QColor(120, 80, 40)};

// PointAt accepts a point whose drawn centre lies at most this many pixels from the press.
constexpr double kClickTolerance = 8; // pixels

} // namespace

TSectionSelect::TSectionSelect(QWidget* parent) : QDialog(parent)
{
    setObjectName("SectionSelect");
    setWindowTitle(QString::fromUtf8("Выбор сечений"));
    setModal(true);
    auto* root = new QVBoxLayout(this);

    Chart_ = new QCustomPlot(this);
    Chart_->setObjectName("Chart");
    Chart_->setMinimumSize(500, 320);
    Chart_->setInteractions(QCP::iRangeZoom);
    Chart_->xAxis->setScaleType(QCPAxis::stLogarithmic);
    Chart_->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    Chart_->xAxis->setLabel(QString::fromUtf8("Расход, м^3/ч"));
    Chart_->yAxis->setLabel(QString::fromUtf8("Отклонения, %"));
    // The section axis above the chart: each section's number at its first
    // flow, on the same logarithmic scale as the flow axis.
    Chart_->xAxis2->setVisible(true);
    Chart_->xAxis2->setScaleType(QCPAxis::stLogarithmic);
    Chart_->xAxis2->setTicker(QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText));
    Chart_->xAxis2->setLabel(QString::fromUtf8("Номер сечения"));
    // The upper axis follows every zoom or pan of the flow axis, so its section ticks stay above
    // the flows they label.
    connect(Chart_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), Chart_->xAxis2,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(Chart_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) { ChartPress(event); });
    root->addWidget(Chart_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    AddOkCancel(buttons, this, "ОК");
    root->addLayout(buttons);
    resize(760, 520);

    // With no list yet this draws nothing, and FitAxes sets its fixed default ranges.
    Draw(true);
}

void TSectionSelect::SetPoints(StraitPointList* points)
{
    Points = points;
    // Boundary marks are cleared on every point so they are chosen afresh; exclusion flags are
    // kept as given.
    if (Points)
        for (StraitPoint& p : *Points)
            p.fracturePoint = false;
    Draw(true);
}

bool TSectionSelect::Execute(QWidget* parent, StraitPointList& points)
{
    // The dialog edits a copy, so a cancel or close leaves `points` untouched.
    StraitPointList work = points;
    TSectionSelect window(parent);
    window.SetPoints(&work);
    if (window.exec() != QDialog::Accepted)
        return false;
    points = std::move(work);
    return true;
}

void TSectionSelect::PointClicked(int index, Qt::MouseButton button)
{
    if (Points && index >= 0 && index < static_cast<int>(Points->size())) {
        StraitPoint& clicked = (*Points)[size_t(index)];
        if (button == Qt::LeftButton) {
            // The new state is the opposite of the clicked point's own, written to every point
            // with the same numSection, so a section whose points disagreed becomes uniform. For
            // example, clicking an unmarked point of section 3 marks all of section 3.
            const bool mark = !clicked.fracturePoint;
            const uint8_t section = clicked.numSection;
            for (StraitPoint& p : *Points)
                if (p.numSection == section)
                    p.fracturePoint = mark;
        } else if (button == Qt::RightButton) {
            clicked.offPoint = !clicked.offPoint;
        }
    }
    // Redraws without refitting, even when the index was out of range.
    Draw(false);
}

QPointF TSectionSelect::PointPosition(int index) const
{
    if (!Points || index < 0 || index >= static_cast<int>(Points->size()))
        return {};
    const StraitPoint& p = (*Points)[size_t(index)];
    // These are pixel coordinates of the chart widget, the same space as the mouse event position
    // used in ChartPress.
    return {Chart_->xAxis->coordToPixel(p.Get), Chart_->yAxis->coordToPixel(p.dGizm)};
}

int TSectionSelect::PointAt(const QPointF& position) const
{
    if (!Points)
        return -1;
    int found = -1;
    // Because the search starts at the tolerance, nothing farther than 8 px can win; with `<=`, a
    // later point at an equal distance replaces an earlier one.
    double best = kClickTolerance;
    for (size_t i = 0; i < Points->size(); ++i) {
        if (!Drawable((*Points)[i]))
            continue;
        const QPointF d = PointPosition(static_cast<int>(i)) - position;
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= best) {
            best = distance;
            found = static_cast<int>(i);
        }
    }
    return found;
}

void TSectionSelect::ChartPress(QMouseEvent* event)
{
    const int index = PointAt(event->position());
    if (index >= 0)
        PointClicked(index, event->button());
}

void TSectionSelect::Draw(bool fit)
{
    // Rebuilt in drawing order: rings under the points, crosses over them.
    Chart_->clearGraphs();
    Chart_->clearItems();
    Sections.clear();
    Rings_ = Chart_->addGraph();
    Rings_->setObjectName("Rings");
    Rings_->setLineStyle(QCPGraph::lsNone);
    Rings_->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(QColor(0, 160, 0), 2), Qt::NoBrush, 8));

    std::map<int, QCPGraph*> bySection;
    auto ticker = qSharedPointerCast<QCPAxisTickerText>(Chart_->xAxis2->ticker());
    ticker->clear();
    const StraitPointList empty;
    const StraitPointList& points = Points ? *Points : empty;
    for (const StraitPoint& p : points) {
        if (!Drawable(p))
            continue;
        // A reference into the map: a section's first drawable point creates its graph and later
        // points reuse it, so Sections follows the order in which sections first appear in the
        // list.
        QCPGraph*& series = bySection[p.numSection];
        if (!series) {
            series = Chart_->addGraph();
            series->setObjectName(QString("Section%1").arg(p.numSection));
            const size_t colors = std::size(kSectionColors);
            // Section numbers start the palette at 1. With six colours, section 1 takes index
            // (1+5)%6 = 0 (red) and section 6 takes index 5. Section 7 wraps back to red, and
            // section 0 takes the last colour.
            const QColor color = kSectionColors[(p.numSection + colors - 1) % colors];
            series->setLineStyle(QCPGraph::lsNone);
            series->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, color, 6));
            Sections.push_back(series);
            // The tick sits at the flow of the section's first drawable point in list order.
            ticker->addTick(p.Get, QString::number(p.numSection));
        }
        series->addData(p.Get, p.dGizm);
        // Each point also gets its section number as a text item 5 px above it, in the series
        // colour.
        auto* label = new QCPItemText(Chart_);
        label->position->setCoords(p.Get, p.dGizm);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->setPadding(QMargins(0, 0, 0, 5));
        label->setColor(series->scatterStyle().pen().color());
        label->setText(QString::number(p.numSection));
    }

    Crosses_ = Chart_->addGraph();
    Crosses_->setObjectName("Crosses");
    Crosses_->setLineStyle(QCPGraph::lsNone);
    Crosses_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, QPen(Qt::black, 2), Qt::NoBrush, 7));
    // A point can carry both a ring and a cross.
    for (const StraitPoint& p : points) {
        if (!Drawable(p))
            continue;
        if (p.fracturePoint)
            Rings_->addData(p.Get, p.dGizm);
        if (p.offPoint)
            Crosses_->addData(p.Get, p.dGizm);
    }

    if (fit)
        FitAxes();
    Chart_->replot();
}

void TSectionSelect::FitAxes()
{
    // Both axes fit the points with a margin, so that no point sits on the
    // frame where it is hard to click.
    bool found = false;
    QCPRange flow, error;
    for (QCPGraph* series : Sections) {
        bool ok = false;
        // sdPositive keeps only positive keys, as the logarithmic axis needs.
        const QCPRange keys = series->getKeyRange(ok, QCP::sdPositive);
        bool okValues = false;
        const QCPRange values = series->getValueRange(okValues);
        if (!ok || !okValues)
            continue;
        flow = found ? QCPRange(std::min(flow.lower, keys.lower), std::max(flow.upper, keys.upper)) : keys;
        error = found ? QCPRange(std::min(error.lower, values.lower), std::max(error.upper, values.upper))
                      : values;
        found = true;
    }
    if (found) {
        // For example, errors from -2 to 3 give a spread of 0.5 and a range of -2.5 to 3.5. When
        // all errors are equal the size is 0, so a fixed 0.5 keeps the range from being empty.
        const double spread = error.size() > 0 ? error.size() * 0.1 : 0.5;
        // Dividing and multiplying by 1.25 gives equal room at both ends on a log scale: flows 1
        // to 100 show as 0.8 to 125.
        Chart_->xAxis->setRange(flow.lower / 1.25, flow.upper * 1.25);
        Chart_->yAxis->setRange(error.lower - spread, error.upper + spread);
    } else {
        // Without any drawable point the axes take fixed ranges, with the lower flow kept positive
        // for the log scale.
        Chart_->xAxis->setRange(0.1, 100);
        Chart_->yAxis->setRange(-1, 1);
    }
}
