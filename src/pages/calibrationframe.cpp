/*
 * Builds the calibration page: two correction grids made by NewKoefTable, edits for the flow
 * limits and zero offset bound to device fields, a flag list, and a hidden gradient group
 * collected as its own binding set. Grid text is read with KoefTableCells and written with
 * SetKoefTableCells, converted to and from sections. RefreshPage fills the grids from the device
 * under its lock, CollectPage stores them into it, and ReadSection and WriteSection exchange them
 * with the configuration file. Changes to the Qmin and Qmax edits are passed on as real values
 * through signals, after typing and after each refresh.
 */
#include "pages/calibrationframe.h"

#include "controls/biteditlistbox.h"
#include "controls/goodtable.h"
#include "util/sysutil.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace ZT_namespace;
using namespace ZT_Pages;

namespace {

// The binding set the gradient edits are collected into. CollectPage collects set 0 and then this
// set.
constexpr int kGradientSet = 1;
// Unscaled widths of the row-number, "Код", "A" and "B" columns. The table scales them before use.
constexpr int kKoefWidths[4] = {30, 110, 142, 165};

// The edit's text as StrToReal reads it. The limits are taken this way in WriteSection, and in the
// signals that pass them on.
double EditValue(const QLineEdit* edit)
{
    return StrToReal(edit->text().toStdString());
}

} // namespace

TCalibrationSetup::TCalibrationSetup(QWidget* parent) : TDevicePageFrame(parent)
{
    setObjectName("CalibrationSetup");
    auto* root = new QVBoxLayout(this);

    AddSetupButtons(root, GetSetup, &SetSetup);

    DirectKoef = NewKoefTable(this, "DirectKoef");
    ReverseKoef = NewKoefTable(this, "ReverseKoef");
    // Each grid gets its own captioned group in its own row, pushed to the left by a stretch. The
    // group's object name is chosen by comparing the table pointer.
    for (auto [caption, table] :
         {std::pair{"Калибровочные коэффициенты прямого направления", DirectKoef},
          std::pair{"Калибровочные коэффициенты обратного направления", ReverseKoef}}) {
        auto* group = new QGroupBox(QString::fromUtf8(caption), this);
        group->setObjectName(table == DirectKoef ? "DirectKoefGroup" : "ReverseKoefGroup");
        auto* layout = new QVBoxLayout(group);
        layout->addWidget(table);
        auto* row = new QHBoxLayout;
        row->addWidget(group);
        row->addStretch(1);
        root->addLayout(row);
    }

    auto* limits = new QGroupBox(this);
    limits->setObjectName("LimitsGroup");
    auto* lg = new QGridLayout(limits);
    Qmin = BindEdit("Qmin", ZT_Fields::Qmin, "%g");
    Qmax = BindEdit("Qmax", ZT_Fields::Qmax, "%g");
    ZeroOffset = BindEdit("ZeroOffset", ZT_Fields::ZeroOffset, "%g");
    int row = 0;
    // Labels go in column 0 and edits in column 1, one row each. The loop leaves row at 3, which
    // becomes the row span of the flag list.
    for (auto [caption, edit] : {std::pair{"Q_мин", Qmin}, std::pair{"Q_макс", Qmax},
                                 std::pair{"Смещение нуля", ZeroOffset}}) {
        lg->addWidget(new QLabel(QString::fromUtf8(caption), limits), row, 0);
        lg->addWidget(edit, row, 1);
        ++row;
    }
    CalibrationFlags = BindBits<TBitEditListBox>("CalibrationFlags", ZT_Fields::CalibrationFlags, false);
    // The flag list spans the three limit rows in column 2, aligned to the top, and column 2 takes
    // the spare width.
    lg->addWidget(CalibrationFlags, 0, 2, row, 1, Qt::AlignTop);
    lg->setColumnStretch(2, 1);

    auto* gradient = new QGroupBox(QString::fromUtf8("Коррекция по градиенту"), this);
    gradient->setObjectName("GradientGroup");
    auto* gg = new QGridLayout(gradient);
    GradSigOffset = BindEdit("GradSigOffset", ZT_Fields::GradSigOffset, "%g");
    GradSigKoef = BindEdit("GradSigKoef", ZT_Fields::GradSigKoef, "%g");
    gg->addWidget(new QLabel(QString::fromUtf8("Нулевое смещение"), gradient), 0, 0);
    gg->addWidget(GradSigOffset, 0, 1);
    gg->addWidget(new QLabel(QString::fromUtf8("Коэффициент коррекции"), gradient), 1, 0);
    gg->addWidget(GradSigKoef, 1, 1);
    // The group starts hidden, but its edits are still bound and still collected by CollectPage
    // through kGradientSet.
    gradient->hide();
    CollectSet(kGradientSet, {GradSigOffset, GradSigKoef});

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(limits);
    bottom->addWidget(gradient);
    bottom->addStretch(1);
    root->addLayout(bottom);
    root->addStretch(1);

    connect(GetSetup, &QPushButton::clicked, this, [this] { GetSetupClick(GetSetup); });
    connect(SetSetup, &QPushButton::clicked, this, [this] { SetSetupClick(SetSetup); });
    // textChanged also fires on setText, so ReadSection's filling of the edits reaches the output
    // page too.
    connect(Qmin, &QLineEdit::textChanged, this, [this] { emit QminChanged(EditValue(Qmin)); });
    connect(Qmax, &QLineEdit::textChanged, this, [this] { emit QmaxChanged(EditValue(Qmax)); });
}

// The grid is sized to show every cell. The width is the sum of the scaled column widths (447
// before scaling), and the height is the header plus kKoefSections rows. Both get two frame widths
// and 2 more pixels.
TGoodTable* NewKoefTable(QWidget* parent, const char* name)
{
    auto* table = new TGoodTable(parent);
    table->setObjectName(name);
    table->SetColCount(4);
    table->SetRowCount(kKoefSections);
    // Column 0 holds the row numbers 1 to kKoefSections, set below, and cannot be edited.
    table->SetColReadOnly(0, true);
    int width = 0;
    for (int col = 0; col < 4; ++col) {
        table->SetWidths(col, table->ScaledWidth(kKoefWidths[col]));
        width += table->Widths(col);
    }
    table->SetCaptions(1, QString::fromUtf8("Код"));
    table->SetCaptions(2, "A");
    table->SetCaptions(3, "B");
    for (int row = 0; row < kKoefSections; ++row)
        table->SetCells(row, 0, QString::number(row + 1));
    table->setToolTip(QString::fromUtf8("Коэффициенты кусочно-линейной апроксимации"));
    // The whole grid in view: five rows need no scroll bars.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFixedSize(width + 2 * table->frameWidth() + 2,
                        TGoodTable::HeaderHeight + kKoefSections * TGoodTable::RowHeight +
                            2 * table->frameWidth() + 2);
    return table;
}

// Only columns 1 to 3 are read, trimmed, into cells[row][0] to cells[row][2]. The row numbers are
// skipped.
TKoefCells KoefTableCells(const TGoodTable* table)
{
    TKoefCells cells{};
    for (int row = 0; row < kKoefSections; ++row)
        for (int col = 0; col < 3; ++col)
            cells[size_t(row)][size_t(col)] = table->Cells(row, col + 1).trimmed().toStdString();
    return cells;
}

// Writes the same three columns back and leaves the row numbers as they are.
void SetKoefTableCells(TGoodTable* table, const TKoefCells& cells)
{
    for (int row = 0; row < kKoefSections; ++row)
        for (int col = 0; col < 3; ++col)
            table->SetCells(row, col + 1, QString::fromStdString(cells[size_t(row)][size_t(col)]));
}

void TCalibrationSetup::InitPage()
{
    // Bits are numbered from '1' in the list. The fixed height fits all items plus 8 pixels, so
    // the list never scrolls.
    CalibrationFlags->SetFirstBitSym('1');
    CalibrationFlags->setFixedHeight(CalibrationFlags->CellSize() * CalibrationFlags->ItemCount() + 8);
    CalibrationFlags->setMinimumWidth(320);
}

TKoefCells TCalibrationSetup::KoefCells(bool reverse) const
{
    return KoefTableCells(KoefTable(reverse));
}

void TCalibrationSetup::SetKoefCells(bool reverse, const TKoefCells& cells)
{
    SetKoefTableCells(KoefTable(reverse), cells);
}

TKoefSections TCalibrationSetup::GetSections(bool reverse) const
{
    return KoefTableToSections(KoefCells(reverse));
}

void TCalibrationSetup::ShowSections(bool reverse, const TKoefSections& sections)
{
    SetKoefCells(reverse, KoefSectionsToTable(sections));
}

// Everything is taken from what the page shows, not from the device: the grids parsed into
// sections, the edits read as reals, the flags from the list.
void TCalibrationSetup::WriteSection(const TConfiguration& node) const
{
    TCalibrationSectionStruct s;
    s.Direct = GetSections(false);
    s.Reverse = GetSections(true);
    s.Qmin = EditValue(Qmin);
    s.Qmax = EditValue(Qmax);
    s.Zero = EditValue(ZeroOffset);
    s.Flags = CalibrationFlags->BitFlags();
    WriteCalibrationSection(node, s);
}

// The grids are filled first, then the edits, then the flags. The file's values replace what the
// page showed, and nothing reaches the device until the page is collected.
void TCalibrationSetup::ReadSection(const TConfiguration& node)
{
    const TCalibrationSectionStruct s = ReadCalibrationSection(node);
    ShowSections(false, s.Direct);
    ShowSections(true, s.Reverse);
    // Typed text: the output page follows the flow range through the edits'
    // change signals.
    Qmin->setText(QString::fromStdString(KoefValueText(s.Qmin)));
    Qmax->setText(QString::fromStdString(KoefValueText(s.Qmax)));
    ZeroOffset->setText(QString::fromStdString(KoefValueText(s.Zero)));
    CalibrationFlags->SetBitFlags(s.Flags);
}

bool TCalibrationSetup::GetSetupClick(QObject* sender)
{
    // Only a call from program code (a null sender) passes true to ReadPage.
    return TDevicePageFrame::ReadPage(sender == nullptr);
}

bool TCalibrationSetup::SetSetupClick(QObject*)
{
    return WritePage();
}

void TCalibrationSetup::RefreshPage()
{
    // Without a host there is no device to read, so the page keeps what it shows.
    if (!PageHost)
        return;
    RefreshBindings();
    TKoefSections direct{}, reverse{};
    {
        // The lock covers only the two reads; the grids are filled after it is released.
        TDeviceHelperLocker locker(PageHost->Device());
        direct = GetKoefSections(PageHost->Device(), false);
        reverse = GetKoefSections(PageHost->Device(), true);
    }
    // A grid being edited is left alone, like any focused control.
    if (!HasFocus(DirectKoef))
        ShowSections(false, direct);
    if (!HasFocus(ReverseKoef))
        ShowSections(true, reverse);
    // The bindings refresh with signals blocked; the output page follows the
    // flow range as read all the same.
    emit QminChanged(EditValue(Qmin));
    emit QmaxChanged(EditValue(Qmax));
}

bool TCalibrationSetup::CollectPage()
{
    // The flow limits, the tables' reals and the rest are checked as the
    // floats stored, by the section's one check.
    return CollectSection(TConfigSection::Calibration, [this] {
        const TKoefSections direct = GetSections(false);
        const TKoefSections reverse = GetSections(true);
        if (!CollectBindings(0) || !CollectBindings(kGradientSet))
            return false;
        TDeviceHelperLocker locker(PageHost->Device());
        SetKoefSections(PageHost->Device(), false, direct);
        SetKoefSections(PageHost->Device(), true, reverse);
        return true;
    });
}
