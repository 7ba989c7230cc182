// The page base's bindings on a page of test fields, over the fake host:
// formats, the focus rules, and collection that stores all or nothing.

#include "controls/biteditcombobox.h"
#include "pages/pageframe.h"
#include "tests/support/pagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ZT_namespace;

namespace {

// Fields declared here with their own ranges, so that the rules are tested
// apart from the meter's map.
constexpr TField<uint16_t> kBore{40029, {"Du", "%2u", 1, 400}};
// kSerial declares a format but no range, so only the eight-digit format and the width of uint32_t
// bound what a collect accepts: "4294967296" is one past that width and is refused below.
constexpr TField<uint32_t> kSerial{40027, {"SerialNumber", "%08u"}};
// The range 0..1000 applies to the typed real: "1e9" and "-0,5" are refused, and a comma works as
// the decimal point, so "12,5" stores 12.5.
constexpr TField<float> kQmax{40235, {"Qmax", "%g", 0, 1000}};
// With no format or range, only the int16_t width bounds this field: "40000" is refused, and -300
// is shown with a plain conversion.
constexpr TField<int16_t> kOffset{40126, {"Offset"}};
constexpr TIndexField kType{40030, BodyTypeList, {"Type"}};
// The bit editor covers only some of the bits of this field. The collect test expects bits it has
// no items for to survive: 0x8000 read in, with 0x0003 set in the editor, stores 0x8003.
constexpr TBitsField kFlags{40121, SystemFlagsBits, {"SystemFlags"}};

// Binds one widget for each kind of binding and keeps the widget pointers public, so the tests can
// type into them and read them back.
class TTestPage : public TDevicePageFrame {
public:
    TTestPage()
    {
        auto* layout = new QVBoxLayout(this);
        Serial = BindEdit("Serial", kSerial);
        // This field has its own refusal text, so a refused Bore logs exactly that string. The
        // other fields log "Не корректное значение" followed by their field name, as the cases of
        // the collect test show.
        Bore = BindEdit("Bore", kBore, {}, "Не корректное значение Ду");
        Qmax = BindEdit("Qmax", kQmax);
        Offset = BindEdit("Offset", kOffset);
        Type = BindList("Type", kType);
        Flags = BindBits<TBitEditComboBox>("Flags", kFlags, false);
        Archive = BindCheck("Archive", "Модуль архивов", ZT_Fields::ArchiveModule);
        Sum = BindDisplay("Sum", ZT_Fields::rcFirmware, "%04X");
        // Lets a refresh rewrite Sum even while Sum has the focus; the end of the refresh test
        // relies on this.
        BindingOf(Sum)->IgnoresFocus = true;
        for (QWidget* w :
             std::initializer_list<QWidget*>{Serial, Bore, Qmax, Offset, Type, Flags, Archive, Sum})
            layout->addWidget(w);
        // While either member of the group has the focus, a refresh leaves both of them alone;
        // fields outside the group still update.
        FocusGroup({Serial, Bore});
    }
    QLineEdit *Serial, *Bore, *Qmax, *Offset, *Sum;
    QComboBox* Type;
    TBitEditComboBox* Flags;
    QCheckBox* Archive;
};

} // namespace

// FormatValue takes a double and picks an integer or a real conversion from the specifier. For
// example, %u of 4294967295.0 prints the whole unsigned 32-bit maximum, and literal text around
// the specifier is kept.
TEST(FormatValue, IntegerAndRealConversionsTakeTheirOwnWidth)
{
    const std::vector<std::tuple<const char*, double, const char*>> cases = {
        {"%08u", 123, "00000123"},
        {"%2u", 6, " 6"},
        {"%04X", 0xCAFE, "CAFE"},
        {"%d", -5, "-5"},
        {"%u", 4294967295.0, "4294967295"},
        {"%.3f", 1.5, "1.500"},
        {"%g", 0.001, "0.001"},
        {"x=%d;", 7, "x=7;"},
    };
    for (const auto& [format, value, text] : cases)
        EXPECT_EQ(FormatValue(format, value), text) << format;
}

TEST(FieldBinding, Refresh_ShowsFormatsAndLeavesAFocusedGroupAlone)
{
    TPageFixture<TTestPage> f;
    f.host.Set(kSerial, 123u);
    f.host.Set(kBore, uint16_t(6));
    f.host.Set(kQmax, 12.5f);
    f.host.Set(kOffset, int16_t(-300));
    // The expected result is currentIndex -1, no item chosen, rather than a clamped or wrapped
    // index.
    f.host.Set(kType, uint16_t(7)); // outside the list
    f.host.Set(kFlags, uint16_t(0x0005));
    f.host.Set(ZT_Fields::ArchiveModule, uint16_t(1));
    f.host.Set(ZT_Fields::rcFirmware, uint16_t(0xBEEF));
    f.page.RefreshPage();
    EXPECT_EQ(f.page.Serial->text(), "00000123");
    EXPECT_EQ(f.page.Bore->text(), " 6");
    EXPECT_EQ(f.page.Qmax->text(), "12.5");
    EXPECT_EQ(f.page.Offset->text(), "-300");
    EXPECT_EQ(f.page.Type->currentIndex(), -1);
    EXPECT_EQ(f.page.Flags->BitFlags(), 0x0005);
    EXPECT_TRUE(f.page.Archive->isChecked());
    EXPECT_EQ(f.page.Sum->text(), "BEEF");

    // Typing in one field of a group keeps the whole group; a read-only
    // field follows the meter even while it has the focus.
    f.page.show();
    f.page.activateWindow();
    // The focus arrives asynchronously, so the loop below pumps events for up to 2 s. If the focus
    // never comes, the check after the refresh skips the test instead of failing it.
    f.page.Bore->setFocus();
    QElapsedTimer waited;
    waited.start();
    while (!f.page.Bore->hasFocus() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // This text is typed but not collected. Only the group rule keeps it from being overwritten by
    // the 80 set on the host.
    f.page.Bore->setText("8");
    f.host.Set(kSerial, 555u);
    f.host.Set(kBore, uint16_t(80));
    f.host.Set(kQmax, 3.0f);
    f.page.RefreshPage();
    if (!f.page.Bore->hasFocus())
        GTEST_SKIP() << "the platform gave no focus";
    // Serial keeps its old text even though only Bore has the focus, because the two are in one
    // focus group.
    EXPECT_EQ(f.page.Serial->text(), "00000123");
    EXPECT_EQ(f.page.Bore->text(), "8");
    // Qmax is outside the group, so it follows the host; 3.0 formatted with %g is "3".
    EXPECT_EQ(f.page.Qmax->text(), "3");
    f.page.Sum->setFocus();
    // The same timer keeps running, so this second wait gets whatever remains up to 4 s in total.
    while (!f.page.Sum->hasFocus() && waited.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    f.host.Set(ZT_Fields::rcFirmware, uint16_t(0xCAFE));
    f.page.RefreshPage();
    EXPECT_EQ(f.page.Sum->text(), "CAFE");
}

TEST(FieldBinding, Collect_StoresAllOrNothingAndLogsTheFirstRefusal)
{
    TPageFixture<TTestPage> f;
    f.host.Set(kFlags, uint16_t(0x8000)); // a bit beyond the editor's items
    f.page.RefreshPage();
    struct Case {
        const char *serial, *bore, *qmax, *offset;
        const char* refusal; // null: accepted
    };
    const Case cases[] = {
        {"00000042", " 6", "12,5", "-300", nullptr},
        {"42", "401", "1", "0", "Не корректное значение Ду"},
        {"42", "abc", "1", "0", "Не корректное значение Ду"},
        {"42", "6", "1e9", "0", "Не корректное значение Qmax"},
        {"4294967296", "6", "1", "0", "Не корректное значение SerialNumber"},
        {"42", "6", "1", "40000", "Не корректное значение Offset"},
        {"42", "6", "-0,5", "0", "Не корректное значение Qmax"},
    };
    for (const Case& c : cases) {
        // The log is cleared for each case, so the comparison sees only this collect's messages.
        f.host.log.clear();
        // Bore's stored value is reset to 99 before each case. A refused case then proves that
        // nothing was stored, even when Bore's own text was valid and a later field failed.
        f.host.Set(kBore, uint16_t(99));
        f.page.Serial->setText(c.serial);
        f.page.Bore->setText(c.bore);
        f.page.Qmax->setText(c.qmax);
        f.page.Offset->setText(c.offset);
        f.page.Type->setCurrentIndex(2);
        f.page.Flags->SetBitFlags(0x0003);
        f.page.Archive->setChecked(false);
        const bool accepted = f.page.CollectPage();
        // The lock is held for the rest of the iteration, across the continue, while the device
        // values are read.
        TDeviceHelperLocker lock(f.host.device);
        if (!c.refusal) {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(f.host.log.empty());
            EXPECT_EQ(f.host.device.Get(kSerial), 42u);
            EXPECT_EQ(f.host.device.Get(kBore), 6);
            EXPECT_FLOAT_EQ(f.host.device.Get(kQmax), 12.5f);
            EXPECT_EQ(f.host.device.Get(kOffset), -300);
            EXPECT_EQ(f.host.device.Get(kType), 2);
            // 0x8000 comes from the refresh and is beyond the editor's items, and 0x0003 comes
            // from the editor; together they store 0x8003.
            EXPECT_EQ(f.host.device.Get(kFlags), 0x8003);
            EXPECT_EQ(f.host.device.Get(ZT_Fields::ArchiveModule), 0);
            continue;
        }
        EXPECT_FALSE(accepted) << c.bore;
        // Each refused case expects exactly one logged message.
        EXPECT_EQ(f.host.log, std::vector<std::string>{c.refusal}) << c.serial << " " << c.qmax;
        EXPECT_EQ(f.host.device.Get(kBore), 99) << "nothing is stored";
    }
}

TEST(FieldBinding, PageReadAndWrite_GoThroughTheBlockOfItsRow)
{
    // The fixture is given a block, and it records in `started` each operation the page starts on
    // it.
    TPageFixture<TTestPage> f(&ZT_Blocks::IdentificationBlock);
    EXPECT_TRUE(f.page.ReadPage(true));
    EXPECT_TRUE(f.page.ReadPage(false));
    f.page.Bore->setText("6");
    EXPECT_TRUE(f.page.WritePage());
    f.page.Bore->setText("0");
    // Bore's range is 1..400, so "0" is refused during collection and no second write is started;
    // the list below holds only one write.
    EXPECT_FALSE(f.page.WritePage());
    EXPECT_EQ(f.host.started,
              (std::vector<std::string>{"poll IdentificationBlock", "read IdentificationBlock",
                                        "write IdentificationBlock"}));
}

namespace {

// A scaled integer (pressure in 0.0001 MPa), a real shown and typed as a
// whole number, a list without entries and a group of exclusive buttons.
constexpr TField<uint16_t> kPressure{40375, {"P_low", {}, 0, 25000}};
// This field declares no format; the page binds it with "%d", so the real is shown and typed as a
// whole number.
constexpr TField<float> kThreshold{40147, {"TestWaterGradient"}};
// The empty braces give this list no entries at all.
constexpr TIndexField kUnnamed{40122, {}, {"PolarityMode"}};
constexpr TIndexField kMode{40355, StartStopModeList, {"StartStopMode"}};

class TMoreBindingsPage : public TDevicePageFrame {
public:
    TMoreBindingsPage()
    {
        auto* layout = new QVBoxLayout(this);
        Pressure = new QLineEdit(this);
        // Built by hand rather than through BindEdit so that Scale can be set before the binding
        // is handed over. "%.4f" shows four decimals, and "range" is the text logged on a refusal.
        auto scaled =
            std::make_unique<ZT_Binding::TNumberBinding>(Pressure, kPressure, "%.4f", false, "range");
        // With Scale at 10000, typed 2.5 stores 25000 and a stored 1235 is shown as 0.1235.
        scaled->Scale = 10000;
        Bind(std::move(scaled));
        Threshold = BindEdit("Threshold", kThreshold, "%d");
        Unnamed = BindList("Unnamed", kUnnamed);
        auto* box = new QWidget(this);
        auto* boxLayout = new QVBoxLayout(box);
        std::vector<QAbstractButton*> buttons;
        for (int i = 0; i < 4; ++i) {
            Radios[i] = new QRadioButton(box);
            boxLayout->addWidget(Radios[i]);
            buttons.push_back(Radios[i]);
        }
        // The mode is the index of the checked button in `buttons`, in the order they were pushed.
        Bind(std::make_unique<ZT_Binding::TRadioBinding>(box, buttons, kMode));
        for (QWidget* w : std::initializer_list<QWidget*>{Pressure, Threshold, Unnamed, box})
            layout->addWidget(w);
    }
    QLineEdit *Pressure, *Threshold;
    QComboBox* Unnamed;
    QRadioButton* Radios[4];
};

} // namespace

TEST(FieldBinding, ScaledInteger_RoundsHalfUpAndChecksTheTypedValue)
{
    TPageFixture<TMoreBindingsPage> f;
    struct Case {
        const char* typed;
        int stored; // -1: refused
        const char* shown;
    };
    // Rounding works on the scaled value: 0.00004 gives 0.4 and stores 0, while 0.00005 gives 0.5
    // and rounds up to 1. "2.50001" is refused although it would round to 25000, because the typed
    // value itself exceeds 2.5. Empty text stores 0.
    const Case cases[] = {
        {"2.5", 25000, "2.5000"}, {"2.50001", -1, nullptr}, {"0.12345", 1235, "0.1235"},
        {"1,5", 15000, "1.5000"}, {"0", 0, "0.0000"},       {"-0.0001", -1, nullptr},
        {"abc", -1, nullptr},     {"0.00004", 0, "0.0000"}, {"0.00005", 1, "0.0001"},
        // Half-way inputs round on their decimal digits, not on the nearest
        // binary real below them.
        {"0.00015", 2, "0.0002"}, {"0.00145", 15, "0.0015"}, {"2.49995", 25000, "2.5000"},
        {"", 0, "0.0000"},
    };
    for (const Case& c : cases) {
        f.host.log.clear();
        // The stored value is reset to 777 so that a refused case shows up as an unchanged value.
        f.host.Set(kPressure, uint16_t(777));
        f.page.Pressure->setText(c.typed);
        const bool accepted = f.page.CollectPage();
        {
            TDeviceHelperLocker lock(f.host.device);
            EXPECT_EQ(f.host.device.Get(kPressure), c.stored < 0 ? 777 : c.stored) << c.typed;
        }
        EXPECT_EQ(accepted, c.stored >= 0) << c.typed;
        if (c.stored < 0) {
            EXPECT_EQ(f.host.log, std::vector<std::string>{"range"}) << c.typed;
            continue;
        }
        // The stored integer is read back through the scale and the "%.4f" format.
        f.page.RefreshPage();
        EXPECT_EQ(f.page.Pressure->text(), c.shown) << c.typed;
    }
}

TEST(FieldBinding, RealWithAnIntegerFormat_IsTypedAndShownWhole)
{
    TPageFixture<TMoreBindingsPage> f;
    // Text that is not a whole number is refused rather than stored as 0;
    // empty text is 0.
    const std::pair<const char*, float> cases[] = {
        {"150", 150.0f}, {"-20", -20.0f}, {"150.7", -20.0f}, {"abc", -20.0f}, {"", 0.0f}};
    for (const auto& [typed, stored] : cases) {
        f.page.Threshold->setText(typed);
        EXPECT_EQ(f.page.CollectPage(), typed != std::string("150.7") && typed != std::string("abc")) << typed;
        {
            TDeviceHelperLocker lock(f.host.device);
            EXPECT_EQ(f.host.device.Get(kThreshold), stored) << typed;
        }
    }
    f.host.Set(kThreshold, 150.0f);
    f.page.RefreshPage();
    // 150.0f shown through "%d" gives "150", with no decimals.
    EXPECT_EQ(f.page.Threshold->text(), "150");
}

TEST(FieldBinding, ListWithoutEntries_LeavesTheStoredValue)
{
    TPageFixture<TMoreBindingsPage> f;
    f.host.Set(kUnnamed, uint16_t(3));
    f.page.RefreshPage();
    // A list with no entries can show no index.
    EXPECT_EQ(f.page.Unnamed->currentIndex(), -1);
    ASSERT_TRUE(f.page.CollectPage());
    TDeviceHelperLocker lock(f.host.device);
    // Collecting keeps the stored 3 rather than storing -1 from the empty list.
    EXPECT_EQ(f.host.device.Get(kUnnamed), 3);
}

TEST(FieldBinding, ExclusiveButtons_ShowTheirValueAndStoreTheChecked)
{
    TPageFixture<TMoreBindingsPage> f;
    // Returns the index of the first checked button, or -1 when none is checked.
    auto checked = [&f] {
        for (int i = 0; i < 4; ++i)
            if (f.page.Radios[i]->isChecked())
                return i;
        return -1;
    };
    // No button is checked on a new page, and the collect still succeeds.
    EXPECT_TRUE(f.page.CollectPage());
    {
        TDeviceHelperLocker lock(f.host.device);
        EXPECT_EQ(f.host.device.Get(kMode), 0) << "no checked button stores 0";
    }
    f.host.Set(kMode, uint16_t(2));
    f.page.RefreshPage();
    EXPECT_EQ(checked(), 2);
    f.host.Set(kMode, uint16_t(7)); // no such button: the buttons stay
    f.page.RefreshPage();
    EXPECT_EQ(checked(), 2);
    // The radios share one parent and are auto-exclusive by default in Qt, so checking 3 unchecks
    // 2.
    f.page.Radios[3]->setChecked(true);
    ASSERT_TRUE(f.page.CollectPage());
    TDeviceHelperLocker lock(f.host.device);
    EXPECT_EQ(f.host.device.Get(kMode), 3);
}
