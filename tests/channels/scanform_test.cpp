// The dialog "Поиск прибора" driven by its buttons against simulated meters:
// a serial line over a pty at the meter's own speed, a TCP bus whose scan is
// stopped half way, and the channel dialog's button that fills its settings.

#include "channels/chanelsetupform.h"
#include "channels/comportchanelframe.h"
#include "channels/scanform.h"
#include "util/registry.h"
#include "sim/metersim.h"
#include "tests/support/dispatcherapp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Turns the UTF-8 literals of the dialog's Cyrillic captions into QString, so comparing them with
// widget texts matches character for character.
QString Utf(const char* text)
{
    return QString::fromUtf8(text);
}

class ScanFormTest : public ::testing::Test {
protected:
    // Runs TestAppWithDispatcher before each test, so every form here is built after it.
    void SetUp() override { TestAppWithDispatcher(); }
    static bool WaitIdle(TScanForm& form, int ms)
    {
        // qWaitFor keeps the event loop running while it polls, so the scan's results reach the
        // widgets; it returns false if the scan still runs after ms milliseconds.
        return QTest::qWaitFor([&] { return !form.IsScanning(); }, ms);
    }
};

TEST_F(ScanFormTest, SerialLine_FindsTheMeterAndApplyHandsItsSpeedAndAddressBack)
{
    zt_sim::MeterConfig config;
    config.address = 3;
    // The meter answers only at address 3, not at address zero, so the scan can find it only by
    // trying address 3.
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    // The test expects this value in the fourth column, padded to eight digits as 00004242.
    sim.Device().SetHoldingU32(40027, 4242);
    zt_sim::SimBehaviour line;
    line.lineBaud = 9600;
    // The meter works at 9600 baud, the same speed the form is given below as the last used one.
    line.wireBaud = 9600;
    sim.SetBehaviour(line);
    sim.StartPty();

    TScanForm form;
    TComPortChanelParams params;
    params.ComPortName = sim.PtyPath();
    params.Speed = 9600; // the last used speed: its addresses come early
    params.NetAddr = 1;
    form.SetSerialLine(params);
    std::vector<ZT_FoundMeter> applied;
    // Every applied meter is collected, so the test can check that Apply hands back exactly one.
    form.OnApply = [&](const ZT_FoundMeter& meter) { applied.push_back(meter); };
    form.show();
    // Apply stays disabled until a scan has found a meter.
    EXPECT_FALSE(form.ApplyButton->isEnabled());

    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    // While scanning, the start button serves as the stop button and shows the stop caption.
    EXPECT_EQ(form.StartButton->text(), Utf("Прекратить"));
    ASSERT_TRUE(WaitIdle(form, 10000));
    EXPECT_EQ(form.StateLabel->text(), Utf("Найдено приборов: 1"));
    EXPECT_EQ(form.StartButton->text(), Utf("Начать поиск"));
    ASSERT_EQ(form.FoundTable->rowCount(), 1);
    const QStringList row{form.FoundTable->item(0, 0)->text(), form.FoundTable->item(0, 1)->text(),
                          form.FoundTable->item(0, 2)->text(), form.FoundTable->item(0, 3)->text()};
    // The columns are speed, address, the text ZT-A, and register 40027's value 4242 padded to
    // eight digits.
    EXPECT_EQ(row, (QStringList{"9600", "3", "ZT-A", "00004242"}));

    ASSERT_TRUE(form.ApplyButton->isEnabled());
    QTest::mouseClick(form.ApplyButton, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].Speed, 9600);
    EXPECT_EQ(applied[0].Address, 3);
    // Applying also accepts the dialog, so its result is QDialog::Accepted.
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(ScanFormTest, TcpBus_AllThenStopShowsWhatWasFoundAndKeepsTheDialog)
{
    zt_sim::MeterConfig config;
    config.address = 2;
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    // Port 0 lets the simulator take a free port, which Port() reads back.
    sim.StartTcp(0);
    TScanForm form;
    TTcpChanelParams params;
    params.TcpAddress = "127.0.0.1";
    params.TcpPort = sim.Port();
    params.TcpTimeout = 5000; // the scan waits only its own gateway delay
    form.SetTcpLine(params);
    form.show();

    QTest::mouseClick(form.AllCheck, Qt::LeftButton);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    // The "all" choice is locked while the scan runs.
    EXPECT_FALSE(form.AllCheck->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FoundTable->rowCount() == 1; }, 5000));
    QTest::qWait(300); // the scan goes on past the meter
    // The scan is still running and has made progress at this point, so the stop really comes half
    // way.
    EXPECT_TRUE(form.IsScanning());
    EXPECT_GT(form.Progress->value(), 0);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(form, 1000));
    EXPECT_EQ(form.StateLabel->text(), Utf("Поиск прекращен, найдено приборов: 1"));
    // Over TCP no speed is scanned, so the speed column holds the channel-speed text instead of a
    // number.
    EXPECT_EQ(form.FoundTable->item(0, 0)->text(), Utf("как в канале"));
    EXPECT_EQ(form.FoundTable->item(0, 1)->text(), "2");
    // Stopping keeps the dialog open, and the meter found so far can still be applied.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ApplyButton->isEnabled());
}

TEST_F(ScanFormTest, ChanelDialogButton_PutsTheFoundSpeedAndAddressIntoTheShownSettings)
{
    zt_sim::MeterConfig config;
    config.address = 12;
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    zt_sim::SimBehaviour line;
    line.lineBaud = 38400;
    sim.SetBehaviour(line);
    sim.StartPty();
    // The test's own key is deleted first, so earlier runs leave no settings behind.
    const std::string key = "\\Software\\Test\\ScanSetup";
    {
        TRegistry registry;
        registry.DeleteKey(key);
        registry.OpenKey(ChanelKeyPath(key, ckComPort), true);
        registry.WriteString("ComPortName", sim.PtyPath());
        registry.WriteInteger("ComPortSpeed", 38400); // the known speed, the address forgotten
        registry.WriteInteger("NetAddr", 1);
    }
    TChanelSetupFrame dialog(nullptr, key);
    dialog.show();
    bool handled = false;
    // Clicking ScanButton runs the scan dialog modally and mouseClick returns only once it closes;
    // this single-shot timer fires inside that modal loop and drives the dialog.
    QTimer::singleShot(0, &dialog, [&] {
        auto* scan = qobject_cast<TScanForm*>(QApplication::activeModalWidget());
        // An assertion here only leaves the lambda; handled then stays false and the check after
        // the click fails the test.
        ASSERT_NE(scan, nullptr);
        QTest::mouseClick(scan->StartButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scan->IsScanning(); }, 10000));
        QTest::mouseClick(scan->ApplyButton, Qt::LeftButton);
        handled = true;
    });
    QTest::mouseClick(dialog.ScanButton, Qt::LeftButton);
    ASSERT_TRUE(handled);
    auto* frame = qobject_cast<TComPortChanelFrame*>(dialog.SetupFrame());
    ASSERT_NE(frame, nullptr);
    // The speed and address saved in the registry were 38400 and 1; the frame now shows the
    // meter's 38400 and 12.
    EXPECT_EQ(frame->PortSpeed->currentText(), "38400");
    EXPECT_EQ(frame->NetAddress->value(), 12);

    // While the channel is open the port is the channel's: no scan.
    dialog.SetChanelOpened(true);
    EXPECT_FALSE(dialog.ScanButton->isEnabled());
}

} // namespace
