/*
 * Builds the meter-search dialog and runs a ZT_ScanAlgorithm through a TProcessWrapper on a line
 * of its own, made by SetSerialLine or SetTcpLine from copied settings; one of these must be
 * called first, or StartClick does nothing. The wrapper's callbacks drive the window: progress
 * redraws from a snapshot of the shared ZT_ScanState, and completion or error go to Finished,
 * which closes the line and restores the buttons. OnMessage keeps the last text for the error
 * report. ApplyClick hands the chosen meter to OnApply, and closing cancels and waits for the scan
 * first.
 */
#include "channels/scanform.h"

#include "controls/buttons.h"
#include "util/sysutil.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The Russian literals in this file are taken as UTF-8 bytes.
QString Utf(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

constexpr int32_t kScanWrapperId = 30;

} // namespace

TScanForm::TScanForm(QWidget* owner) : QDialog(owner), wrapper_(kScanWrapperId)
{
    setObjectName("ScanForm");
    setWindowTitle(Utf("Поиск прибора"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    AllCheck = new QCheckBox(Utf("Искать все приборы на линии"), this);
    AllCheck->setObjectName("AllCheck");
    layout->addWidget(AllCheck);
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setValue(0);
    layout->addWidget(Progress);
    StateLabel = new QLabel(this);
    StateLabel->setObjectName("StateLabel");
    layout->addWidget(StateLabel);
    FoundTable = new QTableWidget(0, 4, this);
    FoundTable->setObjectName("FoundTable");
    FoundTable->setHorizontalHeaderLabels({Utf("Скорость"), Utf("Адрес"), Utf("Модель"), Utf("Заводской номер")});
    FoundTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FoundTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FoundTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FoundTable->verticalHeader()->hide();
    FoundTable->horizontalHeader()->setStretchLastSection(true);
    FoundTable->setMinimumSize(420, 140);
    layout->addWidget(FoundTable, 1);
    auto* row = new QHBoxLayout;
    StartButton = NewButton("StartButton", "Начать поиск", this);
    ApplyButton = NewButton("ApplyButton", "Применить", this, "Взять скорость и адрес выбранного прибора в канал");
    CloseButton = NewButton("CloseButton", "Закрыть", this);
    ApplyButton->setEnabled(false);
    row->addWidget(StartButton);
    row->addStretch(1);
    row->addWidget(ApplyButton);
    row->addWidget(CloseButton);
    layout->addLayout(row);

    connect(StartButton, &QPushButton::clicked, this, [this] { StartClick(); });
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(FoundTable, &QTableWidget::cellDoubleClicked, this, [this] { ApplyClick(); });

    // The three arguments are ignored; everything shown is read from the state_ snapshot.
    wrapper_.OnProgress = [this](int32_t, int32_t, int32_t) { ShowState(); };
    wrapper_.OnComplete = [this](int32_t, int32_t) {
        // The count comes from the meters the algorithm stored; zero gives kScanNothingFoundText.
        const size_t found = state_->Get().Found.size();
        Finished(found ? Format("Найдено приборов: %u", unsigned(found)) : kScanNothingFoundText);
    };
    wrapper_.OnError = [this](int32_t, int32_t, int32_t code) {
        const size_t found = state_->Get().Found.size();
        // A cancel reports how many meters were found; any other code reports the text last passed
        // to OnMessage, which is empty if none came.
        Finished(code == kResultCancelled ? Format("Поиск прекращен, найдено приборов: %u", unsigned(found))
                                          : "Поиск прерван: " + lastError_);
    };
    wrapper_.OnMessage = [this](const std::string& text, TInteractContainer*) { lastError_ = text; };
}

TScanForm::~TScanForm()
{
    // The worker uses line_ and state_, so it must be stopped before those members go.
    wrapper_.CancelAndWait();
}

void TScanForm::SetSerialLine(const TComPortChanelParams& params)
{
    // A fresh helper holding a copy of the settings, so the scan never touches the program's
    // channel.
    auto serial = std::make_unique<ComPortChanelHelper>();
    serial->Params = params;
    // Reset so that speeds and flags from a previous line do not carry over; the channel's speed
    // and address seed the scan.
    setup_ = {};
    setup_.LastSpeed = params.Speed;
    setup_.LastAddressUsed = params.NetAddr;
    line_ = std::move(serial);
    StateLabel->setText(Utf(Format("Порт %s: скорости 1200…115200, адреса 1…247", params.ComPortName.c_str())));
}

void TScanForm::SetTcpLine(const TTcpChanelParams& params)
{
    auto tcp = std::make_unique<TcpChanelHelper>();
    tcp->Params = params;
    // Whatever time-out and pause the channel had, the scan uses kGatewayDelayMs and no pause.
    tcp->Params.TcpTimeout = kGatewayDelayMs;
    tcp->Params.TcpPause = 0;
    setup_ = {};
    // An empty speed list: the label promises only addresses for a gateway.
    setup_.Speeds.clear();
    setup_.LastAddressUsed = params.NetAddr;
    line_ = std::move(tcp);
    StateLabel->setText(
        Utf(Format("Шлюз %s:%d: адреса 1…247", params.TcpAddress.c_str(), int(params.TcpPort))));
}

void TScanForm::StartClick()
{
    // One button both starts and stops; while running, a click only asks to cancel, and the label
    // returns when the wrapper reports the end to Finished.
    if (wrapper_.IsRunning()) {
        wrapper_.Cancel();
        return;
    }
    if (!line_)
        return;
    FoundTable->setRowCount(0);
    ApplyButton->setEnabled(false);
    Progress->setValue(0);
    lastError_.clear();
    // Unchecked means stop at the first meter found.
    setup_.StopAtFirst = !AllCheck->isChecked();
    // A new state for each run, so the table rows, which follow the order of Found, start from
    // nothing.
    state_ = std::make_shared<ZT_ScanState>();
    // If the wrapper does not start, the button keeps its "Начать поиск" text.
    if (!wrapper_.Start(std::make_unique<ZT_ScanAlgorithm>(line_.get(), setup_, state_, nullptr), 0))
        return;
    StartButton->setText(Utf("Прекратить"));
    AllCheck->setEnabled(false);
}

void TScanForm::ShowState()
{
    const ZT_ScanState::Snapshot s = state_->Get();
    Progress->setValue(ProcessAlgorithm::ProgressPercent(s.Done, s.Total));
    // A speed of 0 or less, as on a gateway, drops the speed part.
    const std::string speed = s.Current.Speed > 0 ? Format("скорость %d, ", int(s.Current.Speed)) : "";
    StateLabel->setText(Utf(Format("Проверка: %sадрес %d (%d из %d)", speed.c_str(), int(s.Current.Address),
                                   int(s.Done + 1), int(s.Total))));
    // Rows are appended from the current row count on, so each redraw adds only meters not yet
    // shown; this relies on the table being cleared at start.
    for (int row = FoundTable->rowCount(); row < int(s.Found.size()); ++row) {
        const ZT_FoundMeter& m = s.Found[size_t(row)];
        FoundTable->insertRow(row);
        // Serial numbers are printed as eight zero-padded digits (1234 gives "00001234"), or a
        // dash when the meter has none.
        const std::string cells[4] = {m.Speed > 0 ? std::to_string(m.Speed) : "как в канале",
                                      std::to_string(m.Address), m.Model,
                                      m.HasSerialNumber ? Format("%08u", unsigned(m.SerialNumber)) : "—"};
        for (int column = 0; column < 4; ++column)
            FoundTable->setItem(row, column, new QTableWidgetItem(Utf(cells[column])));
        // The first meter found is selected, so "Применить" without a choice takes it.
        if (row == 0)
            FoundTable->selectRow(0);
    }
    ApplyButton->setEnabled(FoundTable->rowCount() > 0);
}

void TScanForm::Finished(const std::string& text)
{
    // Adds meters found since the last progress call; the state text is then replaced.
    ShowState();
    // A failing Close is ignored so the buttons are still restored.
    try {
        line_->Close(nullptr);
    } catch (const std::exception&) {
    }
    StartButton->setText(Utf("Начать поиск"));
    AllCheck->setEnabled(true);
    StateLabel->setText(Utf(text));
}

void TScanForm::ApplyClick()
{
    const std::vector<ZT_FoundMeter> found = state_->Get().Found;
    // Ignored while a scan runs: it must finish or be stopped first.
    if (found.empty() || wrapper_.IsRunning())
        return;
    const int row = FoundTable->currentRow();
    // A row outside the list, such as -1 with nothing current, falls back to the first meter.
    const ZT_FoundMeter& meter = found[size_t(row >= 0 && row < int(found.size()) ? row : 0)];
    if (OnApply)
        OnApply(meter);
    accept();
}

void TScanForm::reject()
{
    // Also reached by Escape; the worker must be stopped before the dialog closes over its line.
    wrapper_.CancelAndWait();
    QDialog::reject();
}
