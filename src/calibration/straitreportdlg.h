#pragma once
// TReportDlg: the fields of a rig session's protocol that the user types
// ("Протокол"): the meter (filled from the identification when a meter is
// connected), the date, the rig and its reference, the operator, the
// ambient conditions, the accuracy class with its table of permitted
// errors per flow range, and whether every packet goes into the protocol. The rig, the operator and the class
// with its table are remembered in the registry (key `Strait\Report`) between uses.

#include "calibration/straitreport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;

// The registry key of the remembered fields.
extern const char* const kReportKey;

class TReportDlg : public QDialog {
    Q_OBJECT
public:
    explicit TReportDlg(QWidget* parent = nullptr);

    // Shows the fields of `setup`; on OK stores them back, with whether
    // the protocol covers every packet with points ("Все пакеты") rather
    // than the current one, and answers true.
    static bool Execute(QWidget* parent, StraitNamespace::ReportSetupStruct& setup, bool& allPackets);

    void SetSetup(const StraitNamespace::ReportSetupStruct& setup);
    // The fields as typed; raises Exception for a limits row that is not
    // a range with its limit.
    StraitNamespace::ReportSetupStruct Setup() const;

    // The remembered fields over `setup`, and back into the registry.
    static void ReadRemembered(StraitNamespace::ReportSetupStruct& setup);
    static void WriteRemembered(const StraitNamespace::ReportSetupStruct& setup);

private:
    // "Заполнить": the class's default table for the typed largest flow.
    void FillClick();
    void OkClick();
    // The table's rows (at most six).
    void ShowLimits(const StraitNamespace::ErrorLimitTable& table);

    StraitNamespace::ReportSetupStruct Kept; // what the dialog does not show
    QLineEdit *Model, *Modification, *SerialNumber, *Version, *Du, *DateTime;
    QLineEdit *RigName, *RigSerial, *RigCalibrationDue, *Operator, *Temperature, *Pressure;
    QComboBox* AccuracyClass;
    QLineEdit* Qmax;
    QTableWidget* Limits;
    QCheckBox* AllPackets;
};
