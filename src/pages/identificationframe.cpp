/*
 * Builds the identification page in four groups: identification, checksums, clock, and archive
 * clearing. Most controls are bound to fields through the page base's Bind helpers, while the
 * model name, version and modification displays are filled from the device identity. Focus groups
 * and collect sets control which controls a refresh skips and which command stores them. The clock
 * pickers and the correction spins are written only by their own buttons, and the start-time
 * pickers and work mode are never written. A refresh runs with updating_ set, so control signals
 * do not rebuild the designation per control; it is rebuilt once at the end, together with the
 * device title. Each command collects its set and then writes one block through PageHost.
 */
#include "pages/identificationframe.h"

#include "controls/buttons.h"
#include "util/sysutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

using namespace ZT_namespace;
using namespace ZT_namespace::ZT_Fields;

namespace {

// Collect-set numbers for the two clock commands. Set 0 is the page's own collect, and -1 is never
// stored.
constexpr int kClockSet = 1;
constexpr int kCorrectionSet = 2;

int SelectedIndex(const QComboBox* combo)
{
    // No selection counts as index 0, matching what a list binding stores for an empty selection.
    return combo->currentIndex() < 0 ? 0 : combo->currentIndex();
}

} // namespace

TIdentification::TIdentification(QWidget* parent) : TDevicePageFrame(parent)
{
    setObjectName("Identification");
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    GetSetup = NewButton("GetSetup", "Считать", this);
    top->addWidget(GetSetup);
    top->addStretch(1);
    root->addLayout(top);

    auto* columns = new QHBoxLayout;
    root->addLayout(columns, 1);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // "Идентификация"
    auto* ident = new QGroupBox(QString::fromUtf8("Идентификация"), this);
    ident->setObjectName("IdentificationGroup");
    auto* ig = new QGridLayout(ident);
    int row = 0;
    // Captures `row` by reference, so each group resets it to 0 before adding rows. The label is
    // returned so that callers can hide it along with the widget.
    auto add = [&](QGridLayout* grid, const char* caption, QWidget* widget) {
        auto* label = new QLabel(QString::fromUtf8(caption));
        grid->addWidget(label, row, 0);
        grid->addWidget(widget, row, 1);
        ++row;
        return label;
    };
    // Zero-padded to eight digits: 1234 is shown as "00001234".
    SerialNumber = BindEdit("SerialNumber", ZT_Fields::SerialNumber, "%08u");
    DuCombo = new QComboBox(ident);
    DuCombo->setObjectName("DuCombo");
    DuCombo->setEditable(true);
    DuCombo->setInsertPolicy(QComboBox::NoInsert);
    // The Ду list offers the usual bores; the edit takes any number.
    DuCombo->addItems(TextList(NominalDiameterList));
    DuCombo->setCurrentIndex(-1);
    // Here the number is the combo's edit text, formatted "%2u" (width 2).
    Bind(std::make_unique<ZT_Binding::TNumberBinding>(DuCombo, ZT_Fields::Du, "%2u",
                                                      "Не корректное значение Ду"));
    TypeDevice = BindList("TypeDevice", ZT_Fields::Type);
    ClassDevice = BindList("ClassDevice", ZT_Fields::ClassDevice);
    PluginCard1 = BindList("PluginCard1", ZT_Fields::PluginCard1);
    PluginCard2 = BindList("PluginCard2", ZT_Fields::PluginCard2);
    ArchiveModule = BindCheck("ArchiveModule", "Модуль архивов", ZT_Fields::ArchiveModule);
    ReverseModification =
        BindCheck("ReverseModification", "Реверсивное исполнение", ZT_Fields::ReverseModification);
    Identification = AddDisplay("Identification");
    Modification = AddDisplay("Modification");
    Version = AddDisplay("Version");
    ModelName = AddDisplay("ModelName");
    // The third argument makes this list read-only; it is also placed in the never-stored set
    // below.
    WorkMode = BindList("WorkMode", ZT_Fields::DeviceWorkMode, true);
    SetSystemSetup = NewButton("SetSystemSetup", "Установить", ident);
    add(ig, "Заводской номер", SerialNumber);
    add(ig, "Ду", DuCombo);
    add(ig, "Тип", TypeDevice);
    add(ig, "Класс", ClassDevice);
    QLabel* card1 = add(ig, "Плата расширения 1", PluginCard1);
    QLabel* card2 = add(ig, "Плата расширения 2", PluginCard2);
    // These two check boxes have no label and sit in the value column.
    ig->addWidget(ArchiveModule, row++, 1);
    ig->addWidget(ReverseModification, row++, 1);
    add(ig, "Идентификация", Identification);
    add(ig, "Аппаратная модификация", Modification);
    add(ig, "Версия ПО", Version);
    add(ig, "Наименование ПО", ModelName);
    add(ig, "Режим работы ", WorkMode);
    ig->addWidget(SetSystemSetup, row++, 1, Qt::AlignRight);
    // Hides these controls and their labels; the two boxes have no labels. Their bindings are
    // created above.
    for (QWidget* hidden : {static_cast<QWidget*>(PluginCard1), static_cast<QWidget*>(PluginCard2),
                            static_cast<QWidget*>(card1), static_cast<QWidget*>(card2),
                            static_cast<QWidget*>(ArchiveModule), static_cast<QWidget*>(ReverseModification)})
        hidden->hide();
    left->addWidget(ident);

    // "Контрольные суммы"
    auto* sums = new QGroupBox(QString::fromUtf8("Контрольные суммы"), this);
    sums->setObjectName("ChecksumGroup");
    auto* cg = new QGridLayout(sums);
    row = 0;
    // Checksums are shown as four hex digits: 0x1A2B is shown as "1A2B".
    FirmwareCS = BindDisplay("FirmwareCS", ZT_Fields::rcFirmware, "%04X");
    MetrologyCS = BindDisplay("MetrologyCS", ZT_Fields::rcMetrology, "%04X");
    SetupCS = BindDisplay("SetupCS", ZT_Fields::rcSetup, "%04X");
    CalibrationCS = BindDisplay("CalibrationCS", ZT_Fields::rcCalibration, "%04X");
    // Read-only: shown even while one of them has the focus.
    for (QLineEdit* sum : {FirmwareCS, MetrologyCS, SetupCS, CalibrationCS})
        BindingOf(sum)->IgnoresFocus = true;
    add(cg, "Встроенного ПО", FirmwareCS);
    add(cg, "Метрологической части ПО", MetrologyCS);
    add(cg, "Настроечных параметров", SetupCS);
    add(cg, "Калибровочных параметров", CalibrationCS);
    left->addWidget(sums);
    left->addStretch(1);

    // "Время и дата"
    auto* clock = new QGroupBox(QString::fromUtf8("Время и дата"), this);
    clock->setObjectName("DateTimeGroup");
    auto* tg = new QGridLayout(clock);
    row = 0;
    CurrentDatePicker = new QDateEdit(clock);
    CurrentDatePicker->setObjectName("CurrentDatePicker");
    CurrentDatePicker->setDisplayFormat("dd/MM/yyyy");
    CurrentTimePicker = new QTimeEdit(clock);
    CurrentTimePicker->setObjectName("CurrentTimePicker");
    CurrentTimePicker->setDisplayFormat("HH:mm:ss");
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(CurrentDatePicker);
    pickers->addWidget(CurrentTimePicker);
    tg->addLayout(pickers, row++, 0, 1, 2);
    // Each spin box's range comes from its field's type and declared range.
    RTCCorrection = BindSpin("RTCCorrection", ZT_Fields::RTCCorrection);
    TimeCorrection = BindSpin("TimeCorrection", ZT_Fields::TimeCorrection);
    add(tg, "Коррецция RTC (ppm)", RTCCorrection);
    add(tg, "Разрешенная коррекция (мин)", TimeCorrection);
    SetDataTimeButton = NewButton("SetDataTimeButton", "Время и дата", clock);
    SetCurrentDataTimeButton = NewButton("SetCurrentDataTimeButton", "Время с ПК", clock);
    SetTimeCorrection = NewButton("SetTimeCorrection", "Коррекция", clock);
    auto* clockButtons = new QHBoxLayout;
    clockButtons->addWidget(SetDataTimeButton);
    clockButtons->addWidget(SetCurrentDataTimeButton);
    clockButtons->addWidget(SetTimeCorrection);
    tg->addLayout(clockButtons, row++, 0, 1, 2);
    SoftwareStamp = AddDisplay("SoftwareStamp");
    // The stamp display is created and then hidden, together with its label.
    QLabel* stampLabel = add(tg, "Время / Дата ПО", SoftwareStamp);
    SoftwareStamp->hide();
    stampLabel->hide();
    right->addWidget(clock);

    // "Очистка архива и текущих параметров"
    auto* clear = new QGroupBox(QString::fromUtf8("Очистка архива и текущих параметров"), this);
    clear->setObjectName("ClearArchiveGroup");
    auto* kg = new QGridLayout(clear);
    row = 0;
    InitDatePicker = new QDateEdit(clear);
    InitDatePicker->setObjectName("InitDatePicker");
    InitDatePicker->setDisplayFormat("dd/MM/yyyy");
    // Shows the start time; the user cannot edit it, and it has no step buttons.
    InitDatePicker->setReadOnly(true);
    InitDatePicker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    InitTimePicker = new QTimeEdit(clear);
    InitTimePicker->setObjectName("InitTimePicker");
    InitTimePicker->setDisplayFormat("HH:mm:ss");
    InitTimePicker->setReadOnly(true);
    InitTimePicker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    kg->addWidget(new QLabel(QString::fromUtf8("Время начала работы")), row++, 0, 1, 2);
    kg->addWidget(InitDatePicker, row, 0);
    kg->addWidget(InitTimePicker, row++, 1);
    ResetJournalCheck = new QCheckBox(QString::fromUtf8("Сброс журнала оператора"), clear);
    ResetJournalCheck->setObjectName("ResetJournalCheck");
    ResetCountersCheck = new QCheckBox(QString::fromUtf8("Сброс счетчиков"), clear);
    ResetCountersCheck->setObjectName("ResetCountersCheck");
    kg->addWidget(ResetJournalCheck, row++, 0, 1, 2);
    kg->addWidget(ResetCountersCheck, row++, 0, 1, 2);
    ResetJournalCheck->hide();
    ResetCountersCheck->hide();
    ClaerArchiveProgressBar = new QProgressBar(clear);
    ClaerArchiveProgressBar->setObjectName("ClaerArchiveProgressBar");
    // Progress runs from 0 to 30; RefreshPage clamps the register to this maximum.
    ClaerArchiveProgressBar->setRange(0, 30);
    ClaerArchiveProgressBar->setValue(0);
    ClaerArchiveProgressBar->setTextVisible(false);
    kg->addWidget(ClaerArchiveProgressBar, row++, 0, 1, 2);
    ClearArchiveButton = NewButton("ClearArchiveButton", "Очистить", clear);
    kg->addWidget(ClearArchiveButton, row++, 1, Qt::AlignRight);
    right->addWidget(clear);
    right->addStretch(1);

    // A date-time binding's control is its date picker, so later calls that name only the date
    // picker address both pickers.
    BindDateTime(CurrentDatePicker, CurrentTimePicker, {Year, Month, Day, Hour, Minute, Second}, false,
                 "Некоректное время");
    BindDateTime(InitDatePicker, InitTimePicker,
                 {StartYear, StartMonth, StartDay, StartHour, StartMinute, StartSecond}, true);
    // The identification fields belong together: while any of them is
    // being edited none is overwritten.
    FocusGroup({SerialNumber, DuCombo, TypeDevice, Identification, ClassDevice, SetSystemSetup, PluginCard1,
                PluginCard2, ArchiveModule, ReverseModification});
    // The clock and its correction are stored by their own commands.
    CollectSet(kClockSet, {CurrentDatePicker});
    CollectSet(kCorrectionSet, {RTCCorrection, TimeCorrection});
    // The start time and the work mode are read from the meter and never written.
    CollectSet(-1, {InitDatePicker, WorkMode});

    // Passing the button as the sender marks the read as a user click, which forces the meter to
    // be identified again.
    connect(GetSetup, &QPushButton::clicked, this, [this] { GetSetupClick(GetSetup); });
    connect(SetSystemSetup, &QPushButton::clicked, this, [this] { SetSystemSetupClick(SetSystemSetup); });
    // Both clock buttons share one handler, and the sender tells them apart.
    connect(SetDataTimeButton, &QPushButton::clicked, this,
            [this] { SetDataTimeButtonClick(SetDataTimeButton); });
    connect(SetCurrentDataTimeButton, &QPushButton::clicked, this,
            [this] { SetDataTimeButtonClick(SetCurrentDataTimeButton); });
    connect(SetTimeCorrection, &QPushButton::clicked, this,
            [this] { SetTimeCorrectionClick(SetTimeCorrection); });
    connect(ClearArchiveButton, &QPushButton::clicked, this,
            [this] { ClearArchiveButtonClick(ClearArchiveButton); });

    // While updating_ is set, a refresh or section read is changing the controls. Rebuilding is
    // skipped, and the caller rebuilds once afterwards.
    auto rebuild = [this] {
        if (!updating_)
            UpdateIdentification();
    };
    connect(DuCombo, &QComboBox::editTextChanged, this, rebuild);
    // editingFinished catches the end of an edit in the combo's line edit.
    connect(DuCombo->lineEdit(), &QLineEdit::editingFinished, this, rebuild);
    for (QComboBox* combo : {TypeDevice, ClassDevice, PluginCard1, PluginCard2})
        connect(combo, &QComboBox::currentIndexChanged, this, rebuild);
    // clicked is emitted only on user action and not by setChecked, so a refresh does not trigger
    // a rebuild through these boxes.
    connect(ArchiveModule, &QCheckBox::clicked, this, rebuild);
    connect(ReverseModification, &QCheckBox::clicked, this, rebuild);
}

bool TIdentification::ReadPage(bool background)
{
    // A background read passes no sender, so the meter is not re-identified.
    return GetSetupClick(background ? nullptr : GetSetup);
}

bool TIdentification::GetSetupClick(QObject* sender)
{
    if (!PageHost)
        return false;
    // A click identifies the meter again: it may have been replaced on the line.
    if (sender)
        PageHost->Device().SetIdentified(false);
    // The base read is told it runs in the background exactly when there is no sender.
    return TDevicePageFrame::ReadPage(sender == nullptr);
}

bool TIdentification::CollectPage()
{
    // Only set 0 is collected, so the clock, the correction, the start time and the work mode stay
    // out of the page's collect.
    return CollectSection(ZT_Pages::TConfigSection::Identification, [this] { return CollectBindings(0); });
}

void TIdentification::RefreshPage()
{
    if (!PageHost)
        return;
    // Blocks the rebuild lambda while the bindings fill the controls; the designation is rebuilt
    // once after.
    updating_ = true;
    RefreshBindings();
    updating_ = false;
    UpdateIdentification();

    uint16_t progress = 0;
    {
        // The progress register is read under the device lock, which is released before any
        // control changes.
        TDeviceHelperLocker locker(PageHost->Device());
        progress = PageHost->Device().Get(ClearProgress);
    }
    // Non-zero progress means clearing is running, so the button now cancels it.
    // ClearArchiveButtonClick reads clearing_.
    clearing_ = progress != 0;
    ClearArchiveButton->setText(QString::fromUtf8(clearing_ ? "Отменить" : "Очистить"));
    // Clamps the progress register to the bar's maximum of 30: 45 is shown as 30.
    ClaerArchiveProgressBar->setValue(std::min<int>(progress, ClaerArchiveProgressBar->maximum()));
}

void TIdentification::RefreshIdentity()
{
    if (!PageHost)
        return;
    // The identity is copied once, and the three displays are filled from that copy.
    const ZT_IdentityStruct identity = PageHost->Device().Identity();
    ModelName->setText(QString::fromStdString(identity.ModelName));
    Version->setText(QString::fromStdString(identity.Version));
    Modification->setText(QString::fromStdString(identity.Modification));
}

std::string TIdentification::Designation() const
{
    // SelectedIndex maps no selection to 0, and the modulo keeps an index within the text list.
    const QString type = QString::fromUtf8(BodyTypeList[SelectedIndex(TypeDevice) % BodyTypeList.size()]);
    const QString cls =
        QString::fromUtf8(ClassDeviceList[SelectedIndex(ClassDevice) % ClassDeviceList.size()]);
    // Built from the fixed prefix, the first letter of the type text, the Ду edit text as typed,
    // and "-" followed by the class text.
    const QString text = QString::fromUtf8("ZT-А-") + type.left(1) + DuCombo->currentText() + "-" + cls;
    return text.toStdString();
}

void TIdentification::UpdateIdentification()
{
    const std::string designation = Designation();
    Identification->setText(QString::fromStdString(designation));
    // The device title is the designation followed by a space and the serial number text.
    if (PageHost)
        PageHost->SetDeviceTitle(designation + " " + SerialNumber->text().toStdString());
}

void TIdentification::WriteSection(const ZT_Pages::TConfiguration& node) const
{
    ZT_Pages::TIdentificationSectionStruct s;
    s.SerialNumber = SerialNumber->text().toStdString();
    // Ду is saved as text and the type and class as indices, with no selection saved as 0.
    s.Du = DuCombo->currentText().toStdString();
    s.Type = SelectedIndex(TypeDevice);
    s.Class = SelectedIndex(ClassDevice);
    ZT_Pages::WriteIdentificationSection(node, s);
}

void TIdentification::ReadSection(const ZT_Pages::TConfiguration& node)
{
    const ZT_Pages::TIdentificationSectionStruct s = ZT_Pages::ReadIdentificationSection(node);
    // An index beyond the list selects nothing.
    auto select = [](QComboBox* combo, int32_t index) {
        // An index below 0 or past the entries selects nothing.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    // The flag keeps the rebuild lambda quiet while the controls are set; the identification text
    // is rebuilt once at the end.
    updating_ = true;
    SerialNumber->setText(QString::fromStdString(s.SerialNumber));
    // As in a refresh, no list entry stays selected under the loaded Ду text.
    DuCombo->setCurrentIndex(-1);
    DuCombo->setEditText(QString::fromStdString(s.Du));
    select(TypeDevice, s.Type);
    select(ClassDevice, s.Class);
    updating_ = false;
    UpdateIdentification();
}

bool TIdentification::SetSystemSetupClick(QObject*)
{
    return WritePage();
}

bool TIdentification::SetDataTimeButtonClick(QObject* sender)
{
    if (!PageHost)
        return false;
    if (sender == SetCurrentDataTimeButton) {
        const QDateTime now = Clock();
        // Blocks signals while the pickers take the clock's time, so editing handlers do not fire
        // on this change.
        const QSignalBlocker dateBlocker(CurrentDatePicker), timeBlocker(CurrentTimePicker);
        CurrentDatePicker->setDate(now.date());
        CurrentTimePicker->setTime(now.time());
    }
    // The block is written only if the clock set was collected.
    return CollectBindings(kClockSet) && PageHost->WriteBlock(ZT_Blocks::DateTimeBlock);
}

bool TIdentification::SetTimeCorrectionClick(QObject*)
{
    if (!PageHost)
        return false;
    // The correction block is written only if both spins were collected.
    return CollectBindings(kCorrectionSet) && PageHost->WriteBlock(ZT_Blocks::TimeCorrectionBlock);
}

bool TIdentification::ClearArchiveButtonClick(QObject*)
{
    if (!PageHost)
        return false;
    {
        ZT_Helper& d = PageHost->Device();
        TDeviceHelperLocker locker(d);
        // Writes 1 to start clearing, or 0 to cancel when the last refresh saw progress. The lock
        // covers only this write to the model and is released before the command block is sent.
        d.Set(ClearArchive, static_cast<uint16_t>(clearing_ ? 0 : 1));
    }
    return PageHost->WriteBlock(ZT_Blocks::ClearArchiveCommand);
}
