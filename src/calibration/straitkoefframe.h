#pragma once
// TStraitKoeficient: "Коэффициенты", the window between a packet's
// approximation segments and the correction grids of the calibration page.
// It shows the segments in a five-row grid laid out like the page's, copies
// them to the page's direct or reverse grid or takes them from there, and
// hands the edited list back. It never talks to the meter itself: the page
// writes its block when the engineer sends it.

#include "calibration/straitcore.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class TCalibrationSetup;
class TGoodTable;

class TStraitKoeficient : public QDialog {
    Q_OBJECT
public:
    explicit TStraitKoeficient(QWidget* parent = nullptr);

    // The page whose grids and gradient correction fields the window reads
    // and writes; without one those commands do nothing.
    void SetCalibrationPage(TCalibrationSetup* page);
    // Shows the list: one row per segment (five at most), "Код" the
    // segment's end rounded to a whole code, empty on the fifth row; rows
    // without a segment empty.
    void SetLines(const StraitNamespace::LineList& lines);
    StraitNamespace::LineList Lines() const { return Lines_; }

    // Shows the window modally; on OK `lines` takes the grid's five
    // segments and the answer is true.
    static bool Execute(QWidget* parent, TCalibrationSetup* page, StraitNamespace::LineList& lines);

    // Handlers of "Считать из настроек" and "Установить в настройки" of the
    // direct (`reverse` false) or reverse group and "Считать".
    void GetFromSetupClick(bool reverse);
    void SetToSetupClick(bool reverse);
    void ReadClick();
    // "OK": the table becomes the segment list, then the window closes
    // accepted.
    void accept() override;

    TGoodTable* Table() const { return StraitKoef; }

private:
    // The grid read into the list: always five segments.
    void TakeTable();

    StraitNamespace::LineList Lines_;
    TCalibrationSetup* Page = nullptr;
    TGoodTable* StraitKoef;
    QLineEdit* GradSigOffset;
    QLineEdit* GradSigKoef;
    QPushButton* ReadButton;
};
