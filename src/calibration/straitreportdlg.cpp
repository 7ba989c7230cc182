/*
 * A modal dialog that collects the ReportSetupStruct fields for a protocol and checks them before
 * closing. Execute loads a setup with SetSetup, and on OK reads it back through Setup(). Setup()
 * joins the limit grid into the "from-to:limit;" text and runs ParseLimitTable on it, so an
 * invalid row throws. OkClick runs Setup() only as that check and keeps the dialog open with the
 * message; FillClick fills the grid from a class table. ReadRemembered and WriteRemembered keep
 * the rig, operator, class and limit fields in the registry between sessions, apart from any
 * dialog instance.
 */
#include "calibration/straitreportdlg.h"

#include "controls/buttons.h"
#include "controls/questions.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace StraitNamespace;

// The registry key from which ReadRemembered and to which WriteRemembered keep their values.
const char* const kReportKey = "\\Software\\Selvar\\RAZevedavureva\\Strait\\Report";

namespace {

// The grid's row count: ShowLimits drops rows past it, and Setup reads only these.
constexpr int kLimitRows = 6;

QString Utf(const char* text)
{
    return QString::fromUtf8(text);
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The remembered text fields: registry value and setup member.
const std::pair<const char*, std::string ReportSetupStruct::*> kRemembered[] = {
    {"RigName", &ReportSetupStruct::RigName},
    {"RigSerial", &ReportSetupStruct::RigSerial},
    {"RigCalibrationDue", &ReportSetupStruct::RigCalibrationDue},
    {"Operator", &ReportSetupStruct::Operator},
    {"AccuracyClass", &ReportSetupStruct::AccuracyClass},
};

QLineEdit* Field(QFormLayout* form, const char* name, const char* label, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // A minimum width of about 24 average characters, so the fields do not shrink below a typical
    // value.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 24);
    form->addRow(Utf(label), edit);
    return edit;
}

} // namespace

TReportDlg::TReportDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("ReportDlg");
    setWindowTitle(Utf("Протокол"));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    root->addLayout(columns);

    auto* meter = new QGroupBox(Utf("Прибор"), this);
    auto* meterForm = new QFormLayout(meter);
    Model = Field(meterForm, "Model", "Прибор", meter);
    Modification = Field(meterForm, "Modification", "Модификация", meter);
    SerialNumber = Field(meterForm, "SerialNumber", "Заводской номер", meter);
    Version = Field(meterForm, "Version", "Версия ПО", meter);
    Du = Field(meterForm, "Du", "Ду, мм", meter);
    DateTime = Field(meterForm, "DateTime", "Дата и время", meter);
    columns->addWidget(meter);

    auto* rig = new QGroupBox(Utf("Установка"), this);
    auto* rigForm = new QFormLayout(rig);
    RigName = Field(rigForm, "RigName", "Установка", rig);
    RigSerial = Field(rigForm, "RigSerial", "Заводской номер", rig);
    RigCalibrationDue = Field(rigForm, "RigCalibrationDue", "Поверка действительна до", rig);
    Operator = Field(rigForm, "Operator", "Оператор", rig);
    Temperature = Field(rigForm, "Temperature", "Температура воздуха, °C", rig);
    Pressure = Field(rigForm, "Pressure", "Давление, кПа", rig);
    columns->addWidget(rig);

    auto* limits = new QGroupBox(Utf("Допускаемая погрешность (поверка)"), this);
    auto* limitsGrid = new QGridLayout(limits);
    AccuracyClass = new QComboBox(limits);
    AccuracyClass->setObjectName("AccuracyClass");
    AccuracyClass->setEditable(true);
    for (const char* name : AccuracyClassNames)
        AccuracyClass->addItem(Utf(name));
    Qmax = new QLineEdit(limits);
    Qmax->setObjectName("Qmax");
    QPushButton* fill = NewButton("FillLimits", "Заполнить", limits, "Таблица допусков класса для Qнаиб");
    limitsGrid->addWidget(new QLabel(Utf("Класс точности"), limits), 0, 0);
    limitsGrid->addWidget(AccuracyClass, 0, 1);
    limitsGrid->addWidget(new QLabel(Utf("Qнаиб, м³/ч"), limits), 0, 2);
    limitsGrid->addWidget(Qmax, 0, 3);
    limitsGrid->addWidget(fill, 0, 4);
    Limits = new QTableWidget(kLimitRows, 3, limits);
    Limits->setObjectName("Limits");
    Limits->setHorizontalHeaderLabels({Utf("Расход от, м³/ч"), Utf("Расход до, м³/ч"), Utf("Допуск, ±%")});
    Limits->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Limits->verticalHeader()->setDefaultSectionSize(Limits->fontMetrics().height() + 6);
    Limits->setMinimumHeight(Limits->fontMetrics().height() * (kLimitRows + 3) + 12);
    limitsGrid->addWidget(Limits, 1, 0, 1, 5);
    root->addWidget(limits);

    auto* buttons = new QHBoxLayout;
    AllPackets = new QCheckBox(Utf("Все пакеты"), this);
    AllPackets->setObjectName("AllPackets");
    AllPackets->setToolTip(Utf("Точки всех пакетов с точками, а не только текущего"));
    buttons->addWidget(AllPackets);
    buttons->addStretch(1);
    QPushButton* ok = AddOkCancel(buttons, this);
    root->addLayout(buttons);
    // Drops whatever AddOkCancel connected from OK to the dialog, so OK goes through OkClick's
    // check instead of closing directly.
    disconnect(ok, nullptr, this, nullptr);
    connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(fill, &QPushButton::clicked, this, [this] { FillClick(); });
}

bool TReportDlg::Execute(QWidget* parent, ReportSetupStruct& setup, bool& allPackets)
{
    // setup and allPackets are read and written in place; a cancel leaves both as they were.
    TReportDlg dialog(parent);
    dialog.SetSetup(setup);
    dialog.AllPackets->setChecked(allPackets);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    setup = dialog.Setup();
    allPackets = dialog.AllPackets->isChecked();
    return true;
}

void TReportDlg::SetSetup(const ReportSetupStruct& setup)
{
    // Keeps the members the dialog has no fields for (the coefficients), so Setup() can return
    // them unchanged.
    Kept = setup;
    const std::pair<QLineEdit*, const std::string*> texts[] = {
        {Model, &setup.Model},
        {Modification, &setup.Modification},
        {SerialNumber, &setup.SerialNumber},
        {Version, &setup.Version},
        {Du, &setup.Du},
        {DateTime, &setup.DateTime},
        {RigName, &setup.RigName},
        {RigSerial, &setup.RigSerial},
        {RigCalibrationDue, &setup.RigCalibrationDue},
        {Operator, &setup.Operator},
        {Temperature, &setup.Temperature},
        {Pressure, &setup.Pressure},
    };
    for (const auto& [edit, text] : texts)
        edit->setText(Q(*text));
    // The combo is editable, so a class that is not in the list still shows as typed.
    AccuracyClass->setCurrentText(Q(setup.AccuracyClass));
    ShowLimits(setup.Limits);
}

ReportSetupStruct TReportDlg::Setup() const
{
    // Starts from the kept copy, then overwrites every field the dialog shows.
    ReportSetupStruct setup = Kept;
    const std::pair<QLineEdit*, std::string*> texts[] = {
        {Model, &setup.Model},
        {Modification, &setup.Modification},
        {SerialNumber, &setup.SerialNumber},
        {Version, &setup.Version},
        {Du, &setup.Du},
        {DateTime, &setup.DateTime},
        {RigName, &setup.RigName},
        {RigSerial, &setup.RigSerial},
        {RigCalibrationDue, &setup.RigCalibrationDue},
        {Operator, &setup.Operator},
        {Temperature, &setup.Temperature},
        {Pressure, &setup.Pressure},
    };
    for (const auto& [edit, text] : texts)
        *text = edit->text().trimmed().toStdString();
    setup.AccuracyClass = AccuracyClass->currentText().trimmed().toStdString();
    // The rows in the table's own text form, so that one parser checks
    // the window and the command line alike.
    std::string text;
    for (int r = 0; r < kLimitRows; ++r) {
        QString cells[3];
        for (int c = 0; c < 3; ++c)
            if (const QTableWidgetItem* item = Limits->item(r, c))
                cells[c] = item->text().trimmed();
        if (cells[0].isEmpty() && cells[1].isEmpty() && cells[2].isEmpty())
            continue;
        // A partly filled row, a '-' in a flow cell or a ':' in the limit cell would shift the
        // separators of the joined text, so it is rejected here with the row number.
        if (cells[0].isEmpty() || cells[1].isEmpty() || cells[2].isEmpty() || cells[0].contains('-') ||
            cells[1].contains('-') || cells[2].contains(':'))
            throw Exception(Format("Неверная строка таблицы допусков: %d", r + 1));
        // Cells "2", "10" and "1" become "2-10:1;"; ParseLimitTable skips the empty item left by
        // the trailing ';'.
        text += (cells[0] + "-" + cells[1] + ":" + cells[2] + ";").toStdString();
    }
    // May throw; Execute calls this only after OkClick has already parsed the same grid.
    setup.Limits = ParseLimitTable(text);
    return setup;
}

void TReportDlg::FillClick()
{
    // An unknown class, or a Qmax that ClassLimits rejects (not positive or not finite), gives an
    // empty table and only the message.
    const ErrorLimitTable table = ClassLimits(AccuracyClass->currentText().trimmed().toStdString(),
                                              StrToReal(Qmax->text().toStdString()));
    if (table.empty()) {
        Ask(this,
            TQuestion{Utf("Внимание"), Utf("Нет таблицы для этого класса или не задан Qнаиб"), {Utf("OK")}});
        return;
    }
    ShowLimits(table);
}

void TReportDlg::ShowLimits(const ErrorLimitTable& table)
{
    // Cleared first, so cells of an earlier, longer table do not stay behind; the header labels
    // are kept.
    Limits->clearContents();
    for (size_t i = 0; i < table.size() && i < size_t(kLimitRows); ++i) {
        const double values[] = {table[i].FlowFrom, table[i].FlowTo, table[i].Limit};
        for (int c = 0; c < 3; ++c)
            Limits->setItem(int(i), c, new QTableWidgetItem(Q(Format("%g", values[c]))));
    }
}

void TReportDlg::OkClick()
{
    try {
        // Only the check matters here: the result is thrown away, and Execute reads the grid again
        // after accept.
        Setup();
    } catch (const std::exception& error) {
        Ask(this, TQuestion{Utf("Внимание"), QString::fromUtf8(error.what()), {Utf("OK")}});
        return;
    }
    accept();
}

void TReportDlg::ReadRemembered(ReportSetupStruct& setup)
{
    TRegistry registry;
    // Without the key the setup stays as the caller gave it.
    if (!registry.OpenKey(kReportKey, false))
        return;
    for (const auto& [name, field] : kRemembered)
        setup.*field = registry.ReadStringDef(name, setup.*field);
    try {
        // The default is the current table as text; if the stored text fails to parse, the
        // assignment never happens and the table stays unchanged.
        setup.Limits = ParseLimitTable(registry.ReadStringDef("Limits", LimitTableText(setup.Limits)));
    } catch (const std::exception&) {
        // A damaged table is typed again.
    }
}

void TReportDlg::WriteRemembered(const ReportSetupStruct& setup)
{
    TRegistry registry;
    // true creates the key when it is missing. Only the rig, operator, class and limit fields are
    // stored, none of the meter's.
    registry.OpenKey(kReportKey, true);
    for (const auto& [name, field] : kRemembered)
        registry.WriteString(name, setup.*field);
    registry.WriteString("Limits", LimitTableText(setup.Limits));
}
