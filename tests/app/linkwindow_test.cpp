// The main window and its line, driven by its controls against the
// simulated meter: the status bar, a TCP gateway that restarts (shown as
// broken, reopened with the button), "Поиск прибора" from the menu with the
// found address taken into the channel, and the exchange log saved and
// recorded into its file.

#include "app/linkstatusbar.h"
#include "app/mainframe.h"
#include "channels/chanelhelper.h"
#include "channels/scanform.h"
#include "sim/metersim.h"
#include "tests/support/dispatcherapp.h"
#include "tests/support/filechooser.h"
#include "tests/support/tempdir.h"
#include "util/logrecorder.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// This is the registry path of the TCP channel settings, placed under the channel setup key.
const std::string kTcpKey = ChanelKeyPath(kChanelSetupKey, ckTcp);

// The Russian literals are UTF-8 bytes, so they are converted to QString as UTF-8.
QString Utf(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

class LinkWindowTest : public ::testing::Test {
protected:
    // Each test starts with the Selvar registry branch deleted, so no settings carry over from
    // earlier runs. XDG_DATA_HOME points into the temporary folder, which is where the exchange
    // log file is later expected (data.Path + "/zt-configurator/exchange.log").
    void SetUp() override
    {
        TestAppWithDispatcher();
        TRegistry registry;
        registry.DeleteKey("\\Software\\Selvar");
        setenv("XDG_DATA_HOME", data.Path.c_str(), 1);
    }
    // This makes TCP the current channel and stores its host, port, address and timeout. It is
    // called before the window is made, and the window's status bar then shows these values.
    void UseTcp(uint16_t port, int32_t address = 1)
    {
        TRegistry registry;
        registry.OpenKey(kChanelSetupKey, true);
        registry.WriteInteger(kCurentChanelValue, ckTcp);
        registry.OpenKey(kTcpKey, true);
        registry.WriteString("TcpAddress", "127.0.0.1");
        registry.WriteInteger("TcpPort", port);
        registry.WriteInteger("NetAddr", address);
        registry.WriteInteger("TcpTimeout", 200);
    }
    QAction* Action(const char* name) const { return form->findChild<QAction*>(name); }
    QString Text(const char* label) const { return form->findChild<QLabel*>(label)->text(); }
    QString Log() const { return form->findChild<QPlainTextEdit*>("ConsoleMemo")->toPlainText(); }
    QToolButton* OpenButton() const { return form->findChild<QToolButton*>("OpenPort"); }
    // Clicks the open/close button, then waits up to 10 seconds for the window's own wrapper to
    // stop running; it returns false if that time runs out.
    bool ClickOpenAndWait()
    {
        QTest::mouseClick(OpenButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 10000);
    }

    TempDir data;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LinkWindowTest, GatewayRestart_ShownBrokenThenReopenedWithTheButtonWithFreshStatistics)
{
    // The port the simulator actually uses is read back with Port(), so the status text can be
    // checked and the restarted simulator can listen on the same port.
    auto sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(0);
    const uint16_t port = sim->Port();
    UseTcp(port);
    form = std::make_unique<TMainForm>();
    form->show();
    EXPECT_EQ(Text("ChanelStatus"), Utf(Format("TCP 127.0.0.1:%u", unsigned(port))));
    EXPECT_EQ(Text("AddressStatus"), Utf("Адрес 1"));
    EXPECT_EQ(Text("StateStatus"), Utf("Закрыт"));

    ASSERT_TRUE(ClickOpenAndWait());
    EXPECT_EQ(OpenButton()->text(), Utf("Закрыть"));
    Action("ReadAllData")->trigger();
    // Waiting until the statistics text mentions a reply ensures that at least one exchange has
    // finished.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Text("StatsStatus").contains(Utf("отклик")); }, 10000));
    EXPECT_EQ(Text("StateStatus"), Utf("Открыт"));
    EXPECT_TRUE(Text("StatsStatus").startsWith(Utf("Запросов "))) << Text("StatsStatus").toStdString();

    // Once the simulator stops, the next read fails, and the channel must report that the
    // connection was lost.
    sim->Stop(); // the gateway restarts
    Action("ReadAllData")->trigger();
    const QString lost = Utf(Format("Соединение с 127.0.0.1:%u потеряно", unsigned(port)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains(lost); }, 5000)) << Log().toStdString();
    // The ampersand is removed because the button text may carry a mnemonic marker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenButton()->text().remove('&') == Utf("Открыть"); }, 2000));
    EXPECT_EQ(Text("StateStatus"), Utf("Соединение потеряно"));
    // After the loss, both the RX and TX indicators are shown black.
    EXPECT_EQ(form->findChild<QLabel*>("RXPanel")->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(form->findChild<QLabel*>("TXPanel")->palette().color(QPalette::Window), QColor(Qt::black));

    // A fresh simulator on the same port lets the button reopen the channel, and the statistics
    // must restart from "Запросов 0,".
    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(port);
    ASSERT_TRUE(ClickOpenAndWait());
    EXPECT_EQ(OpenButton()->text(), Utf("Закрыть"));
    // Refresh makes the status bar update now instead of on its own schedule.
    form->LinkStatus()->Refresh();
    EXPECT_EQ(Text("StateStatus"), Utf("Открыт"));
    EXPECT_TRUE(Text("StatsStatus").startsWith(Utf("Запросов 0,"))) << Text("StatsStatus").toStdString();
}

TEST_F(LinkWindowTest, ScanFromTheMenu_TakesTheFoundAddressIntoTheChannel)
{
    // The meter answers only at address 7, not at address zero, while the channel is set to
    // address 1, so only a scan can find it. The 777 stored at 40027 appears in the log as the
    // serial number 00000777.
    zt_sim::MeterConfig config;
    config.address = 7;
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    sim.Device().SetHoldingU32(40027, 777);
    sim.StartTcp(0);
    UseTcp(sim.Port(), 1);
    form = std::make_unique<TMainForm>();
    form->show();

    bool handled = false;
    // The scan dialog runs modally inside trigger(), so it is driven from a zero-delay timer.
    QTimer::singleShot(0, form.get(), [&] {
        auto* scan = qobject_cast<TScanForm*>(QApplication::activeModalWidget());
        ASSERT_NE(scan, nullptr);
        QTest::mouseClick(scan->StartButton, Qt::LeftButton);
        // The scan must finish before Apply is pressed, or no found address would be taken.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scan->IsScanning(); }, 10000));
        QTest::mouseClick(scan->ApplyButton, Qt::LeftButton);
        handled = true;
    });
    Action("ScanMeter")->trigger();
    ASSERT_TRUE(handled);
    EXPECT_TRUE(Log().contains(Utf("Найден прибор ZT-A, заводской номер 00000777: адрес 7. Настройки канала изменены")))
        << Log().toStdString();
    EXPECT_EQ(Text("AddressStatus"), Utf("Адрес 7"));
    TRegistry registry;
    // Apply writes the found address 7 into the TCP channel settings in the registry.
    ASSERT_TRUE(registry.OpenKey(kTcpKey, false));
    EXPECT_EQ(registry.ReadInteger("NetAddr"), 7);

    // The scan needs the port to itself: with the channel open it is refused.
    ASSERT_TRUE(ClickOpenAndWait());
    // The scan is refused while the channel is open, and the refusal is the last line in the log.
    Action("ScanMeter")->trigger();
    EXPECT_TRUE(Log().endsWith(Utf("Поиск прибора: сначала закройте канал связи")));
}

TEST_F(LinkWindowTest, ExchangeLog_SavedOnRequestAndRecordedIntoItsFileOnceChosen)
{
    form = std::make_unique<TMainForm>();
    form->show();
    form->LogMessage("первая строка");
    const std::string saved = data.File("saved.txt");
    {
        // The chooser scope answers the file request with the given path instead of a dialog and
        // checks that it is a save request; the replacement ends when the scope closes after
        // trigger().
        TFileChooserScope chooser([&](const TFileRequest& request) {
            EXPECT_TRUE(request.Save);
            return QStringList{QString::fromStdString(saved)};
        });
        Action("SaveLogAction")->trigger();
    }
    EXPECT_TRUE(data.Read("saved.txt").find("первая строка\n") != std::string::npos);
    EXPECT_TRUE(Log().endsWith(Utf("Журнал обмена сохранен в файл " + saved)));

    EXPECT_FALSE(Action("LogToFileAction")->isChecked());
    // Switching recording on creates the recorder, whose file lies in the XDG data folder set in
    // SetUp.
    Action("LogToFileAction")->trigger();
    EXPECT_TRUE(Action("LogToFileAction")->isChecked());
    form->LogMessage("вторая строка");
    // The recorder is flushed before the file is read, so no buffered lines are missing.
    form->LogRecorder()->Flush();
    const std::string path = data.Path + "/zt-configurator/exchange.log";
    EXPECT_EQ(form->LogRecorder()->Path(), path);
    std::string recorded;
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        recorded = text.str();
    }
    // The file must note its own path and then contain the line logged after recording was
    // switched on.
    EXPECT_NE(recorded.find("Журнал обмена записывается в файл " + path + "\nвторая строка\n"), std::string::npos)
        << recorded;

    // Remembered: the next start records again.
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(TMainForm::kRegistryKey, false));
        EXPECT_EQ(registry.ReadInteger("LogToFile"), 1);
    }
    // Destroying the window must leave LogToFile set to 1 in the registry.
    form.reset();
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(TMainForm::kRegistryKey, false));
        EXPECT_EQ(registry.ReadInteger("LogToFile"), 1);
    }
    form = std::make_unique<TMainForm>();
    // A new window reads LogToFile and starts a recorder; triggering the action again switches
    // recording off and drops the recorder, leaving it null.
    ASSERT_TRUE(Action("LogToFileAction")->isChecked());
    ASSERT_NE(form->LogRecorder(), nullptr);
    Action("LogToFileAction")->trigger();
    EXPECT_EQ(form->LogRecorder(), nullptr);
}

} // namespace
