/*
 * Modal dialog for the column layout and separators of a packet's text file, shared by export and
 * import. Execute runs it by calling SetExportMode, then SetOptions, which filters the chosen
 * columns against the available ones and builds Available. The edited options are copied back to
 * the caller only on OK. Buttons and double clicks move columns between the file list on the left
 * and the available list on the right, or reorder the file list, and each move redraws both lists
 * through ShowLists.
 */
#include "calibration/exportoptiondlg.h"

#include "controls/buttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace StraitNamespace;

namespace {

// Skip and zero-value columns may appear in the file several times, so they never leave the
// available list.
bool Repeatable(StraitColumn column)
{
    return column == scSkip || column == scZeroValue;
}

// The requested row is clamped into range: asking for row 5 of 3 items selects row 2. An empty
// list gets no current row.
void FillList(QListWidget* list, const std::vector<StraitColumn>& columns, int row)
{
    list->clear();
    for (StraitColumn column : columns)
        list->addItem(QString::fromUtf8(ColumnCaption(column)));
    if (list->count() > 0)
        list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
}

} // namespace

TExportOption::TExportOption(QWidget* parent) : QDialog(parent)
{
    setObjectName("ExportOption");
    setModal(true);
    auto* root = new QVBoxLayout(this);

    auto* selectors = new QGridLayout;
    cbSeparator = new QComboBox(this);
    cbSeparator->setObjectName("cbSeparator");
    for (const char* text : SeparatorTexts)
        cbSeparator->addItem(QString::fromUtf8(text));
    cbDecimalSeparator = new QComboBox(this);
    cbDecimalSeparator->setObjectName("cbDecimalSeparator");
    for (const char* text : DecimalSeparatorTexts)
        cbDecimalSeparator->addItem(QString::fromUtf8(text));
    DecimalLabel = new QLabel(QString::fromUtf8("Разделитель целой и дробной частей:"), this);
    DecimalLabel->setObjectName("DecimalLabel");
    selectors->addWidget(new QLabel(QString::fromUtf8("Разделитель между столбцами:"), this), 0, 0);
    selectors->addWidget(cbSeparator, 0, 1);
    selectors->addWidget(DecimalLabel, 1, 0);
    selectors->addWidget(cbDecimalSeparator, 1, 1);
    selectors->setColumnStretch(2, 1);
    root->addLayout(selectors);

    auto* lists = new QHBoxLayout;
    ColumnFile = new QListWidget(this);
    ColumnFile->setObjectName("ColumnFile");
    ColumnAvailable = new QListWidget(this);
    ColumnAvailable->setObjectName("ColumnAvailable");
    auto* moves = new QVBoxLayout;
    // The "<" button moves the selected available column into the file list, which sits on the
    // left; ">" moves one back.
    QPushButton* toFile = NewButton("bnAvail2File", "<", this);
    QPushButton* toAvail = NewButton("bnFile2Avail", ">", this);
    QPushButton* up = NewButton("bnUp", "Вверх", this);
    QPushButton* down = NewButton("bnDown", "Вниз", this);
    moves->addStretch(1);
    for (QPushButton* button : {toFile, toAvail, up, down})
        moves->addWidget(button);
    moves->addStretch(1);
    lists->addWidget(ColumnFile, 1);
    lists->addLayout(moves);
    lists->addWidget(ColumnAvailable, 1);
    root->addLayout(lists, 1);

    auto* bottom = new QHBoxLayout;
    HeaderCheckBox = new QCheckBox(QString::fromUtf8("Заголовок"), this);
    HeaderCheckBox->setObjectName("HeaderCheckBox");
    bottom->addWidget(HeaderCheckBox);
    bottom->addStretch(1);
    AddOkCancel(bottom, this);
    root->addLayout(bottom);
    resize(460, 380);

    connect(toFile, &QPushButton::clicked, this, [this] { Avail2FileClick(); });
    connect(toAvail, &QPushButton::clicked, this, [this] { File2AvailClick(); });
    connect(up, &QPushButton::clicked, this, [this] { UpClick(); });
    connect(down, &QPushButton::clicked, this, [this] { DownClick(); });
    connect(ColumnAvailable, &QListWidget::itemDoubleClicked, this, [this] { Avail2FileClick(); });
    connect(ColumnFile, &QListWidget::itemDoubleClicked, this, [this] { File2AvailClick(); });
    // Export is the default mode; Execute then sets the mode its caller wants.
    SetExportMode(true);
}

void TExportOption::SetExportMode(bool exportMode)
{
    ExportMode_ = exportMode;
    setWindowTitle(QString::fromUtf8(exportMode ? "Параметры экспорта" : "Параметры импорта"));
    // Import has no decimal separator choice, so its selector and label are hidden.
    cbDecimalSeparator->setVisible(exportMode);
    DecimalLabel->setVisible(exportMode);
}

void TExportOption::SetOptions(const ImportPacketOptionStruct& options)
{
    Options_ = options;
    // A column the caller no longer offers (the packet's mode changed since
    // the last use) leaves the chosen list: the file holds only columns the
    // packet can show or take.
    std::erase_if(Options_.FileColumns, [&](StraitColumn column) {
        // A value past the column catalogue is dropped as well.
        return column >= StraitColumnCount || !HasColumn(Options_.AvailableColumns, column);
    });
    Available.clear();
    // Available is built in catalogue order, which the lower_bound in File2AvailClick relies on.
    // Example: if the file already holds scSkip and a non-repeatable column, scSkip stays
    // available but the other column does not.
    for (int column = 0; column < StraitColumnCount; ++column) {
        const auto c = static_cast<StraitColumn>(column);
        if (HasColumn(Options_.AvailableColumns, c) &&
            (Repeatable(c) || std::find(Options_.FileColumns.begin(), Options_.FileColumns.end(), c) ==
                                  Options_.FileColumns.end()))
            Available.push_back(c);
    }
    // An index the selector does not have shows no item; OK then keeps it.
    cbSeparator->setCurrentIndex(Options_.Separator < cbSeparator->count() ? Options_.Separator : -1);
    cbDecimalSeparator->setCurrentIndex(
        Options_.DecimalSeparator < cbDecimalSeparator->count() ? Options_.DecimalSeparator : -1);
    HeaderCheckBox->setChecked(Options_.Header);
    ShowLists(0, 0);
}

ImportPacketOptionStruct TExportOption::Options() const
{
    ImportPacketOptionStruct options = Options_;
    // An index of -1 leaves the stored separator unchanged.
    if (cbSeparator->currentIndex() >= 0)
        options.Separator = static_cast<uint8_t>(cbSeparator->currentIndex());
    if (cbDecimalSeparator->currentIndex() >= 0)
        options.DecimalSeparator = static_cast<uint8_t>(cbDecimalSeparator->currentIndex());
    options.Header = HeaderCheckBox->isChecked();
    return options;
}

bool TExportOption::Execute(QWidget* parent, bool exportMode, ImportPacketOptionStruct& options)
{
    // The dialog exists on the stack for this call only.
    TExportOption dialog(parent);
    dialog.SetExportMode(exportMode);
    dialog.SetOptions(options);
    // Cancel leaves the caller's options untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.Options();
    return true;
}

// Both lists are rebuilt from the data every time, so the widgets hold nothing of their own except
// the selection.
void TExportOption::ShowLists(int fileRow, int availRow)
{
    FillList(ColumnFile, Options_.FileColumns, fileRow);
    FillList(ColumnAvailable, Available, availRow);
}

void TExportOption::Avail2FileClick()
{
    const int row = ColumnAvailable->currentRow();
    if (row < 0 || row >= static_cast<int>(Available.size()))
        return;
    const StraitColumn column = Available[size_t(row)];
    Options_.FileColumns.push_back(column);
    // A repeatable column stays available and can be added again. Any other column leaves the
    // list, and keeping the selection at the same row then selects the item that moved up into its
    // place, or the last item after clamping.
    if (!Repeatable(column))
        Available.erase(Available.begin() + row);
    ShowLists(ColumnFile->currentRow(), row);
}

void TExportOption::File2AvailClick()
{
    const int row = ColumnFile->currentRow();
    if (row < 0 || row >= static_cast<int>(Options_.FileColumns.size()))
        return;
    const StraitColumn column = Options_.FileColumns[size_t(row)];
    Options_.FileColumns.erase(Options_.FileColumns.begin() + row);
    // Back into catalogue order; a repeatable column is there only once.
    const auto at = std::lower_bound(Available.begin(), Available.end(), column);
    // This check keeps a repeatable column, which never left Available, from being inserted twice.
    if (at == Available.end() || *at != column)
        Available.insert(at, column);
    // Keeping the file list's row selects the next column, or the last one after clamping.
    ShowLists(row, ColumnAvailable->currentRow());
}

void TExportOption::Move(int delta)
{
    const int row = ColumnFile->currentRow();
    const int other = row + delta;
    const int count = static_cast<int>(Options_.FileColumns.size());
    // Up on the first row or down on the last does nothing.
    if (row < 0 || row >= count || other < 0 || other >= count)
        return;
    std::swap(Options_.FileColumns[size_t(row)], Options_.FileColumns[size_t(other)]);
    // The selection follows the moved column to its new row.
    ShowLists(other, ColumnAvailable->currentRow());
}

void TExportOption::UpClick()
{
    Move(-1);
}

void TExportOption::DownClick()
{
    Move(1);
}
