/*
 * Builds the work-settings page in three columns and ties each control to a device field through a
 * binding handed to Bind. The two plug-in cards get nine bindings each from BindCard, and the
 * pressure edits are bound by hand so that a scale can be set. The four start-stop radios share
 * one radio binding, and each radio sits beside a drawn picture of its signal. Section write and
 * read move the whole block between the device model and a configuration node under the device
 * lock. A read ends by refreshing the page from the model.
 */
#include "pages/worksetupframe.h"

#include "pages/plugincardframe.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace ZT_namespace;

namespace {

using ZT_Pages::kPressureRefusal;
using ZT_Pages::kThresholdRefusal;
// Pressures are kept in units of 0.0001 MPa.
constexpr double kPressureUnitsPerMPa = 10000;

// The signal form of a start-stop mode: a pulse or a level, active on its
// rising or falling edge. The edges that start and stop are marked with
// arrows.
class TStartStopPicture : public QWidget {
public:
    // The fixed 96 x 26 size is what the drawing's fixed coordinates are laid out for: edges at x
    // 22 and 70, and the line ending at x 94.
    TStartStopPicture(int mode, QWidget* parent) : QWidget(parent), Mode(mode) { setFixedSize(96, 26); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Modes 0 and 2 are pulses and 1 and 3 are levels; 2 and 3 are the inverted pair, so mode
        // 0 is a pulse idle low and mode 3 is a level idle high.
        const bool pulse = Mode == 0 || Mode == 2;
        const bool inverted = Mode == 2 || Mode == 3; // idle high, active low
        // With a height of 26, low is y 22 and high is y 5, since y grows downward, so a
        // non-inverted signal rests at 22 and rises to 5.
        const qreal low = height() - 4, high = 5;
        const qreal rest = inverted ? high : low, on = inverted ? low : high;
        // Edges: start at x1, stop at x2; a pulse is narrow at each edge.
        const qreal x1 = 22, x2 = 70, w = 8;
        QPainterPath path;
        path.moveTo(2, rest);
        // Each edge of a pulse gets an 8 px wide spike: at x 22 the path goes to (22, rest), (22,
        // on), (30, on) and (30, rest), then the same from 70 to 78.
        if (pulse) {
            for (qreal x : {x1, x2}) {
                path.lineTo(x, rest);
                path.lineTo(x, on);
                path.lineTo(x + w, on);
                path.lineTo(x + w, rest);
            }
        } else {
            // A level stays active from x 22 to x 70.
            path.lineTo(x1, rest);
            path.lineTo(x1, on);
            path.lineTo(x2, on);
            path.lineTo(x2, rest);
        }
        // Both forms end on the resting level at x 94.
        path.lineTo(width() - 2, rest);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
        p.drawPath(path);
        // The arrow on each edge that counts points the way the signal goes.
        p.setPen(QPen(QColor(200, 0, 0), 1.2));
        // Each arrow is a caret centred at the middle height, 13.5 for a height of 26; for up, d
        // is -4, so both strokes run from y 17.5 at x-4 and x+4 to the tip at y 9.5.
        auto arrow = [&](qreal x, bool up) {
            const qreal y = (low + high) / 2, d = up ? -4 : 4;
            p.drawLine(QPointF(x - 4, y - d), QPointF(x, y + d));
            p.drawLine(QPointF(x + 4, y - d), QPointF(x, y + d));
        };
        // A non-inverted signal starts on its rising edge and an inverted one on its falling edge.
        const bool startUp = !inverted;
        arrow(x1, startUp);
        // A pulse stops on the same edge it starts on; a level on the other.
        if (pulse)
            arrow(x2, startUp);
        else
            arrow(x2, !startUp);
    }

private:
    int Mode;
};

// Fills one grid row: the caption in column 0, the widget in column 1 and, only when a unit is
// given, the unit in column 2.
void Labeled(QGridLayout* grid, int row, const char* caption, QWidget* widget, const char* unit = nullptr)
{
    grid->addWidget(new QLabel(QString::fromUtf8(caption)), row, 0);
    grid->addWidget(widget, row, 1);
    if (unit)
        grid->addWidget(new QLabel(QString::fromUtf8(unit)), row, 2);
}

// The object name is kept apart from the title: the title is the text shown, and the name stays
// fixed.
QGroupBox* Group(QWidget* parent, const char* name, const char* title)
{
    auto* group = new QGroupBox(QString::fromUtf8(title), parent);
    group->setObjectName(name);
    return group;
}

} // namespace

TWorkSetup::TWorkSetup(QWidget* parent) : TDevicePageFrame(parent)
{
    setObjectName("WorkSetup");
    auto* root = new QVBoxLayout(this);
    AddSetupButtons(root, GetSetup, &SetSetup);

    auto* columns = new QHBoxLayout;
    root->addLayout(columns, 1);
    auto* first = new QVBoxLayout;
    auto* second = new QVBoxLayout;
    auto* third = new QVBoxLayout;
    // Stretch factors 5, 4 and 4 give the cards' column 5/13 of the spare width and each of the
    // other two columns 4/13.
    columns->addLayout(first, 5);
    columns->addLayout(second, 4);
    columns->addLayout(third, 4);

    // Bound in the order the values are checked: the cards, the own port,
    // the flows, the pressures (low first), then the rest.
    PlugInCard1 = new TPlugInCard(QString::fromUtf8("Плата расширения 1"), this);
    PlugInCard1->setObjectName("PlugInCard1");
    PlugInCard2 = new TPlugInCard(QString::fromUtf8("Плата расширения 2"), this);
    PlugInCard2->setObjectName("PlugInCard2");
    // Card 1 is bound before card 2, so all of its fields come first in the order of checks.
    BindCard(PlugInCard1, ZT_Fields::Plugin_1);
    BindCard(PlugInCard2, ZT_Fields::Plugin_2);
    first->addWidget(PlugInCard1);
    first->addWidget(PlugInCard2);
    // The stretch takes the spare height, so the cards stay at the top of the column.
    first->addStretch(1);

    auto* port = Group(this, "PortGroup", "Порт RS232 / ЖКИ");
    auto* og = new QGridLayout(port);
    // The meter's modes of its own port are not named: the list has no
    // entries and leaves the stored mode as read.
    const TIndexField ownPortMode{ZT_Fields::WorkMode_0.Register, {}, ZT_Fields::WorkMode_0.Meta};
    Labeled(og, 0, "Режим", BindList("WorkMode_0", ownPortMode));
    Labeled(og, 1, "Адрес", BindSpin("NetAddress_0", ZT_Fields::NetAddress_0));
    Labeled(og, 2, "Скорость", BindList("UartSpeed_0", ZT_Fields::UartSpeed_0));
    Labeled(og, 3, "Доп. таймаут", BindSpin("AddTimeout_0", ZT_Fields::AddTimeout_0), "мс");
    second->addWidget(port);

    auto* flows = Group(this, "FlowGroup", "Пороговые расходы");
    auto* fg = new QGridLayout(flows);
    // Q_low is bound first, as the order of checks needs, although it is shown on row 1, below
    // Q_hi on row 0.
    Labeled(fg, 1, "Q_нп", BindEdit("Q_low", ZT_Fields::Q_low), "м3/ч");
    Labeled(fg, 0, "Q_вп", BindEdit("Q_hi", ZT_Fields::Q_hi), "м3/ч");
    second->addWidget(flows);

    // Hidden, yet checked, stored and written with the rest.
    auto* pressures = Group(this, "PressureGroup", "Пороговые давления");
    auto* prg = new QGridLayout(pressures);
    int row = 0;
    // These are bound by hand rather than through BindEdit, because Scale has to be set on the
    // binding before std::move hands it to Bind.
    for (auto [name, caption, field] :
         {std::tuple{"P_low", "P_нп", ZT_Fields::P_low}, std::tuple{"P_hi", "P_вп", ZT_Fields::P_hi}}) {
        auto* edit = new QLineEdit(pressures);
        edit->setObjectName(name);
        auto binding =
            std::make_unique<ZT_Binding::TNumberBinding>(edit, field, "%.4f", false, kPressureRefusal);
        // With 10000 units per MPa, a stored 25000 is 2.5 MPa and is shown as 2.5000; %.4f shows
        // exactly the finest step that one unit allows.
        binding->Scale = kPressureUnitsPerMPa;
        Bind(std::move(binding));
        // row++ puts P_нп on row 0 and P_вп on row 1.
        Labeled(prg, row++, caption, edit, "МПа");
    }
    pressures->hide();
    second->addWidget(pressures);

    // The filters are bound here, before the start-stop group, but they are placed in the third
    // column after the thresholds.
    auto* filters = Group(this, "FilterGroup", "Фильтры");
    auto* flg = new QGridLayout(filters);
    Labeled(flg, 0, "Текущий расход", BindList("CurrentExpenseFilter", ZT_Fields::CurrentExpenseFilter));
    Labeled(flg, 1, "Пороги", BindList("ThresholdFilter", ZT_Fields::ThresholdFilter));

    auto* startStop = Group(this, "StartStopGroup", "Старт-стоп");
    auto* ssg = new QGridLayout(startStop);
    std::vector<QAbstractButton*> radios;
    // mode runs from 0 to 3 and is the radio's index in StartStop and in radios as well as the
    // picture's mode, so each picture shows the mode of the radio beside it; the object names
    // count from 1.
    for (int mode = 0; mode < 4; ++mode) {
        const std::string name = "RadioButton" + std::to_string(mode + 1);
        auto* radio = new QRadioButton(QString::fromUtf8(StartStopModeList[size_t(mode)]), startStop);
        radio->setObjectName(name.c_str());
        auto* picture = new TStartStopPicture(mode, startStop);
        picture->setObjectName(("StartStopImage" + std::to_string(mode + 1)).c_str());
        ssg->addWidget(picture, mode, 0);
        // The radio spans columns 1 and 2 and leaves column 0 to its picture.
        ssg->addWidget(radio, mode, 1, 1, 2);
        StartStop[size_t(mode)] = radio;
        radios.push_back(radio);
    }
    // The radios are handed over in mode order, 0 to 3, together with their group box.
    Bind(std::make_unique<ZT_Binding::TRadioBinding>(startStop, std::move(radios), ZT_Fields::StartStopMode));
    // Row 4, under the four mode rows, holds the debounce delay with its unit in column 2.
    ssg->addWidget(new QLabel(QString::fromUtf8("Антидребезг")), 4, 0);
    ssg->addWidget(BindSpin("NoiseChanelStSt", ZT_Fields::NoiseChanelStSt), 4, 1);
    ssg->addWidget(new QLabel(QString::fromUtf8("мс")), 4, 2);
    second->addWidget(startStop);
    second->addStretch(1);

    auto* thresholds = Group(this, "ThresholdGroup", "Пороговые значения");
    auto* tg = new QGridLayout(thresholds);
    // Each entry holds the object name, caption, 16-bit field and unit; the absolute noise
    // threshold has no unit, so its row gets no unit label.
    const std::tuple<const char*, const char*, TField<uint16_t>, const char*> thresholdFields[] = {
        {"NoiseRelThreshold", "Шум отн.", ZT_Fields::NoiseRelThreshold, "%"},
        {"NoiseAbsThreshold", "Шум абс.", ZT_Fields::NoiseAbsThreshold, nullptr},
        {"WaterResistanceThreshold", "R воды", ZT_Fields::WaterResistanceThreshold, "кОм"},
        {"DropVoltageThreshold", "Провал U_пит", ZT_Fields::DropVoltageThreshold, "мВ"},
    };
    // row is reused from the pressure loop and starts again at 0 for this grid.
    row = 0;
    for (const auto& [name, caption, field, unit] : thresholdFields) {
        // These edits use %d and share kThresholdRefusal, while the pressures use
        // kPressureRefusal.
        QLineEdit* edit = BindEdit(name, field, "%d", kThresholdRefusal);
        edit->setMaximumWidth(100);
        Labeled(tg, row++, caption, edit, unit);
    }
    third->addWidget(thresholds);
    third->addWidget(filters);

    auto* pressure = Group(this, "PressureChanelGroup", "Канал давления");
    auto* pcg = new QGridLayout(pressure);
    Labeled(pcg, 0, "Датчик", BindList("TypePressureSensor", ZT_Fields::TypePressureSensor));
    Labeled(pcg, 1, "Диапазон", BindList("CurrentPressureSensor", ZT_Fields::CurrentPressureSensor));
    third->addWidget(pressure);

    auto* archive = Group(this, "IntervalArchiveGroup", "Интервальный  архив");
    auto* ag = new QGridLayout(archive);
    Labeled(ag, 0, "Период", BindSpin("IntervalArchivePeriod", ZT_Fields::IntervalArchivePeriod), "c");
    third->addWidget(archive);
    third->addStretch(1);

    // The lambdas read GetSetup and SetSetup at click time and pass them as the sender, so a click
    // is never taken for a call from code.
    connect(GetSetup, &QPushButton::clicked, this, [this] { GetSetupClick(GetSetup); });
    connect(SetSetup, &QPushButton::clicked, this, [this] { SetSetupClick(SetSetup); });
}

// Binds the nine controls of one card to that card's fields; it is called once per card, so each
// card's bindings form one run.
void TWorkSetup::BindCard(TPlugInCard* card, const TPluginFields& fields)
{
    using namespace ZT_Binding;
    Bind(std::make_unique<TListBinding>(card->SlotMode, fields.SlotMode, false));
    Bind(std::make_unique<TSpinBinding>(card->NetAddress, fields.NetAddress));
    Bind(std::make_unique<TListBinding>(card->UartSpeed, fields.Speed, false));
    Bind(std::make_unique<TSpinBinding>(card->AddTimeout, fields.AddTimeout));
    Bind(std::make_unique<TListBinding>(card->CurrentOutRange, fields.CurrentOutRange, false));
    Bind(std::make_unique<TListBinding>(card->WorkMode, fields.WorkMode, false));
    // %g shows the two current values without trailing zeros.
    Bind(std::make_unique<TNumberBinding>(card->QhiCurrent, fields.QhiCurrent, "%g", false, std::string()));
    Bind(std::make_unique<TNumberBinding>(card->QlowCurrent, fields.QlowCurrent, "%g", false, std::string()));
    Bind(std::make_unique<TSpinBinding>(card->OutputAveraging, fields.OutputAveraging));
}

void TWorkSetup::InitPage()
{
    PlugInCard1->InitCard();
    PlugInCard2->InitCard();
}

void TWorkSetup::RefreshPage()
{
    // The bindings are refreshed first, so that SlotModeChange on each card works from the slot
    // mode just shown.
    RefreshBindings();
    // The slot modes were shown with their signals blocked.
    PlugInCard1->SlotModeChange();
    PlugInCard2->SlotModeChange();
}

bool TWorkSetup::CollectPage()
{
    // Runs CollectBindings(0) inside CollectSection for the WorkSetup section; WriteSection calls
    // this first and stops when it returns false.
    return CollectSection(ZT_Pages::TConfigSection::WorkSetup, [this] { return CollectBindings(0); });
}

bool TWorkSetup::WriteSection(const ZT_Pages::TConfiguration& node)
{
    // Without a host there is no device to read, and a refused page also returns false before the
    // node is touched.
    if (!PageHost || !CollectPage())
        return false;
    ZT_Pages::TWorkSetupSectionStruct s;
    {
        // The device lock is held only while the section is copied out; the node is written from
        // that copy after the lock is released.
        TDeviceHelperLocker locker(PageHost->Device());
        s = ZT_Pages::GetWorkSetupSection(PageHost->Device());
    }
    ZT_Pages::WriteWorkSetupSection(node, s);
    return true;
}

void TWorkSetup::ReadSection(const ZT_Pages::TConfiguration& node)
{
    if (!PageHost)
        return;
    // The node is parsed before the lock is taken, so the lock covers only the store into the
    // device.
    const ZT_Pages::TWorkSetupSectionStruct s = ZT_Pages::ReadWorkSetupSection(node);
    {
        TDeviceHelperLocker locker(PageHost->Device());
        ZT_Pages::SetWorkSetupSection(PageHost->Device(), s);
    }
    // The page is refreshed after the lock is released, from the values just stored.
    RefreshPage();
}

bool TWorkSetup::GetSetupClick(QObject* sender)
{
    // sender == nullptr is true only for calls from program code, because the button's lambda
    // always passes the button.
    return TDevicePageFrame::ReadPage(sender == nullptr);
}

bool TWorkSetup::SetSetupClick(QObject*)
{
    return WritePage();
}
