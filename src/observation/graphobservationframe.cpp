/*
 * Drives the live observation page, where seven chart series are fed by samples the device stream
 * collects. Each series has a source box naming its quantity and a check box that shows or hides
 * it. InitPage refills the source boxes and restores their choices, the check boxes and the poll
 * interval from the registry with signals blocked; user changes write them back through
 * WriteRegistry. TakeData pulls samples from the device, and AddSamples appends one point per
 * series at the running Position key while keeping per-series value ranges, so UpdateChart can fit
 * automatic axes without scanning. Zoom, wheel and fit commands clear BottomAuto_ or LeftAuto_,
 * which only AllDataClick and a confirmed ClearClick set back. Delete, analysis and auto-fit work
 * on point indices taken from the visible key range of series 1.
 */
#include "observation/graphobservationframe.h"

#include "controls/buttons.h"
#include "controls/filedialogs.h"
#include "controls/questions.h"
#include "device/zt_strings.h"
#include "observation/chartprint.h"
#include "observation/readingsfile.h"
#include "util/fileutil.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

using namespace ZT_namespace;

// Registry key holding the values DataIndex_n, DataEnable_n and GraphObservationInterval.
const char* const kGraphObservationSetupKey = "\\Software\\Selvar\\RAZevedavureva\\GraphObservationSetup";

namespace {

// Pen colour of each series: series n takes entry n - 1.
const QColor kSeriesColors[TObservationFrame::kChanels] = {
    Qt::black, Qt::red, QColor(128, 0, 0), QColor(255, 128, 0), QColor(166, 202, 240), QColor(255, 128, 0),
    QColor(166, 202, 240)};

QString Utf(const std::string& text)
{
    return QString::fromStdString(text);
}

// Per-channel registry value name: Numbered("DataIndex", 3) gives "DataIndex_3".
std::string Numbered(const char* name, int n)
{
    return std::string(name) + "_" + std::to_string(n);
}

// Returns the value of the index-th point counted from the series start, or 0 when the series has
// no such point. A series shorter than series 1 still fills a whole row of a saved file this way.
double ValueAt(const QCPGraph* series, int32_t index)
{
    const auto data = series->data();
    return index >= 0 && index < data->size() ? (data->constBegin() + index)->value : 0.0;
}

} // namespace

// Places the tabs and the command box on the left, the chart in the middle with the stretch, and
// the file buttons, interval slider and rate display at the bottom.
TObservationFrame::TObservationFrame(QWidget* parent) : TDevicePageFrame(parent)
{
    setObjectName("GraphObservation");

    auto* root = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    root->addLayout(middle, 1);

    // The left panel: sources, series and the chart commands.
    auto* left = new QVBoxLayout;
    middle->addLayout(left);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("GraphPageControl");
    auto* sourceTab = new QWidget;
    sourceTab->setObjectName("SourceTabSheet");
    auto* sourceGrid = new QGridLayout(sourceTab);
    auto* graphTab = new QWidget;
    graphTab->setObjectName("GraphTabSheet");
    auto* graphLayout = new QVBoxLayout(graphTab);
    for (int n = 1; n <= kChanels; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        // Box n is bound to the device field ObservationChanel(n); up to 33 entries show without
        // scrolling.
        ComboBox[i] = BindList(("ComboBox" + std::to_string(n)).c_str(), ZT_Fields::ObservationChanel(n));
        ComboBox[i]->setMaxVisibleItems(33);
        ComboBox[i]->setMinimumContentsLength(14);
        sourceGrid->addWidget(new QLabel(QString::number(n)), n - 1, 0);
        sourceGrid->addWidget(ComboBox[i], n - 1, 1);
        // QComboBox::activated is emitted only on a user choice, not on setCurrentIndex. Restoring
        // indices in code therefore does not reach SourceChange and the registry.
        connect(ComboBox[i], &QComboBox::activated, this, [this, i] { SourceChange(ComboBox[i]); });

        CheckBox[i] = new QCheckBox(graphTab);
        CheckBox[i]->setObjectName(QString("CheckBox%1").arg(n));
        graphLayout->addWidget(CheckBox[i]);
        // QCheckBox::clicked is not emitted by setChecked, so states set in InitPage, SourceChange
        // or LoadReadings do not reach CheckBoxClick.
        connect(CheckBox[i], &QCheckBox::clicked, this, [this, i] { CheckBoxClick(CheckBox[i]); });
    }
    SetGraphSetup = NewButton("SetGraphSetup", "Задать", sourceTab);
    GetGraphSetup = NewButton("GetGraphSetup", "Считать", sourceTab);
    auto* setupButtons = new QHBoxLayout;
    setupButtons->addWidget(SetGraphSetup);
    setupButtons->addWidget(GetGraphSetup);
    // The setup buttons take the row after the last channel, and the row after that takes the
    // spare height.
    sourceGrid->addLayout(setupButtons, kChanels, 0, 1, 2);
    sourceGrid->setRowStretch(kChanels + 1, 1);
    graphLayout->addStretch(1);
    tabs->addTab(sourceTab, QString::fromUtf8("Источник"));
    tabs->addTab(graphTab, QString::fromUtf8("График"));
    left->addWidget(tabs);
    connect(SetGraphSetup, &QPushButton::clicked, this, [this] { SetGraphSetupClick(SetGraphSetup); });
    connect(GetGraphSetup, &QPushButton::clicked, this, [this] { GetGraphSetupClick(GetGraphSetup); });

    auto* commands = new QGroupBox(this);
    commands->setObjectName("ChartCommands");
    auto* commandGrid = new QGridLayout(commands);
    // One command button: its object name, caption and the member function called on click.
    struct Command {
        const char* name;
        const char* caption;
        void (TObservationFrame::*handler)();
    };
    const Command list[] = {
        {"ClearButton", "Очистить", &TObservationFrame::ClearClick},
        {"DeleteButton", "Удалить", &TObservationFrame::DeleteClick},
        {"ZoomOutButton", "Отдалить", &TObservationFrame::ZoomOutClick},
        {"ZoomInButton", "Приблизить", &TObservationFrame::ZoomInClick},
        {"ProlongButton", "Продлить", &TObservationFrame::ProlongClick},
        {"AllDataButton", "Все данные", &TObservationFrame::AllDataClick},
        {"AutoButton", "Авто", &TObservationFrame::AutoClick},
    };
    int row = 0;
    for (const Command& c : list) {
        QPushButton* button = NewButton(c.name, c.caption, commands);
        // Two buttons per row: the seven commands fill rows 0 to 2 and column 0 of row 3.
        commandGrid->addWidget(button, row / 2, row % 2);
        connect(button, &QPushButton::clicked, this, [this, h = c.handler] { (this->*h)(); });
        ++row;
    }
    Scrolling = new QCheckBox(QString::fromUtf8("Скроллинг"), commands);
    Scrolling->setObjectName("Scrolling");
    Tracking = new QCheckBox(QString::fromUtf8("Отслеживание"), commands);
    Tracking->setObjectName("Tracking");
    // After the loop row is 7, so (row + 1) / 2 = 4. Scrolling goes on row 4 and Tracking on row
    // 5, each spanning both columns below the half-filled row 3.
    commandGrid->addWidget(Scrolling, (row + 1) / 2, 0, 1, 2);
    commandGrid->addWidget(Tracking, (row + 1) / 2 + 1, 0, 1, 2);
    left->addWidget(commands);
    left->addStretch(1);

    // The chart: fast lines without marks, no legend or title.
    Chart1 = new QCustomPlot(this);
    Chart1->setObjectName("Chart1");
    Chart1->setMinimumSize(300, 200);
    Chart1->setFocusPolicy(Qt::StrongFocus);
    Chart1->setNoAntialiasingOnDrag(true);
    Chart1->setNotAntialiasedElements(QCP::aeAll);
    // Chart events pass through eventFilter first; it handles focus on enter and the wheel.
    Chart1->installEventFilter(this);
    for (int n = 1; n <= kChanels; ++n) {
        QCPGraph* series = Chart1->addGraph();
        series->setObjectName(QString("Series%1").arg(n));
        series->setPen(QPen(kSeriesColors[n - 1]));
        series->setLineStyle(QCPGraph::lsLine);
        series->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        series->setAdaptiveSampling(true);
        Series_[static_cast<size_t>(n - 1)] = series;
    }
    middle->addWidget(Chart1, 1);

    // The bottom panel: files, print, analysis, the poll interval, the rate.
    auto* bottom = new QHBoxLayout;
    root->addLayout(bottom);
    const Command files[] = {
        {"LoadButton", "Загрузить", &TObservationFrame::LoadClick},
        {"SaveButton", "Сохранить", &TObservationFrame::SaveClick},
        {"PrintButton", "Печать", &TObservationFrame::PrintClick},
        {"AnalyzeButton", "Анализ", &TObservationFrame::AnalyzeClick},
    };
    for (const Command& c : files) {
        QPushButton* button = NewButton(c.name, c.caption, this);
        bottom->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, h = c.handler] { (this->*h)(); });
    }
    bottom->addSpacing(16);
    bottom->addWidget(new QLabel(QString::fromUtf8("Интервал опроса")));
    ObservationRequestInterval = new QSlider(Qt::Horizontal, this);
    ObservationRequestInterval->setObjectName("ObservationRequestInterval");
    // Range 3 to 150, default 20. TakeData hands the value to the stream in record.Progress on
    // every poll.
    ObservationRequestInterval->setRange(3, 150);
    ObservationRequestInterval->setPageStep(30);
    ObservationRequestInterval->setTickPosition(QSlider::TicksBelow);
    ObservationRequestInterval->setTickInterval(10);
    ObservationRequestInterval->setValue(20);
    ObservationRequestInterval->setMinimumWidth(200);
    bottom->addWidget(ObservationRequestInterval, 1);
    // valueChanged is also emitted by setValue, which is why InitPage blocks the slider's signals
    // while restoring it.
    connect(ObservationRequestInterval, &QSlider::valueChanged, this,
            [this](int value) { WriteRegistry("GraphObservationInterval", value); });
    bottom->addWidget(new QLabel(QString::fromUtf8("Данные")));
    RequestCount = AddDisplay("RequestCount");
    RequestCount->setMaximumWidth(80);
    bottom->addWidget(RequestCount);
}

// The first SourceChange(nullptr) brings series names and visibility in line with the boxes before
// they are refilled. The boxes are then restored with signals blocked, so nothing is written back,
// and the last SourceChange(nullptr) applies the restored state without touching the registry.
void TObservationFrame::InitPage()
{
    SourceChange(nullptr);
    Tracked = -1;
    // Sets up the filter that smooths the per-poll sample count which AddSamples shows in
    // RequestCount.
    RateFilter.SetJumpRatio(0);
    RateFilter.SetWindow(16);

    const QStringList sources = TextList(ObservationSourceList);
    for (QComboBox* combo : ComboBox) {
        QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(sources);
        // Index -1 leaves no source chosen until the stored index is applied below.
        combo->setCurrentIndex(-1);
    }

    TRegistry registry;
    registry.OpenKey(kGraphObservationSetupKey, true);
    for (int n = 1; n <= kChanels; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        QSignalBlocker blockCombo(ComboBox[i]);
        QSignalBlocker blockCheck(CheckBox[i]);
        try {
            // A missing value raises Exception and leaves the box without a source; the check box
            // likewise falls back to unchecked.
            ComboBox[i]->setCurrentIndex(registry.ReadInteger(Numbered("DataIndex", n)));
        } catch (const Exception&) {
            ComboBox[i]->setCurrentIndex(-1);
        }
        try {
            CheckBox[i]->setChecked(registry.ReadInteger(Numbered("DataEnable", n)) != 0);
        } catch (const Exception&) {
            CheckBox[i]->setChecked(false);
        }
    }
    {
        QSignalBlocker block(ObservationRequestInterval);
        try {
            ObservationRequestInterval->setValue(registry.ReadInteger("GraphObservationInterval"));
        } catch (const Exception&) {
            ObservationRequestInterval->setValue(20);
        }
    }
    SourceChange(nullptr);
}

// After the bindings are refreshed, the non-null sender makes SourceChange store all indices and
// check states. WriteRegistry skips values already stored, so an unchanged refresh writes nothing.
void TObservationFrame::RefreshPage()
{
    RefreshBindings();
    SourceChange(this);
}

// Refuses to collect while any channel has no source (index -1) and logs why; otherwise
// CollectBindings decides.
bool TObservationFrame::CollectPage()
{
    for (const QComboBox* combo : ComboBox)
        if (combo->currentIndex() < 0) {
            if (PageHost)
                PageHost->LogMessage("Не установлен источник данных");
            return false;
        }
    return CollectBindings(0);
}

// An index below 1, that is the first entry or no entry, forces the channel's check box off with
// its signals blocked.
void TObservationFrame::SourceChange(QObject* sender)
{
    for (size_t i = 0; i < kChanels; ++i) {
        if (ComboBox[i]->currentIndex() < 1) {
            QSignalBlocker block(CheckBox[i]);
            CheckBox[i]->setChecked(false);
        }
        // The series and the check box both take the box text: Analysis prints the series name and
        // SaveReadings the check box text.
        const QString text = ComboBox[i]->currentText();
        Series_[i]->setName(text);
        CheckBox[i]->setText(text);
    }
    // A program call only applies visibility. A user change also stores all seven indices and,
    // through CheckBoxClick, all seven check states.
    if (!sender) {
        ApplyVisibility();
        return;
    }
    for (int n = 1; n <= kChanels; ++n)
        WriteRegistry(Numbered("DataIndex", n), ComboBox[static_cast<size_t>(n - 1)]->currentIndex());
    CheckBoxClick(sender);
}

// Series visibility is applied first; the registry is written only for a non-null sender.
void TObservationFrame::CheckBoxClick(QObject* sender)
{
    ApplyVisibility();
    if (!sender)
        return;
    for (int n = 1; n <= kChanels; ++n)
        WriteRegistry(Numbered("DataEnable", n), CheckBox[static_cast<size_t>(n - 1)]->isChecked() ? 1 : 0);
}

void TObservationFrame::ApplyVisibility()
{
    for (size_t i = 0; i < kChanels; ++i)
        Series_[i]->setVisible(CheckBox[i]->isChecked());
    UpdateChart();
}

// Opens the key on each call and writes only when the stored value is missing, is not an integer,
// or differs from value.
void TObservationFrame::WriteRegistry(const std::string& name, int32_t value)
{
    TRegistry registry;
    registry.OpenKey(kGraphObservationSetupKey, true);
    // Every write replaces the file; a refresh repeats the same values.
    if (registry.GetDataType(name) == TRegDataType::rdInteger && registry.ReadInteger(name) == value)
        return;
    registry.WriteInteger(name, value);
}

bool TObservationFrame::SetGraphSetupClick(QObject*)
{
    return WritePage();
}

// ReadPage gets true only for a program call, that is a null sender.
bool TObservationFrame::GetGraphSetupClick(QObject* sender)
{
    return ReadPage(sender == nullptr);
}

// Without a host the sample list stays empty, but the interval is still returned and the rate
// filter still fed.
void TObservationFrame::TakeData(TInteract& record)
{
    std::vector<ObservationStruct> samples;
    if (PageHost)
        PageHost->Device().TakeObservations(samples);
    record.Progress = ObservationRequestInterval->value();
    AddSamples(samples);
}

// Each sample adds one point to every series at the shared key Position, then advances Position by
// 1. Until a delete, keys therefore run 0, 1, 2 and equal point indices. Non-finite values are
// plotted as 0.
void TObservationFrame::AddSamples(const std::vector<ObservationStruct>& samples)
{
    for (const ObservationStruct& sample : samples) {
        // Only the stamp of the last sample delivered is kept.
        LastCounter = sample.Stamp;
        for (size_t i = 0; i < kChanels; ++i) {
            const double value = sample.Values[i];
            AddPoint(i, Position, std::isfinite(value) ? value : 0.0);
        }
        Position += 1;
    }
    // Every poll feeds the filter, empty ones with 0, so polls that bring nothing also lower the
    // shown figure.
    RequestCount->setText(
        QString::fromStdString(Format("%.2f", RateFilter.Add(static_cast<float>(samples.size())))));
    // A poll that brought nothing new changes nothing on the chart.
    if (samples.empty())
        return;
    // Scrolling shifts the bottom axis by the number of new points and keeps its width: 100..200
    // with 5 samples becomes 105..205. UpdateChart overrides this while the bottom axis is
    // automatic.
    if (Scrolling->isChecked()) {
        const QCPRange range = Chart1->xAxis->range();
        const double shift = static_cast<double>(samples.size());
        Chart1->xAxis->setRange(range.lower + shift, range.upper + shift);
    }
    UpdateChart();
    // Tracking refits the left axis to the tracked series after the automatic fit. Through
    // SetLeftManual it also turns the automatic left range off.
    if (Tracking->isChecked() && Tracked >= 0 && Series_[static_cast<size_t>(Tracked)]->visible()) {
        FitSeries(Tracked);
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    }
}

// The first value of a series gives a zero-width range; each later value widens it. Removing
// points does not shrink it, which is why RecomputeRanges exists.
void TObservationFrame::AddPoint(size_t series, double key, double value)
{
    Series_[series]->addData(key, value);
    QCPRange& range = ValueRanges[series];
    if (!HasValues[series]) {
        range = QCPRange(value, value);
        HasValues[series] = true;
    } else {
        range.expand(value);
    }
}

// Full rescan of every series; an empty series reports found = false and is skipped by
// UpdateChart.
void TObservationFrame::RecomputeRanges()
{
    for (size_t i = 0; i < kChanels; ++i) {
        bool found = false;
        ValueRanges[i] = Series_[i]->data()->valueRange(found);
        HasValues[i] = found;
    }
}

// Only axes whose automatic flag is set are touched. The key span is the first and last key of
// each visible series, and the value span the union of the kept ranges.
void TObservationFrame::UpdateChart()
{
    // The automatic range of an axis spans the shown series; the keys are
    // sorted, so their span is the first and the last point.
    auto fit = [](QCPAxis* axis, bool found, QCPRange range) {
        if (!found)
            return;
        // A zero-width span, such as a single point or a flat series, is not a valid axis range.
        // The axis then keeps its current width centred on the value: value 5 with a width-10 axis
        // gives 0..10.
        if (!QCPRange::validRange(range)) {
            const double centre = range.center();
            const double half = axis->range().size() / 2;
            range = QCPRange(centre - half, centre + half);
        }
        axis->setRange(range);
    };
    if (BottomAuto_) {
        bool found = false;
        QCPRange keys;
        for (const QCPGraph* series : Series_) {
            const auto data = series->data();
            if (!series->visible() || data->isEmpty())
                continue;
            const QCPRange own(data->constBegin()->key, (data->constEnd() - 1)->key);
            keys = found ? QCPRange(std::min(keys.lower, own.lower), std::max(keys.upper, own.upper)) : own;
            found = true;
        }
        fit(Chart1->xAxis, found, keys);
    }
    if (LeftAuto_) {
        bool found = false;
        QCPRange values;
        for (size_t i = 0; i < kChanels; ++i) {
            if (!Series_[i]->visible() || !HasValues[i])
                continue;
            values = found ? QCPRange(std::min(values.lower, ValueRanges[i].lower),
                                      std::max(values.upper, ValueRanges[i].upper))
                           : ValueRanges[i];
            found = true;
        }
        fit(Chart1->yAxis, found, values);
    }
    // The stream goes on while another page is shown: no drawing then.
    RedrawPending = !Chart1->isVisible();
    if (!RedrawPending)
        Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Performs the redraw UpdateChart skipped while the chart was hidden.
void TObservationFrame::showEvent(QShowEvent* event)
{
    TDevicePageFrame::showEvent(event);
    if (RedrawPending) {
        RedrawPending = false;
        Chart1->replot(QCustomPlot::rpQueuedReplot);
    }
}

// Any manual left range ends the automatic left axis until AllDataClick or a confirmed clear.
void TObservationFrame::SetLeftManual(double lower, double upper)
{
    LeftAuto_ = false;
    Chart1->yAxis->setRange(lower, upper);
}

void TObservationFrame::SetBottomManual(double lower, double upper)
{
    BottomAuto_ = false;
    Chart1->xAxis->setRange(lower, upper);
}

// Keys are treated as point indices. The visible key span is clipped to the data's key span,
// truncated and clamped to 0..size. With an axis of 2.7..9.4 over ten points, from is 2 and to is
// 9, so point 9 is left out. An axis wholly outside the data gives an empty range.
void TObservationFrame::VisibleRange(int32_t& from, int32_t& to) const
{
    from = to = 0;
    const auto data = Series_[0]->data();
    if (data->isEmpty())
        return;
    const QCPRange axis = Chart1->xAxis->range();
    const double first = std::max(data->constBegin()->key, axis.lower);
    const double last = std::min((data->constEnd() - 1)->key, axis.upper);
    // Indices beyond the points (after "Удалить" keys and indices part)
    // name no point.
    auto index = [&](double x) {
        return static_cast<int32_t>(std::clamp(std::trunc(x), 0.0, static_cast<double>(data->size())));
    };
    from = index(first);
    to = std::max(from, index(last));
}

// to is cut to this series' size because series may differ in length after a delete. The left axis
// gets min..max of the visible points, padded by half their span on each side: values 10..20 give
// 5..25.
void TObservationFrame::FitSeries(int index)
{
    int32_t from = 0;
    int32_t to = 0;
    VisibleRange(from, to);
    const auto data = Series_[static_cast<size_t>(index)]->data();
    to = std::min<int32_t>(to, data->size());
    if (from >= to)
        return;
    double low = (data->constBegin() + from)->value;
    double high = low;
    for (auto it = data->constBegin() + from; it != data->constBegin() + to; ++it) {
        low = std::min(low, it->value);
        high = std::max(high, it->value);
    }
    const double half = (high - low) / 2;
    SetLeftManual(low - half, high + half);
}

// Only a confirmed question removes the points and resets the ranges, the axes' automatic flags
// and Position. The counter, the scroll box and the device's pending samples are reset either way,
// so a declined clear still drops unread observations.
void TObservationFrame::ClearClick()
{
    if (AskYesNo(this, QString::fromUtf8("Внимание"), QString::fromUtf8("Очистить текущие показания ?"))) {
        for (QCPGraph* series : Series_)
            series->data()->clear();
        HasValues.fill(false);
        BottomAuto_ = LeftAuto_ = true;
        Position = 0;
    }
    LastCounter = 0;
    Scrolling->setChecked(false);
    if (PageHost) {
        std::vector<ObservationStruct> discarded;
        PageHost->Device().TakeObservations(discarded);
    }
    UpdateChart();
}

// Each series is copied out, the visible index range is erased, and the result is set back as
// already sorted. Later points keep their keys, so from then on keys and indices differ by the
// removed count.
void TObservationFrame::DeleteClick()
{
    int32_t from = 0;
    int32_t to = 0;
    VisibleRange(from, to);
    for (QCPGraph* series : Series_) {
        const auto data = series->data();
        const int32_t end = std::min<int32_t>(to, data->size());
        if (from >= end)
            continue;
        QVector<QCPGraphData> points(data->constBegin(), data->constEnd());
        points.erase(points.begin() + from, points.begin() + end);
        data->set(points, true);
    }
    RecomputeRanges();
    UpdateChart();
}

// Steps Tracked to the next visible series, wrapping after the seventh, and fits the left axis to
// it. With none visible, seven steps leave Tracked unchanged, or on 6 when it started at -1.
void TObservationFrame::AutoClick()
{
    for (int tries = 0; tries < kChanels; ++tries) {
        const int next = (Tracked + 1) % kChanels;
        Tracked = next;
        if (Series_[static_cast<size_t>(next)]->visible()) {
            FitSeries(next);
            break;
        }
    }
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// scaleRange scales about the centre of the span. 1.3 here and 1/1.3 in ZoomInClick undo each
// other: 0..100 becomes -15..115 and back.
void TObservationFrame::ZoomOutClick()
{
    LeftAuto_ = false;
    Chart1->yAxis->scaleRange(1.3);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TObservationFrame::ZoomInClick()
{
    LeftAuto_ = false;
    Chart1->yAxis->scaleRange(0.7692307692307692);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

// Doubles the width by moving only the upper end: 0..100 becomes 0..200, and the automatic bottom
// axis is turned off.
void TObservationFrame::ProlongClick()
{
    const QCPRange range = Chart1->xAxis->range();
    SetBottomManual(range.lower, range.upper + range.size());
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TObservationFrame::AllDataClick()
{
    BottomAuto_ = LeftAuto_ = true;
    UpdateChart();
}

void TObservationFrame::PrintClick()
{
    PreviewChart(Chart1, this);
}

// Entering the chart gives it focus. A wheel event is consumed entirely; every other event goes to
// the base class.
bool TObservationFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Chart1) {
        if (event->type() == QEvent::Enter)
            Chart1->setFocus(Qt::MouseFocusReason);
        else if (event->type() == QEvent::Wheel && ChartWheel(static_cast<QWheelEvent*>(event)))
            return true;
    }
    return TDevicePageFrame::eventFilter(watched, event);
}

// A delta of 0 counts as forward. Forward zooms by 1/1.2 and steps by +0.1 of the span; backward
// zooms by 1.2 and steps by -0.1. Shift+Ctrl zooms the bottom axis about its centre, Shift pans
// it, Ctrl zooms the left axis about the value under the cursor, and no key pans the left axis.
bool TObservationFrame::ChartWheel(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // Some systems turn the wheel sideways while Shift is held.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const double factor = delta >= 0 ? 0.8333333333333334 : 1.2;
    const double step = delta >= 0 ? 0.1 : -0.1;
    const Qt::KeyboardModifiers keys = event->modifiers();
    const bool shift = keys & Qt::ShiftModifier;
    const bool ctrl = keys & Qt::ControlModifier;
    const QCPRange x = Chart1->xAxis->range();
    const QCPRange y = Chart1->yAxis->range();
    if (shift && ctrl) {
        const double centre = x.center();
        const double half = x.size() * factor / 2;
        SetBottomManual(centre - half, centre + half);
    } else if (shift) {
        SetBottomManual(x.lower - step * x.size(), x.upper - step * x.size());
    } else if (ctrl) {
        // The value under the cursor stays at its relative position p. With y 0..100, cursor at 25
        // and factor 1.2: p = 0.25 and span = 120, giving -5..115.
        const double value = Chart1->yAxis->pixelToCoord(event->position().y());
        const double p = (value - y.lower) / y.size();
        const double span = y.size() * factor;
        SetLeftManual(value - p * span, value + (1 - p) * span);
    } else {
        SetLeftManual(y.lower + step * y.size(), y.upper + step * y.size());
    }
    event->accept();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

std::string TObservationFrame::Analysis() const
{
    int32_t from = 0;
    int32_t to = 0;
    VisibleRange(from, to);
    std::string text = Format("Диапазон: %d - %d\r\n", from, to);
    const int32_t n = to - from;
    if (n == 0)
        return text;
    double sum[kChanels] = {};
    double noise[kChanels] = {};
    for (size_t k = 0; k < kChanels; ++k) {
        const auto data = Series_[k]->data();
        const int32_t size = data->size();
        // The difference of the range's last index reaches the first point after the range when
        // one exists.
        for (int32_t i = from; i < to && i < size; ++i) {
            const double y = (data->constBegin() + i)->value;
            sum[k] += y;
            // The last point of a series has no next one to differ from.
            if (i + 1 < size)
                noise[k] += std::fabs(y - (data->constBegin() + i + 1)->value);
        }
    }
    auto title = [this](size_t k) { return Series_[k]->name().toStdString(); };
    auto shown = [this](size_t k) { return Series_[k]->visible(); };
    int entries = 0;
    for (size_t k = 0; k < kChanels; ++k) {
        if (!shown(k))
            continue;
        const double ratio = sum[k] == 0 ? 0 : std::fabs(noise[k] * 100 / sum[k]);
        text += Format("[%s] Средний : %g | Шум : %g : Шум/Сигнал : %g %%", title(k).c_str(), sum[k] / n,
                       noise[k] / n, ratio);
        // Entries alternate between a spacing and a line break, two per line.
        text += ++entries % 2 == 1 ? "     " : "\r\n";
    }
    // Series 4 and 5 (indices 3 and 4), and series 6 and 7, get a mean difference and a ratio of
    // sums only when both are shown and both sums are non-zero.
    if (shown(3) && shown(4) && sum[3] != 0 && sum[4] != 0)
        text += Format("[%s - %s] : %g | [%s / %s] : %g\r\n", title(3).c_str(), title(4).c_str(),
                       (sum[3] - sum[4]) / n, title(3).c_str(), title(4).c_str(), sum[3] / sum[4]);
    if (shown(5) && shown(6) && sum[5] != 0 && sum[6] != 0)
        text += Format("[%s - %s] : %g | [%s / %s] : %g", title(5).c_str(), title(6).c_str(),
                       (sum[5] - sum[6]) / n, title(5).c_str(), title(6).c_str(), sum[5] / sum[6]);
    return text;
}

void TObservationFrame::AnalyzeClick()
{
    if (PageHost)
        PageHost->LogMessage(Analysis());
}

std::string TObservationFrame::ProposedFileName() const
{
    std::string device;
    if (PageHost) {
        ZT_Helper& model = PageHost->Device();
        TDeviceHelperLocker lock(model);
        // The serial number is read under the device lock and padded to eight digits: 1234 gives
        // ZT-А_00001234. Without a host the device part is empty.
        device = Format("ZT-А_%08d", static_cast<int>(model.Get(ZT_Fields::SerialNumber)));
    }
    return "Показания_" + device +
           QDateTime::currentDateTime().toString("_yyyy_MM_dd_hh_mm").toStdString() + ".csv";
}

void TObservationFrame::SaveClick()
{
    TFileRequest request;
    request.Save = true;
    request.Filters = {QString::fromUtf8("CSV файл (*.csv)")};
    request.DefaultSuffix = QStringLiteral("csv");
    request.Proposed = Utf(ProposedFileName());
    const QString name = ChooseFile(this, request);
    if (!name.isEmpty())
        SaveReadings(name.toStdString());
}

// Rows follow series 1's point count and are numbered by index, not key. Shorter series give 0
// through ValueAt, and points beyond series 1's count are not written.
bool TObservationFrame::SaveReadings(const std::string& path)
{
    std::array<std::string, kChanels> names;
    for (size_t i = 0; i < kChanels; ++i)
        names[i] = CheckBox[i]->text().toStdString();
    std::string text = ZT_Readings::HeaderLine(names) + "\n";
    const int32_t count = Series_[0]->data()->size();
    for (int32_t i = 0; i < count; ++i) {
        std::array<double, kChanels> values;
        for (size_t k = 0; k < kChanels; ++k)
            values[k] = ValueAt(Series_[k], i);
        text += ZT_Readings::ValueLine(i, values) + "\n";
    }
    try {
        WriteFileAtomically(path, text);
    } catch (const Exception&) {
        if (PageHost)
            PageHost->LogMessage("Ошибка сохранения файла");
        return false;
    }
    if (PageHost)
        PageHost->LogMessage("Файл показаний " + path + " сохранен");
    return true;
}

void TObservationFrame::LoadClick()
{
    TFileRequest request;
    request.Filters = {QString::fromUtf8("CSV файл (*.csv)"), QString::fromUtf8("Все файлы (*)")};
    const QString name = ChooseFile(this, request);
    if (!name.isEmpty())
        LoadReadings(name.toStdString());
}

// If the clear question is declined, the loaded points are appended after the existing ones at the
// current Position.
bool TObservationFrame::LoadReadings(const std::string& path)
{
    ClearClick();
    std::string text;
    try {
        text = ReadWholeFile(path);
    } catch (const Exception& e) {
        if (PageHost)
            PageHost->LogMessage(e.what());
        return false;
    }
    // The lines are taken one at a time, and no more of them than the graph
    // holds points.
    const ZT_Readings::TReadingsFileStruct file =
        ZT_Readings::ReadReadingsText(text, ZT_Readings::kMaxReadingsPoints, [this](const auto& values) {
            for (size_t i = 0; i < kChanels; ++i)
                AddPoint(i, Position, values[i]);
            Position += 1;
        });
    // With a header, each channel takes the file's name and is shown only when that name is
    // non-empty. Without one, names and check states stay as they were.
    if (file.HasHeader)
        for (size_t i = 0; i < kChanels; ++i) {
            QSignalBlocker block(CheckBox[i]);
            CheckBox[i]->setText(Utf(file.Names[i]));
            CheckBox[i]->setChecked(!file.Names[i].empty());
            Series_[i]->setName(Utf(file.Names[i]));
        }
    // Applies visibility and redraws, since the check boxes were changed with signals blocked.
    ApplyVisibility();
    if (PageHost) {
        PageHost->LogMessage("Файл показаний " + path + " загружен");
        if (file.Cut > 0)
            PageHost->LogMessage(Format(
                "Не загружены последние строки файла (%zu): график берет из файла не более %zu показаний",
                file.Cut, ZT_Readings::kMaxReadingsPoints));
    }
    return true;
}
