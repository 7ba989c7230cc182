/*
 * A modal tool dialog that moves approximation segments between a LineList, its own coefficient
 * grid and the calibration page's direct or reverse grid. Every transfer goes through the
 * fixed-size TKoefSections array. On the way a list is cut or padded to that size, and each
 * segment end becomes a whole unsigned code. Lines_ holds the list: SetLines fills the grid from
 * it, and TakeTable rebuilds it from the grid before it leaves the window, on OK or on a copy to
 * the page.
 */
#include "calibration/straitkoefframe.h"

#include "controls/buttons.h"
#include "controls/goodtable.h"
#include "pages/calibrationframe.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace StraitNamespace;
using namespace ZT_Pages;

namespace {

// The meter keeps a segment's end as an unsigned whole code: the nearest
// one, 0 for a negative or undefined end, the largest for one beyond.
uint32_t StopCode(double stop)
{
    // The negated test sends NaN to 0, along with zero and negative ends.
    if (!(stop > 0))
        return 0;
    const double rounded = std::nearbyint(stop);
    // Example: 12.6 becomes 13, and 5e9, above this limit, becomes the largest code.
    constexpr double kLargest = std::numeric_limits<uint32_t>::max();
    return rounded >= kLargest ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(rounded);
}

TKoefSections ToSections(const LineList& lines)
{
    TKoefSections sections{};
    // Lines beyond the array's size are dropped, and rows without a line stay value-initialized,
    // all zero.
    for (size_t row = 0; row < sections.size() && row < lines.size(); ++row)
        sections[row] = TKoefSectionStruct{lines[row].A, lines[row].B, StopCode(lines[row].Stop)};
    return sections;
}

LineList ToLines(const TKoefSections& sections)
{
    LineList lines;
    // One line is made per array entry, zero rows included, so the result always has the array's
    // length.
    for (const TKoefSectionStruct& s : sections)
        lines.push_back(LineApproximation{s.A, s.B, static_cast<double>(s.Stop)});
    return lines;
}

} // namespace

TStraitKoeficient::TStraitKoeficient(QWidget* parent) : QDialog(parent)
{
    setObjectName("StraitKoeficient");
    setWindowTitle(QString::fromUtf8("Коэффициенты"));
    setWindowFlag(Qt::Tool);
    setModal(true);
    auto* root = new QVBoxLayout(this);

    StraitKoef = NewKoefTable(this, "StraitKoef");
    root->addWidget(StraitKoef, 0, Qt::AlignHCenter);

    auto* groups = new QHBoxLayout;
    // One loop builds both groups, and each lambda captures its own copy of reverse to tell the
    // direction.
    for (bool reverse : {false, true}) {
        auto* group = new QGroupBox(QString::fromUtf8(reverse ? "Коэффициенты обратного направления"
                                                              : "Коэффициенты прямого направления"),
                                    this);
        group->setObjectName(reverse ? "ReverseGroup" : "DirectGroup");
        auto* layout = new QVBoxLayout(group);
        QPushButton* get = NewButton(reverse ? "GetReverse" : "GetDirect", "Считать из настроек", group);
        QPushButton* set = NewButton(reverse ? "SetReverse" : "SetDirect", "Установить в настройки", group);
        layout->addWidget(get);
        layout->addWidget(set);
        groups->addWidget(group);
        connect(get, &QPushButton::clicked, this, [this, reverse] { GetFromSetupClick(reverse); });
        connect(set, &QPushButton::clicked, this, [this, reverse] { SetToSetupClick(reverse); });
    }
    root->addLayout(groups);

    // The correction by the signal gradient is not offered yet: the fields
    // only travel between the page and this window.
    auto* gradient = new QGroupBox(QString::fromUtf8("Коррекция по градиенту"), this);
    gradient->setObjectName("GradientGroup");
    auto* gg = new QGridLayout(gradient);
    GradSigOffset = new QLineEdit(gradient);
    GradSigOffset->setObjectName("GradSigOffset");
    GradSigKoef = new QLineEdit(gradient);
    GradSigKoef->setObjectName("GradSigKoef");
    gg->addWidget(new QLabel(QString::fromUtf8("Нулевое смещение"), gradient), 0, 0);
    gg->addWidget(GradSigOffset, 0, 1);
    gg->addWidget(new QLabel(QString::fromUtf8("Коэффициент коррекции"), gradient), 1, 0);
    gg->addWidget(GradSigKoef, 1, 1);
    gradient->hide();
    root->addWidget(gradient);

    auto* bottom = new QHBoxLayout;
    ReadButton = NewButton("ReadButton", "Считать", this);
    bottom->addWidget(ReadButton);
    bottom->addStretch(1);
    AddOkCancel(bottom, this);
    root->addLayout(bottom);

    connect(ReadButton, &QPushButton::clicked, this, [this] { ReadClick(); });
}

void TStraitKoeficient::SetCalibrationPage(TCalibrationSetup* page)
{
    Page = page;
}

void TStraitKoeficient::SetLines(const LineList& lines)
{
    // Lines_ keeps the list as given, untrimmed; only the grid goes through the section array.
    Lines_ = lines;
    TKoefCells cells = KoefSectionsToTable(ToSections(lines));
    // ToSections leaves the missing rows zero, and clearing their cells shows them empty rather
    // than as a zero segment.
    for (size_t row = lines.size(); row < cells.size(); ++row)
        cells[row] = {};
    SetKoefTableCells(StraitKoef, cells);
}

bool TStraitKoeficient::Execute(QWidget* parent, TCalibrationSetup* page, LineList& lines)
{
    TStraitKoeficient window(parent);
    window.SetCalibrationPage(page);
    window.SetLines(lines);
    // lines changes only on OK; cancel leaves the caller's list as it was.
    if (window.exec() != QDialog::Accepted)
        return false;
    lines = window.Lines();
    return true;
}

void TStraitKoeficient::TakeTable()
{
    // The round trip through sections means the stops come back as whole codes.
    Lines_ = ToLines(KoefTableToSections(KoefTableCells(StraitKoef)));
}

void TStraitKoeficient::GetFromSetupClick(bool reverse)
{
    if (Page) {
        SetLines(ToLines(Page->GetSections(reverse)));
        // The gradient fields are copied along with the grid even though their group is hidden.
        GradSigOffset->setText(Page->GradSigOffsetEdit()->text());
        GradSigKoef->setText(Page->GradSigKoefEdit()->text());
    }
}

void TStraitKoeficient::SetToSetupClick(bool reverse)
{
    if (!Page)
        return;
    // The grid is read first so that edits not yet confirmed with OK reach the page; this also
    // updates Lines_.
    TakeTable();
    Page->ShowSections(reverse, ToSections(Lines_));
    Page->GradSigOffsetEdit()->setText(GradSigOffset->text());
    Page->GradSigKoefEdit()->setText(GradSigKoef->text());
}

void TStraitKoeficient::ReadClick()
{
    // The read is the page's own command, and this window only forwards it together with its
    // button.
    if (Page)
        Page->GetSetupClick(ReadButton);
}

void TStraitKoeficient::accept()
{
    // Reading the table before closing is what lets Lines() and Execute return the grid's content.
    TakeTable();
    QDialog::accept();
}
