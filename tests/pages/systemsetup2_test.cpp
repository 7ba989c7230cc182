// The system settings 2 page: the water control threshold typed whole and
// kept as a real, the test pulse weight and its check, the polarity list
// that names no values; on the fake host and against the simulated meter.

#include "controls/custombitedit.h"
#include "pages/systemsetup2frame.h"
#include "tests/support/pagefixture.h"
#include "tests/support/workspacefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace ZT_namespace;

namespace {

// Each test gets a page of the system settings 2 block bound to the fake host, already refreshed,
// so every control shows the host's current values before the test types anything.
class SystemSetup2Test : public ::testing::Test {
protected:
    SystemSetup2Test() : f(&ZT_Blocks::SystemSetup2Block) { f.page.RefreshPage(); }
    // Finds a line edit on the page by its object name through the fixture.
    QLineEdit* Edit(const char* name) { return f.Find<QLineEdit>(name); }

    // f.page is the page under test; f.host holds the stored fields, the device lock and the log
    // of refusals that the tests compare against.
    TPageFixture<TSystemSetup_2> f;
};

} // namespace

TEST_F(SystemSetup2Test, Collect_ChecksTheWeightAndStoresTheTypedValues)
{
    struct Case {
        const char *threshold, *weight;
        float storedThreshold, storedWeight;
        const char* refusal; // null: accepted
    };
    // A comma works as the decimal mark ("0,001" stores 0.001), and a negative whole threshold is
    // accepted. A zero, non-numeric or out-of-float-range weight is refused with the one weight
    // message, and a threshold with a fraction ("150.5") with the threshold message.
    const Case cases[] = {
        {"150", "0,001", 150.0f, 0.001f, nullptr},
        {"-7", "2.5", -7.0f, 2.5f, nullptr},
        {"150", "0", 0, 0, "Не корректный вес поверочного импульса"},
        {"150", "abc", 0, 0, "Не корректный вес поверочного импульса"},
        {"150", "1e39", 0, 0, "Не корректный вес поверочного импульса"},
        // Zero as the float the meter keeps, though not as a double.
        {"150", "1e-50", 0, 0, "Не корректный вес поверочного импульса"},
        {"150.5", "1", 0, 0, "Не корректное значение Порог контроля воды"},
    };
    for (const Case& c : cases) {
        f.host.log.clear();
        // Both fields start at known values, so a refused case can show that the weight is still
        // 9.0, i.e. collection stored nothing.
        f.host.Set(ZT_Fields::TestWaterGradient, 1.0f);
        f.host.Set(ZT_Fields::WeightImpulseCheck, 9.0f);
        Edit("TestWaterGradient")->setText(c.threshold);
        Edit("WeightImpulseCheck")->setText(c.weight);
        const bool accepted = f.page.CollectPage();
        EXPECT_EQ(accepted, c.refusal == nullptr) << c.weight;
        // The device is read under its lock, held until the end of the iteration.
        TDeviceHelperLocker lock(f.host.device);
        if (c.refusal) {
            EXPECT_EQ(f.host.log, std::vector<std::string>{c.refusal}) << c.weight;
            // This also holds for the threshold refusal: "1" is a valid weight, yet it is not
            // stored because the whole page was refused.
            EXPECT_EQ(f.host.device.Get(ZT_Fields::WeightImpulseCheck), 9.0f) << "nothing is stored";
            continue;
        }
        EXPECT_EQ(f.host.device.Get(ZT_Fields::TestWaterGradient), c.storedThreshold);
        // The threshold is compared exactly because a whole number is exact as a float; 0.001 is
        // not, hence the near comparison.
        EXPECT_FLOAT_EQ(f.host.device.Get(ZT_Fields::WeightImpulseCheck), c.storedWeight);
    }
}

// One value per kind of control: a float shown without trailing zeros (150.0 as "150"), signed and
// unsigned integers, a spin box, a bit edit and a list.
TEST_F(SystemSetup2Test, Refresh_ShowsEachFieldInItsForm)
{
    f.host.Set(ZT_Fields::TestWaterGradient, 150.0f);
    f.host.Set(ZT_Fields::WeightImpulseCheck, 0.001f);
    f.host.Set(ZT_Fields::InductorResistance20, 45.125f);
    f.host.Set(ZT_Fields::TstWaterCode_A, int16_t(-900));
    f.host.Set(ZT_Fields::TstWaterRes_C, 100000u);
    f.host.Set(ZT_Fields::InputOffsetCorrectionA, int16_t(715));
    f.host.Set(ZT_Fields::InputClose, uint16_t(0x0201));
    f.host.Set(ZT_Fields::PolarityMode, uint16_t(2));
    f.page.RefreshPage();
    EXPECT_EQ(Edit("TestWaterGradient")->text(), "150");
    EXPECT_EQ(Edit("WeightImpulseCheck")->text(), "0.001");
    EXPECT_EQ(Edit("InductorResistance20")->text(), "45.125");
    EXPECT_EQ(Edit("TstWaterCode_A")->text(), "-900");
    EXPECT_EQ(Edit("TstWaterRes_C")->text(), "100000");
    EXPECT_EQ(f.Find<QSpinBox>("InputOffsetCorrectionA")->value(), 715);
    EXPECT_EQ(f.Find<TCustomBitEdit>("InputClose")->BitFlags(), 0x0201);
    // The system flags bit edit offers 13 bits.
    EXPECT_EQ(f.Find<TCustomBitEdit>("SystemFlags")->Items().size(), 13);
    auto* polarity = f.Find<QComboBox>("PolarityMode");
    EXPECT_EQ(polarity->count(), 0);
    // The list names no value: the stored mode goes back as read.
    Edit("WeightImpulseCheck")->setText("1");
    ASSERT_TRUE(f.page.CollectPage());
    TDeviceHelperLocker lock(f.host.device);
    // Mode 2 comes back unchanged, although the empty list offers nothing to choose.
    EXPECT_EQ(f.host.device.Get(ZT_Fields::PolarityMode), 2);
}

// Runs the page inside the workspace against the simulated meter: read the block, change two
// fields, write it back and inspect the meter's holding registers.
TEST(SystemSetup2Meter, ReadChangeWrite_ReachesTheMetersRegisters)
{
    TWorkspaceFixture f;
    auto* page = f.workspace->PageOf<TSystemSetup_2>(pgSetup2);
    ASSERT_NE(page, nullptr);
    // Register 40122 is set before the read, so the write can be checked to return the same 3.
    f.sim->Device().SetHolding(40122, 3);
    page->findChild<QPushButton*>("GetSetup")->click();
    // WaitIdle must succeed before the controls are inspected, or they could still hold the values
    // from before the exchange.
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.Logged("Системные настройки считаны"));
    EXPECT_EQ(page->findChild<QLineEdit*>("WeightImpulseCheck")->text(), "0.001");
    EXPECT_EQ(page->findChild<QLineEdit*>("TestWaterGradient")->text(), "1");
    page->findChild<QLineEdit*>("TestWaterGradient")->setText("150");
    page->findChild<QLineEdit*>("WeightImpulseCheck")->setText("0,5");
    page->findChild<QPushButton*>("SetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.Logged("Системные настройки установлены"));
    auto& meter = f.sim->Device();
    // The two floats sit two registers apart; HoldingFloat reads each one from a register pair.
    EXPECT_FLOAT_EQ(meter.HoldingFloat(40147), 150.0f);
    EXPECT_FLOAT_EQ(meter.HoldingFloat(40149), 0.5f);
    EXPECT_EQ(meter.Holding(40122), 3) << "the polarity mode as read";
    // 45.125 is never typed in this test, so it can only be the value read from the meter and
    // written back.
    EXPECT_FLOAT_EQ(meter.HoldingFloat(40151), 45.125f);
}
