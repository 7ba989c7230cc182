/*
 * Shows a meter's recorded history from a ZT_HistoryStore file and compares register words between
 * events. Load opens the store at a path and fills the meter box. Choosing a meter, or Load
 * itself, calls MeterBoxChange, which reads that meter's events into events_ and lists them in
 * TimeLine row for row. CompareClick turns the selected rows into two word maps and lists their
 * differences in CompareTable. events_ is indexed by TimeLine row and meters_ by MeterBox index,
 * so each list is rebuilt together with its widget.
 */
#include "history/historyform.h"

#include "controls/buttons.h"
#include "history/zt_historydevice.h"
#include "util/sysutil.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace ZT_History;

namespace {

QString Qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Values outside the listed kinds fall through the switch and show as an empty cell.
const char* KindText(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Identify:
        return "Идентификация";
    case TEventKind::Snapshot:
        return "Снимок настроек";
    case TEventKind::Write:
        return "Запись";
    case TEventKind::ConfigSaved:
        return "Файл сохранён";
    case TEventKind::ConfigOpened:
        return "Файл открыт";
    case TEventKind::Archive:
        return "Чтение архива";
    case TEventKind::Calibration:
        return "Калибровка";
    }
    return "";
}

// Known outcomes are translated and others shown as stored, with the step appended; for example,
// outcome "failed" with step "verify" reads "ошибка (verify)".
std::string OutcomeText(const TEventStruct& e)
{
    std::string text = e.Outcome == "confirmed" ? "подтверждена" : e.Outcome == "failed" ? "ошибка" : e.Outcome;
    if (!e.Step.empty())
        text += " (" + e.Step + ")";
    return text;
}

QTableWidget* NewTable(const char* name, const QStringList& captions, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(captions.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(captions);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The table takes ownership of each new item. The row must already exist, so callers set the row
// count first.
void SetRow(QTableWidget* table, int row, const QStringList& texts)
{
    for (int c = 0; c < texts.size(); ++c)
        table->setItem(row, c, new QTableWidgetItem(texts[c]));
}

} // namespace

THistoryForm::THistoryForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("HistoryForm");
    setWindowTitle(QString::fromUtf8("История прибора"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromUtf8("Прибор"), this));
    MeterBox = new QComboBox(this);
    MeterBox->setObjectName("MeterBox");
    MeterBox->setMinimumWidth(260);
    top->addWidget(MeterBox);
    top->addStretch(1);
    auto* refresh = NewButton("RefreshButton", "Обновить", this);
    auto* compare = NewButton("CompareButton", "Сравнить", this,
                              "Два снимка, один снимок с прибором сейчас или запись: до и после");
    top->addWidget(refresh);
    top->addWidget(compare);
    layout->addLayout(top);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    TimeLine = NewTable("TimeLine",
                        {"№", QString::fromUtf8("Время"), QString::fromUtf8("Событие"),
                         QString::fromUtf8("Пользователь"), QString::fromUtf8("Программа"),
                         QString::fromUtf8("Итог"), QString::fromUtf8("Подробности")},
                        splitter);
    TimeLine->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CompareTable = NewTable("CompareTable",
                            {QString::fromUtf8("Блок"), QString::fromUtf8("Поле"), "A", "B"}, splitter);
    splitter->addWidget(TimeLine);
    splitter->addWidget(CompareTable);
    layout->addWidget(splitter, 1);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    layout->addWidget(StatusLabel);

    // Connected only after every widget exists, since MeterBoxChange touches TimeLine,
    // CompareTable and StatusLabel.
    connect(MeterBox, &QComboBox::currentIndexChanged, this, [this](int) { MeterBoxChange(); });
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshClick(); });
    connect(compare, &QPushButton::clicked, this, [this] { CompareClick(); });
}

THistoryForm::~THistoryForm() = default;

void THistoryForm::Load(const std::string& path, std::optional<uint32_t> serial)
{
    path_ = path;
    StatusLabel->clear();
    // A store that opens with a problem still lists its meters, with the problem shown. One that
    // throws leaves no store and an empty meter list, so the box below ends up empty.
    try {
        store_ = std::make_unique<ZT_HistoryStore>(path);
        if (!store_->Problem().empty())
            StatusLabel->setText(Qs(store_->Problem()));
        meters_ = store_->Meters();
    } catch (const std::exception& error) {
        store_.reset();
        meters_.clear();
        StatusLabel->setText(Qs(error.what()));
    }
    // Signals are blocked while the box is refilled, so that clearing and adding items do not each
    // rerun MeterBoxChange; it runs once, explicitly, at the end.
    const QSignalBlocker blocker(MeterBox);
    MeterBox->clear();
    // The first meter is chosen unless one matches the requested serial. Index -1 selects nothing
    // when there are no meters.
    int chosen = meters_.empty() ? -1 : 0;
    for (size_t i = 0; i < meters_.size(); ++i) {
        const TMeterRowStruct& m = meters_[i];
        // The serial is padded to eight digits: 1234 shows as "00001234", followed by the model
        // and modification.
        MeterBox->addItem(Qs(Format("%08u  %s %s", unsigned(m.Key.Serial), m.Key.Model.c_str(),
                                    m.Key.Modification.c_str())));
        if (serial && m.Key.Serial == *serial)
            chosen = int(i);
    }
    MeterBox->setCurrentIndex(chosen);
    MeterBoxChange();
}

void THistoryForm::RefreshClick()
{
    // The chosen meter is remembered by serial rather than by index, because Load rebuilds the
    // list from the file.
    const int index = MeterBox->currentIndex();
    std::optional<uint32_t> serial;
    if (index >= 0 && size_t(index) < meters_.size())
        serial = meters_[size_t(index)].Key.Serial;
    Load(path_, serial);
}

void THistoryForm::MeterBoxChange()
{
    // The comparison belongs to rows of the previous meter, so it is cleared along with the
    // events.
    events_.clear();
    CompareTable->setRowCount(0);
    const int index = MeterBox->currentIndex();
    if (store_ && index >= 0 && size_t(index) < meters_.size()) {
        try {
            // On a read error events_ stays empty, so the timeline is emptied and the error shown.
            events_ = store_->Events(meters_[size_t(index)].Id, true);
        } catch (const std::exception& error) {
            StatusLabel->setText(Qs(error.what()));
        }
    }
    TimeLine->setRowCount(int(events_.size()));
    for (size_t i = 0; i < events_.size(); ++i) {
        const TEventStruct& e = events_[i];
        std::string detail = e.Detail;
        // Without a stored detail, an event carrying blocks shows its total word count; blocks of
        // 3 and 5 words give "8 регистров".
        if (detail.empty() && !e.Blocks.empty()) {
            size_t words = 0;
            for (const TBlockWordsStruct& b : e.Blocks)
                words += b.Words.size();
            detail = Format("%zu регистров", words);
        }
        SetRow(TimeLine, int(i),
               {QString::number(e.Id), Qs(FormatDateTime("dd.mm.yyyy hh:nn:ss", e.Time)),
                QString::fromUtf8(KindText(e.Kind)), Qs(e.User + "@" + e.Host), Qs(e.Program), Qs(OutcomeText(e)),
                Qs(detail)});
    }
    TimeLine->resizeColumnsToContents();
}

std::vector<int64_t> THistoryForm::SelectedEvents() const
{
    std::vector<int> rows;
    // selectedRows yields one index per fully selected row, and sorting makes A the upper row of a
    // pair. Row numbers, not event Ids, are returned, each checked against events_ so that it
    // indexes events_ directly.
    for (const QModelIndex& index : TimeLine->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<int64_t> ids;
    for (int row : rows)
        if (row >= 0 && size_t(row) < events_.size())
            ids.push_back(int64_t(row));
    return ids;
}

void THistoryForm::CompareClick()
{
    const std::vector<int64_t> rows = SelectedEvents();
    std::map<uint16_t, uint16_t> a, b;
    // Null for an event without blocks, which has no words to compare.
    const auto wordsOf = [&](int64_t row) -> const TEventStruct* {
        const TEventStruct& e = events_[size_t(row)];
        return e.Blocks.empty() ? nullptr : &e;
    };
    std::string what;
    // Exactly two rows with words compare the first against the second. A single Write row
    // compares the words before writing with those written, using only blocks that stored a Before
    // image. Any other single row with words compares against the meter now, but only when
    // CurrentWords is set. Any other selection clears the table and explains what to select.
    if (rows.size() == 2 && wordsOf(rows[0]) && wordsOf(rows[1])) {
        a = WordMap(wordsOf(rows[0])->Blocks);
        b = WordMap(wordsOf(rows[1])->Blocks);
        what = Format("A: №%lld, B: №%lld", static_cast<long long>(events_[size_t(rows[0])].Id),
                      static_cast<long long>(events_[size_t(rows[1])].Id));
    } else if (rows.size() == 1 && wordsOf(rows[0]) && events_[size_t(rows[0])].Kind == TEventKind::Write) {
        std::vector<TBlockWordsStruct> before;
        for (const TBlockWordsStruct& block : events_[size_t(rows[0])].Blocks)
            if (!block.Before.empty())
                before.push_back({block.First, block.Before, {}});
        a = WordMap(before);
        b = WordMap(events_[size_t(rows[0])].Blocks);
        what = "A: до записи, B: записано";
    } else if (rows.size() == 1 && wordsOf(rows[0]) && CurrentWords) {
        a = WordMap(events_[size_t(rows[0])].Blocks);
        b = CurrentWords();
        what = Format("A: №%lld, B: прибор сейчас", static_cast<long long>(events_[size_t(rows[0])].Id));
    } else {
        CompareTable->setRowCount(0);
        StatusLabel->setText(QString::fromUtf8(
            "Выберите два снимка, снимок (сравнение с прибором сейчас) или запись (до и после)"));
        return;
    }
    // Each returned change fills one row with its block, field and the A and B values; the status
    // names both sides and the count of changes.
    const std::vector<TFieldChangeStruct> changes = CompareWords(a, b);
    CompareTable->setRowCount(int(changes.size()));
    for (size_t i = 0; i < changes.size(); ++i)
        SetRow(CompareTable, int(i),
               {Qs(changes[i].Block), Qs(changes[i].Field), Qs(changes[i].Before), Qs(changes[i].After)});
    CompareTable->resizeColumnsToContents();
    StatusLabel->setText(Qs(what + Format(changes.empty() ? "; различий нет" : "; различий: %zu", changes.size())));
}
