// The work settings page and its plug-in cards: pressures in 0.0001 MPa,
// the four thresholds, the card groups by slot mode, the start-stop buttons,
// the own port's mode that no list names; on the fake host, then against
// the simulated meter through the workspace, write-all included.

#include "pages/plugincardframe.h"
#include "pages/worksetupframe.h"
#include "tests/support/pagefixture.h"
#include "tests/support/workspacefixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZT_namespace;

namespace {

// Each test gets the work settings page on the fake host, with all four thresholds stored as 10
// and shown, so a case fails only through the field it changes.
class WorkSetupTest : public ::testing::Test {
protected:
    WorkSetupTest() : f(&ZT_Blocks::WorkSetupBlock)
    {
        // Valid thresholds, so that each case changes one thing.
        for (auto field : {ZT_Fields::NoiseRelThreshold, ZT_Fields::NoiseAbsThreshold,
                           ZT_Fields::WaterResistanceThreshold, ZT_Fields::DropVoltageThreshold})
            f.host.Set(field, uint16_t(10));
        f.page.RefreshPage();
    }
    QLineEdit* Edit(const char* name) { return f.Find<QLineEdit>(name); }
    // Finds a plug-in card widget by object name; the tests then use its public controls directly.
    TPlugInCard* Card(const char* name) { return f.Find<TPlugInCard>(name); }

    TPageFixture<TWorkSetup> f;
};

} // namespace

// Pressures are typed in MPa and stored in units of 0.0001 MPa, rounded: "0.12345" is 1234.5 units
// and is stored as 1235, "1,5" as 15000, "2.5" as 25000. Anything outside 0 to 2.5, including
// "2.50001", "-0.1" and text, is refused with the pressure message. Only when the pressures pass
// is the noise threshold checked, where text, 0 and 65536 are refused.
TEST_F(WorkSetupTest, Collect_ChecksPressuresThenThresholds)
{
    struct Case {
        const char *low, *high, *noise;
        // storedLow and storedHigh are read only for accepted cases.
        int storedLow, storedHigh; // when accepted
        const char* refusal;       // null: accepted
    };
    const char* pressure = "Давление должно быть в диапазоне 0...2,5 (МПа)";
    const char* threshold = "Не корректное значение пороговых значений";
    const Case cases[] = {
        {"0", "2.5", "5", 0, 25000, nullptr},
        {"0.12345", "1,5", "5", 1235, 15000, nullptr},
        {"0", "2.50001", "5", 0, 0, pressure},
        {"-0.1", "1", "5", 0, 0, pressure},
        {"abc", "1", "5", 0, 0, pressure}, // not a number: refused, not 0
        {"3", "1", "abc", 0, 0, pressure}, // the pressure is checked first
        {"0", "1", "abc", 0, 0, threshold},
        {"0", "1", "0", 0, 0, threshold},
        {"0", "1", "65536", 0, 0, threshold},
    };
    for (const Case& c : cases) {
        f.host.log.clear();
        // Q_hi starts at 1.0 and is typed as "60,5" each time, so an accepted case stores 60.5 and
        // a refused one must leave 1.0 behind.
        f.host.Set(ZT_Fields::Q_hi, 1.0f);
        Edit("P_low")->setText(c.low);
        Edit("P_hi")->setText(c.high);
        Edit("NoiseRelThreshold")->setText(c.noise);
        Edit("Q_hi")->setText("60,5");
        const bool accepted = f.page.CollectPage();
        // The streamed texts name the failing case in the test output.
        EXPECT_EQ(accepted, c.refusal == nullptr) << c.low << " " << c.high << " " << c.noise;
        TDeviceHelperLocker lock(f.host.device);
        if (c.refusal) {
            EXPECT_EQ(f.host.log, std::vector<std::string>{c.refusal}) << c.low << " " << c.noise;
            EXPECT_EQ(f.host.device.Get(ZT_Fields::Q_hi), 1.0f) << "nothing is stored";
            continue;
        }
        EXPECT_EQ(f.host.device.Get(ZT_Fields::P_low), c.storedLow) << c.low;
        EXPECT_EQ(f.host.device.Get(ZT_Fields::P_hi), c.storedHigh) << c.high;
        EXPECT_EQ(f.host.device.Get(ZT_Fields::Q_hi), 60.5f);
    }
    // The pressure group stays hidden, yet its fields are still checked and stored.
    EXPECT_TRUE(f.Find<QGroupBox>("PressureGroup")->isHidden()) << "checked while hidden";
}

// P_low 1235 shows as "0.1235" and P_hi 25000 as "2.5000", both with four decimals. A threshold of
// 40000 shows unsigned, above the signed 16-bit range.
TEST_F(WorkSetupTest, Refresh_ShowsPressuresThresholdsAndStartStop)
{
    f.host.Set(ZT_Fields::P_low, uint16_t(1235));
    f.host.Set(ZT_Fields::P_hi, uint16_t(25000));
    f.host.Set(ZT_Fields::NoiseAbsThreshold, uint16_t(40000));
    f.host.Set(ZT_Fields::Q_low, 0.5f);
    f.host.Set(ZT_Fields::StartStopMode, uint16_t(2));
    f.host.Set(ZT_Fields::WorkMode_0, uint16_t(1));
    f.page.RefreshPage();
    EXPECT_EQ(Edit("P_low")->text(), "0.1235");
    EXPECT_EQ(Edit("P_hi")->text(), "2.5000");
    EXPECT_EQ(Edit("NoiseAbsThreshold")->text(), "40000");
    EXPECT_EQ(Edit("Q_low")->text(), "0.5");
    // Start-stop mode 2 checks the third radio button; below, choosing the second one stores mode
    // 1.
    EXPECT_TRUE(f.Find<QRadioButton>("RadioButton3")->isChecked());
    EXPECT_EQ(f.Find<QComboBox>("WorkMode_0")->count(), 0);

    f.Find<QRadioButton>("RadioButton2")->setChecked(true);
    ASSERT_TRUE(f.page.CollectPage());
    TDeviceHelperLocker lock(f.host.device);
    EXPECT_EQ(f.host.device.Get(ZT_Fields::StartStopMode), 1);
    // The own port's list has no entries, so mode 1 is stored back as it was read.
    EXPECT_EQ(f.host.device.Get(ZT_Fields::WorkMode_0), 1) << "the own port's mode as read";
}

// Slot mode 0 shows only the Modbus group and 1 only the current output group. Mode 5 has no list
// entry, so the list shows index -1 and both groups are hidden.
TEST_F(WorkSetupTest, PlugInCard_ShowsTheGroupOfItsSlotMode)
{
    struct Case {
        uint16_t slotMode;
        bool modbus, current;
    };
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{5, false, false}}) {
        f.host.Set(ZT_Fields::Plugin_2.SlotMode, c.slotMode);
        f.page.RefreshPage();
        TPlugInCard* card = Card("PlugInCard2");
        EXPECT_EQ(card->SlotMode->currentIndex(), c.slotMode < 2 ? c.slotMode : -1);
        EXPECT_EQ(!card->ModbusGroup->isHidden(), c.modbus) << c.slotMode;
        EXPECT_EQ(!card->CurrentGroup->isHidden(), c.current) << c.slotMode;
    }
    // The user's choice switches the groups at once.
    TPlugInCard* card = Card("PlugInCard1");
    // There is no refresh or collect between these steps: changing the list index alone toggles
    // the groups.
    card->SlotMode->setCurrentIndex(1);
    EXPECT_TRUE(card->ModbusGroup->isHidden());
    EXPECT_FALSE(card->CurrentGroup->isHidden());
    card->SlotMode->setCurrentIndex(0);
    EXPECT_FALSE(card->ModbusGroup->isHidden());
    EXPECT_TRUE(card->CurrentGroup->isHidden());
}

// The first card is set up as Modbus and the second as current output; each value must land in its
// own card's block.
TEST_F(WorkSetupTest, PlugInCards_StoreIntoTheirOwnBlocks)
{
    TPlugInCard* first = Card("PlugInCard1");
    TPlugInCard* second = Card("PlugInCard2");
    first->SlotMode->setCurrentIndex(0);
    first->NetAddress->setValue(17);
    // List indexes are stored as they are: index 7 becomes speed 7.
    first->UartSpeed->setCurrentIndex(7);
    second->SlotMode->setCurrentIndex(1);
    second->CurrentOutRange->setCurrentIndex(2);
    second->QhiCurrent->setText("70,25");
    second->OutputAveraging->setValue(9);
    ASSERT_TRUE(f.page.CollectPage());
    TDeviceHelperLocker lock(f.host.device);
    auto& d = f.host.device;
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_1.NetAddress), 17);
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_1.Speed), 7);
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_2.SlotMode), 1);
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_2.CurrentOutRange), 2);
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_2.QhiCurrent), 70.25f);
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_2.OutputAveraging), 9);
    // The second card's averaging of 9 must not reach the first card's block, which keeps 0.
    EXPECT_EQ(d.Get(ZT_Fields::Plugin_1.OutputAveraging), 0);
}

// Text that is not a number is refused, named by its caption on the page
// rather than by its name in the register map; nothing is stored.
TEST_F(WorkSetupTest, NotANumber_IsRefusedByTheFieldsCaption)
{
    // 5.0 is stored first, so the refusal can be seen to keep it.
    f.host.Set(ZT_Fields::Plugin_2.QhiCurrent, 5.0f);
    Card("PlugInCard2")->QhiCurrent->setText("abc");
    f.host.log.clear();
    EXPECT_FALSE(f.page.CollectPage());
    EXPECT_EQ(f.host.log,
              std::vector<std::string>{"Не корректное значение Расход верхнего диапазона (Плата расширения 2)"});
    TDeviceHelperLocker lock(f.host.device);
    EXPECT_EQ(f.host.device.Get(ZT_Fields::Plugin_2.QhiCurrent), 5.0f);
}

namespace {

// The data words of the last function 16 request to `first`.
std::vector<uint16_t> Written(TWorkspaceFixture& f, uint16_t first)
{
    // Scans every request frame sent on the channel and keeps the last write-multiple (function
    // 16) whose start address equals first minus 40001, the zero-based register address; e.g. a
    // write to 40281 carries address 280. Bytes 4-5 give the word count, and the words start at
    // byte 7, after unit, function, address, count and byte count. Each match replaces what an
    // earlier one gave.
    std::vector<uint16_t> words;
    for (const auto& frame : f.chanel->Requests())
        if (frame.size() > 9 && frame[1] == 16 && ((frame[2] << 8) | frame[3]) == first - 40001) {
            words.clear();
            const int count = (frame[4] << 8) | frame[5];
            for (int i = 0; i < count; ++i)
                words.push_back(uint16_t((frame[7 + 2 * i] << 8) | frame[8 + 2 * i]));
        }
    return words;
}

} // namespace

// Reads the work settings from the simulated meter, changes two fields and writes them back. It
// then checks both the meter's registers and the raw words of the block write.
TEST(WorkSetupMeter, ReadChangeWrite_ReachesTheMetersRegisters)
{
    TWorkspaceFixture f;
    auto* page = f.workspace->PageOf<TWorkSetup>(pgWorkSetup);
    ASSERT_NE(page, nullptr);
    auto& meter = f.sim->Device();
    // Register 40321 gets a mode the own port's list cannot show, and 40330 a value no control
    // shows; both must come back unchanged.
    meter.SetHolding(40321, 2);      // an own port mode no list names
    meter.SetHolding(40330, 0x1234); // a register no control shows
    // 40375 holds 1235, which the page shows as P_low "0.1235".
    meter.SetHolding(40375, 1235);
    f.workspace->SelectPage(pgWorkSetup);
    page->findChild<QPushButton*>("GetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.Logged("Рабочие настройки считаны"));
    EXPECT_EQ(page->findChild<QLineEdit*>("P_low")->text(), "0.1235");
    auto* second = page->findChild<TPlugInCard*>("PlugInCard2");
    // The second card's slot mode is read as 1, so its current group is shown, and its upper flow
    // shows the meter's own "50".
    EXPECT_EQ(second->SlotMode->currentIndex(), 1);
    EXPECT_FALSE(second->CurrentGroup->isHidden());
    EXPECT_EQ(second->QhiCurrent->text(), "50");

    page->findChild<QLineEdit*>("DropVoltageThreshold")->setText("250");
    second->OutputAveraging->setValue(12);
    page->findChild<QPushButton*>("SetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.Logged("Рабочие настройки установлены"));
    // 250 lands in 40368 and the averaging 12 in 40311, while 40375 still holds 1235.
    EXPECT_EQ(meter.Holding(40368), 250);
    EXPECT_EQ(meter.Holding(40311), 12);
    EXPECT_EQ(meter.Holding(40375), 1235);
    EXPECT_EQ(meter.Holding(40321), 2) << "the own port's mode as read";
    const std::vector<uint16_t> words = Written(f, 40281);
    // The block goes out as one request of 120 words starting at 40281, i.e. registers 40281 to
    // 40400; 40330 is word 49 of it.
    ASSERT_EQ(words.size(), 120u);
    EXPECT_EQ(words[40330 - 40281], 0x1234) << "an unshown register goes back as read";
}

// Write-all first checks every page of its order and sends nothing when one refuses. When all
// pages accept, it writes their six blocks in order.
TEST(WorkSetupMeter, WriteAll_StopsAtTheFirstPageThatRefuses)
{
    TWorkspaceFixture f;
    // Reading everything first fills all pages from the meter, with 20000 ms allowed. The count of
    // writes sent so far becomes the baseline.
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    const size_t before = f.Sent(16);
    // A page of the order refuses: nothing goes out.
    f.workspace->PageOf<TWorkSetup>(pgWorkSetup)->findChild<QLineEdit*>("P_hi")->setText("3");
    auto* setup2 = f.workspace->Page(pgSetup2);
    setup2->findChild<QLineEdit*>("WeightImpulseCheck")->setText("0");
    f.log.clear();
    f.workspace->WriteAllParams();
    EXPECT_EQ(f.log, std::vector<std::string>{"Не корректный вес поверочного импульса"});
    // Wrapper 1 is not running and no further function 16 request appears, so nothing was queued.
    EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
    EXPECT_EQ(f.Sent(16), before);
    // With every page of the order built and accepting, all six blocks go
    // out in order; while one is missing write-all says which.
    setup2->findChild<QLineEdit*>("WeightImpulseCheck")->setText("0.001");
    f.workspace->PageOf<TWorkSetup>(pgWorkSetup)->findChild<QLineEdit*>("P_hi")->setText("1");
    f.log.clear();
    f.workspace->WriteAllParams();
    bool allBuilt = true;
    for (int page : {pgIdentification, pgSetup, pgSetup2, pgCalibration, pgImpulseOut, pgWorkSetup})
        allBuilt = allBuilt && f.workspace->Page(page);
    // If a page of the order has not been built, write-all logs a single message naming it and
    // starts nothing, and the test ends there.
    if (!allBuilt) {
        EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
        ASSERT_EQ(f.log.size(), 1u);
        EXPECT_NE(f.log[0].find("Запись всех данных отменена: нет страницы"), std::string::npos);
        EXPECT_EQ(f.Sent(16), before);
        return;
    }
    ASSERT_TRUE(f.WaitIdle(20000));
    std::vector<int> firsts;
    const auto requests = f.chanel->Requests();
    // Collects the first register (40001 plus the zero-based address) of every function 16 request
    // sent since the fixture started; only those of the six blocks are kept.
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].size() > 5 && requests[i][1] == 16)
            firsts.push_back(40001 + ((requests[i][2] << 8) | requests[i][3]));
    // The first registers of the six blocks, in the order write-all must send them.
    const std::vector<int> order = {40027, 40055, 40121, 40177, 40257, 40281};
    std::vector<int> written;
    for (int first : firsts)
        if (std::find(order.begin(), order.end(), first) != order.end())
            written.push_back(first);
    EXPECT_EQ(written, order);
    // P_hi typed as "1" MPa is 10000 units of 0.0001 MPa, found in 40376 after write-all.
    EXPECT_EQ(f.sim->Device().Holding(40376), 10000);
}
