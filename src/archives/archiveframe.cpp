/*
 * Builds the archive page: a choice of full or period reading, plus one check box and one tab with
 * a grid for each archive kind, and fills the grids when a reading completes. kKinds fixes the
 * order, so index i means the same kind in the boxes, the tabs, Tables and Copies, and Slot maps a
 * kind back to that index. GetArchiveClick starts a reading from ReadSetup and remembers its
 * period. FillFromDevice later applies that period while ShowRecords fills each grid and its copy
 * row for row. The key handler and the export both read those copies.
 */
#include "archives/archiveframe.h"

#include "controls/goodtable.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace ZT_namespace;

namespace {

// The kinds in the order of the check boxes and tabs, with their mask bits.
struct TKindStruct {
    // Archive kind code handed to the device; Slot searches this field to find the entry's index.
    int Kind;
    // Bit ORed into the reading's KindMask when the kind's box is checked; the bits do not follow
    // the table's order (interval is 0x20, hourly 0x01).
    int32_t Bit;
    const char* Caption;
    // Object names given to the kind's check box, tab page and grid.
    const char* Box;
    const char* Sheet;
    const char* Table;
};
// Four entries, matching the four Tables and Copies; every loop below indexes all of them by the
// same i.
constexpr TKindStruct kKinds[4] = {
    {kIntervalArchive, 0x20, "Интервальный", "IntervalCheckBox", "IntervalTabSheet", "IntervalArchive"},
    {kHourlyArchive, 0x01, "Часовой", "HourCheckBox", "HourTabSheet", "HourArchive"},
    {kDailyArchive, 0x02, "Суточный", "DayCheckBox", "DayTabSheet", "DayArchive"},
    {kMonthlyArchive, 0x04, "Месячный", "MonthCheckBox", "MonthTabSheet", "MonthArchive"},
};

// The day value is built from the date's year, month and day only, so the period bounds carry no
// time of day.
TDateTime DayOf(const QDate& date)
{
    return EncodeDate(date.year(), date.month(), date.day());
}

} // namespace

// The base constructor has already created GetArchive and ArchiveProgressBar, which the top row
// places here.
TArchiveParam::TArchiveParam(QWidget* parent) : TArchivePageFrame(parent)
{
    setObjectName("ArchiveParam");
    auto* root = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(GetArchive);
    top->addWidget(ArchiveProgressBar, 1);
    root->addLayout(top);

    auto* choice = new QHBoxLayout;
    AllArchiveRead = new QRadioButton(QString::fromUtf8("Полный"), this);
    AllArchiveRead->setObjectName("AllArchiveRead");
    PeriodArchiveRead = new QRadioButton(QString::fromUtf8("За период"), this);
    PeriodArchiveRead->setObjectName("PeriodArchiveRead");
    AllArchiveRead->setChecked(true);
    // Both dates start at today and stay disabled until the period choice is clicked.
    ArchiveTimeBegin = new QDateEdit(QDate::currentDate(), this);
    ArchiveTimeBegin->setObjectName("ArchiveTimeBegin");
    ArchiveTimeEnd = new QDateEdit(QDate::currentDate(), this);
    ArchiveTimeEnd->setObjectName("ArchiveTimeEnd");
    for (QDateEdit* edit : {ArchiveTimeBegin, ArchiveTimeEnd}) {
        edit->setCalendarPopup(true);
        // The calendar names its months and days in Russian whatever the
        // system's locale.
        edit->calendarWidget()->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setEnabled(false);
    }
    choice->addWidget(AllArchiveRead);
    choice->addWidget(PeriodArchiveRead);
    choice->addWidget(ArchiveTimeBegin);
    choice->addWidget(ArchiveTimeEnd);
    choice->addSpacing(20);

    std::array<QCheckBox*, 4> boxes{};
    ArchivePageControl = new QTabWidget(this);
    ArchivePageControl->setObjectName("ArchivePageControl");
    for (int i = 0; i < 4; ++i) {
        boxes[size_t(i)] = new QCheckBox(QString::fromUtf8(kKinds[i].Caption), this);
        boxes[size_t(i)]->setObjectName(kKinds[i].Box);
        // Every kind starts checked, so a reading made without touching the boxes asks for all
        // four.
        boxes[size_t(i)]->setChecked(true);
        choice->addWidget(boxes[size_t(i)]);

        // The sheet has no parent until addTab takes it into the tab widget.
        auto* sheet = new QWidget;
        sheet->setObjectName(kKinds[i].Sheet);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* table = new TGoodTable(sheet);
        table->setObjectName(kKinds[i].Table);
        // Key presses on the grid pass through this page's eventFilter first, which may log the
        // current row's details.
        table->installEventFilter(this);
        layout->addWidget(table);
        Tables[size_t(i)] = table;
        ArchivePageControl->addTab(sheet, QString::fromUtf8(kKinds[i].Caption));
    }
    IntervalCheckBox = boxes[0];
    HourCheckBox = boxes[1];
    DayCheckBox = boxes[2];
    MonthCheckBox = boxes[3];
    choice->addStretch(1);
    root->addLayout(choice);
    root->addWidget(ArchivePageControl, 1);

    // All four grids get the same archive column list.
    for (TGoodTable* table : Tables)
        SetupTable(table, ArchiveColumns());
    // Index 1 is the hourly tab in kKinds order, so that tab is shown first.
    ArchivePageControl->setCurrentIndex(1);

    connect(GetArchive, &QPushButton::clicked, this, [this] { GetArchiveClick(); });
    connect(AllArchiveRead, &QRadioButton::clicked, this, [this] { AllArchiveReadClick(); });
    connect(PeriodArchiveRead, &QRadioButton::clicked, this, [this] { PeriodArchiveReadClick(); });
}

// Linear search of kKinds; every caller checks for -1 before indexing Tables or Copies.
int TArchiveParam::Slot(int kind)
{
    for (int i = 0; i < 4; ++i)
        if (kKinds[i].Kind == kind)
            return i;
    return -1;
}

// Example: with only the hourly and daily boxes checked, Kinds is {hourly, daily} and KindMask is
// 0x01 | 0x02 = 0x03. With the full choice, the search flags and dates keep their defaults.
ZT_ReadArchiveDataSetup TArchiveParam::ReadSetup() const
{
    ZT_ReadArchiveDataSetup setup;
    const QCheckBox* boxes[4] = {IntervalCheckBox, HourCheckBox, DayCheckBox, MonthCheckBox};
    for (int i = 0; i < 4; ++i)
        if (boxes[i]->isChecked()) {
            setup.Kinds.push_back(uint32_t(kKinds[i].Kind));
            setup.KindMask |= kKinds[i].Bit;
        }
    if (PeriodArchiveRead->isChecked()) {
        // Read from the first record of the start date to the last of the
        // end date, instead of the whole ring.
        setup.SearchStart = true;
        setup.SearchEnd = true;
        setup.DateFrom = DayOf(ArchiveTimeBegin->date());
        setup.DateTo = DayOf(ArchiveTimeEnd->date());
    }
    return setup;
}

void TArchiveParam::GetArchiveClick()
{
    const ZT_ReadArchiveDataSetup setup = ReadSetup();
    // A refused start, or a click that cancels the running reading, leaves the period of the
    // earlier reading pending.
    if (!StartReading(ArchiveRead, setup))
        return;
    PendingPeriod = setup.SearchStart;
    Pending = {setup.DateFrom, setup.DateTo};
}

void TArchiveParam::AllArchiveReadClick()
{
    ArchiveTimeBegin->setEnabled(false);
    ArchiveTimeEnd->setEnabled(false);
}

void TArchiveParam::PeriodArchiveReadClick()
{
    ArchiveTimeBegin->setEnabled(true);
    ArchiveTimeEnd->setEnabled(true);
    // Each switch to the period choice resets both dates to today.
    ArchiveTimeBegin->setDate(QDate::currentDate());
    ArchiveTimeEnd->setDate(QDate::currentDate());
}

void TArchiveParam::RefreshPage()
{
    if (PageHost)
        FillFromDevice(PageHost->Device());
}

void TArchiveParam::FillFromDevice(ZT_Helper& device)
{
    // The period of the reading that just finished becomes the shown one before any grid is
    // filled, since ShowRecords filters by it.
    ShownPeriod = PendingPeriod;
    Shown = Pending;
    for (const TKindStruct& kind : kKinds) {
        std::vector<ArchiveStruct> records;
        {
            // The device is locked only while its vector is copied out; decoding and filling the
            // grid run unlocked.
            TDeviceHelperLocker locker(device);
            records = device.ArchiveVector(kind.Kind);
        }
        ShowRecords(kind.Kind, records);
    }
}

void TArchiveParam::ShowRecords(int kind, const std::vector<ArchiveStruct>& records)
{
    const int slot = Slot(kind);
    if (slot < 0)
        return;
    // Each row goes into the grid as it is decoded, so that a long archive
    // never holds all its texts twice. The copy holds the records of the
    // rows shown, row for row.
    TGoodTable* table = Tables[size_t(slot)];
    auto& copy = Copies[size_t(slot)];
    copy.clear();
    copy.reserve(records.size());
    // Clearing first drops the old texts. The grid is then sized for every record and trimmed at
    // the end to the rows kept: with 10 records of which 3 fall outside the period, it holds 10
    // rows while filling and 7 after.
    table->SetRowCount(0);
    table->SetRowCount(int(records.size()));
    for (const ArchiveStruct& record : records) {
        const TArchiveRowStruct row = ArchiveRow(record, kind);
        // Under a period, a record with no date is skipped, just as one outside the period is.
        if (ShownPeriod && !(row.Dated && Shown.Contains(row.Time)))
            continue;
        // Rows are written at the copy's size, so grid row i and copy[i] always hold the same
        // record.
        table->SetRowTexts(int(copy.size()), row.Cells);
        copy.push_back(record);
    }
    table->SetRowCount(int(copy.size()));
}

const std::vector<ArchiveStruct>& TArchiveParam::Records(int kind) const
{
    // A static empty vector, so the returned reference stays valid for an unknown kind.
    static const std::vector<ArchiveStruct> none;
    const int slot = Slot(kind);
    return slot < 0 ? none : Copies[size_t(slot)];
}

void TArchiveParam::ArchiveKeyPress(int kind)
{
    const int slot = Slot(kind);
    if (slot < 0)
        return;
    const int row = Tables[size_t(slot)]->Row();
    const auto& copy = Copies[size_t(slot)];
    // The current row may be -1 or past the kept rows; in either case nothing is logged.
    if (row < 0 || size_t(row) >= copy.size())
        return;
    const std::string text = ArchiveFlagsText(copy[size_t(row)], kind);
    if (!text.empty() && PageHost)
        PageHost->LogMessage(text);
}

bool TArchiveParam::eventFilter(QObject* watched, QEvent* event)
{
    // A key that types a character, as a key press of the grid is; the
    // navigation keys only move the selection.
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty())
        for (int i = 0; i < 4; ++i)
            if (watched == Tables[size_t(i)])
                ArchiveKeyPress(kKinds[i].Kind);
    // The event is always passed on, so the grid still handles the key itself.
    return TArchivePageFrame::eventFilter(watched, event);
}

TArchivePageFrame::TExportSource TArchiveParam::ExportSource() const
{
    // The copies are captured by value, so an export built later on a worker sees the rows as they
    // were at this call. A kind whose table has no rows is left out.
    return [copies = Copies] {
        std::vector<TArchiveTableStruct> tables;
        for (int i = 0; i < 4; ++i) {
            TArchiveTableStruct table = ArchiveTable(kKinds[i].Kind, copies[size_t(i)]);
            if (!table.Rows.empty())
                tables.push_back(std::move(table));
        }
        return tables;
    };
}
