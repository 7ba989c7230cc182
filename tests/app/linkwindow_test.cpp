// The main window and its line, driven by its controls against the
// simulated meter: the status bar, a TCP gateway that restarts (shown as
// broken, opened again by itself with a countdown that "Прекратить" stops;
// another meter behind it is said and nothing goes on with it),
// a serial adapter unplugged (the values shown marked stale until fresh ones
// arrive) and plugged in again, "Поиск прибора" from the menu with the
// found address taken into the channel, and the exchange log saved and
// recorded into its file.

#include "app/linkstatusbar.h"
#include "app/mainframe.h"
#include "channels/chanelhelper.h"
#include "channels/scanform.h"
#include "sim/metersim.h"
#include "tests/support/dispatcherapp.h"
#include "tests/support/filechooser.h"
#include "tests/support/ptypair.h"
#include "tests/support/tempdir.h"
#include "util/logrecorder.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

const std::string kTcpKey = ChanelKeyPath(kChanelSetupKey, ckTcp);

QString Utf(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

class LinkWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppWithDispatcher();
        TRegistry registry;
        registry.DeleteKey("\\Software\\Selvar");
        setenv("XDG_DATA_HOME", data.Path.c_str(), 1);
    }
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
    QToolButton* StopButton() const { return form->findChild<QToolButton*>("StopReconnectButton"); }
    bool ClickOpenAndWait()
    {
        QTest::mouseClick(OpenButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 10000);
    }

    TempDir data;
    std::unique_ptr<TMainForm> form;
};

TEST_F(LinkWindowTest, GatewayRestart_ShownBrokenThenOpenedAgainWithTheSameMeterAndPollingGoesOn)
{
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
    Action("AutoRequest")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Text("StatsStatus").contains(Utf("отклик")); }, 10000));
    EXPECT_EQ(Text("StateStatus"), Utf("Открыт"));
    EXPECT_TRUE(Text("StatsStatus").startsWith(Utf("Запросов "))) << Text("StatsStatus").toStdString();
    EXPECT_FALSE(StopButton()->isVisible());

    sim->Stop(); // the gateway restarts
    const QString lost = Utf(Format("Соединение с 127.0.0.1:%u потеряно", unsigned(port)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains(lost); }, 5000)) << Log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenButton()->text().remove('&') == Utf("Открыть"); }, 2000));
    EXPECT_TRUE(Text("StateStatus").startsWith(Utf("Соединение потеряно")))
        << Text("StateStatus").toStdString();
    EXPECT_EQ(form->findChild<QLabel*>("RXPanel")->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(form->findChild<QLabel*>("TXPanel")->palette().color(QPalette::Window), QColor(Qt::black));
    // The countdown of the attempts, and the command that stops them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Text("StateStatus").contains(Utf("Повторное открытие канала через")); }, 3000))
        << Text("StateStatus").toStdString();
    EXPECT_TRUE(StopButton()->isVisible());
    EXPECT_TRUE(Action("StopReconnect")->isEnabled());

    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(port);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Log().contains(Utf("Связь восстановлена: ZT-A, заводской номер 12345678")); }, 10000))
        << Log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenButton()->text().remove('&') == Utf("Закрыть"); }, 2000));
    form->LinkStatus()->Refresh();
    EXPECT_EQ(Text("StateStatus"), Utf("Открыт"));
    EXPECT_FALSE(StopButton()->isVisible());
    EXPECT_FALSE(Action("StopReconnect")->isEnabled());
    // Polling goes on by itself.
    const uint32_t replies = sim->Replies();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->Replies() > replies + 1; }, 5000));
}

TEST_F(LinkWindowTest, StopPressedDuringTheCountdown_NoFurtherAttempts)
{
    auto sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(0);
    const uint16_t port = sim->Port();
    UseTcp(port);
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(ClickOpenAndWait());
    sim->Stop();
    Action("ReadAllData")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StopButton()->isVisible(); }, 5000));

    QTest::mouseClick(StopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 2000));
    EXPECT_TRUE(Log().contains(Utf("Повторное открытие канала прекращено"))) << Log().toStdString();
    EXPECT_EQ(Text("StateStatus"), Utf("Соединение потеряно"));
    EXPECT_FALSE(StopButton()->isVisible());
    EXPECT_EQ(OpenButton()->text().remove('&'), Utf("Открыть"));

    // The gateway is back, but nothing tries it until the user opens.
    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(port);
    QTest::qWait(2500);
    EXPECT_EQ(sim->Connections(), 0u);
    EXPECT_FALSE(form->OwnWrapper().IsRunning());
    ASSERT_TRUE(ClickOpenAndWait());
    EXPECT_EQ(OpenButton()->text().remove('&'), Utf("Закрыть"));
}

TEST_F(LinkWindowTest, AnotherMeterAfterTheRestart_SaidAndNothingGoesOnWithIt)
{
    auto sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(0);
    const uint16_t port = sim->Port();
    UseTcp(port);
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(ClickOpenAndWait());
    Action("ReadAllData")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains(Utf("Все параметры считаны")); }, 10000));

    sim->Stop();
    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->Device().SetHoldingU32(40027, 777);
    sim->StartTcp(port);
    Action("ReadAllData")->trigger(); // finds the connection gone
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains(Utf("ответил другой прибор")); }, 10000))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(Utf("другой прибор: ZT-A, заводской номер 00000777 (был ZT-A, заводской номер "
                                   "12345678)")))
        << Log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 2000));
    EXPECT_EQ(OpenButton()->text().remove('&'), Utf("Открыть"));
    EXPECT_EQ(Text("StateStatus"), Utf("Закрыт"));

    // The first meter's values are not written into this one, and no
    // further attempt is made.
    const uint32_t replies = sim->Replies();
    Action("WriteAllData")->trigger();
    QTest::qWait(2500);
    EXPECT_EQ(sim->Replies(), replies);
    EXPECT_EQ(sim->Connections(), 1u);
}

TEST_F(LinkWindowTest, SerialDeviceVanishes_ValuesMarkedStaleUntilFreshOnesArriveFromTheSameAdapter)
{
    // The user chose the adapter by its stable name.
    const std::string link = data.File("usb-ZT_Converter-if00-port0");
    auto sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartPty(link);
    {
        TRegistry registry;
        registry.OpenKey(kChanelSetupKey, true);
        registry.WriteInteger(kCurentChanelValue, ckComPort);
        registry.OpenKey(ChanelKeyPath(kChanelSetupKey, ckComPort), true);
        registry.WriteString("ComPortName", link);
        registry.WriteInteger("ComPortSpeed", 19200);
        registry.WriteInteger("NetAddr", 1);
    }
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(ClickOpenAndWait());
    Action("AutoRequest")->trigger();
    auto* expense = form->findChild<QLineEdit*>("Expense");
    auto* hint = form->findChild<QLabel*>("StaleHint");
    ASSERT_NE(expense, nullptr);
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !expense->text().isEmpty(); }, 10000));
    const QColor current = expense->palette().color(QPalette::Text);
    EXPECT_FALSE(hint->isVisible());

    sim->Stop(); // unplugged
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains(Utf("Устройство отключено")); }, 5000))
        << Log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hint->isVisible(); }, 3000));
    EXPECT_TRUE(hint->text().startsWith(Utf("Значения устарели"))) << hint->text().toStdString();
    EXPECT_NE(expense->palette().color(QPalette::Text), current);
    EXPECT_FALSE(expense->text().isEmpty()); // the last values stay readable

    // Plugged in again under another number.
    PtyPair other;
    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartPty(link);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Log().contains(Utf("Связь восстановлена: ZT-A, заводской номер 12345678")); }, 10000))
        << Log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hint->isVisible(); }, 5000));
    EXPECT_EQ(expense->palette().color(QPalette::Text), current);
}

TEST_F(LinkWindowTest, ScanFromTheMenu_TakesTheFoundAddressIntoTheChannel)
{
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
    QTimer::singleShot(0, form.get(), [&] {
        auto* scan = qobject_cast<TScanForm*>(QApplication::activeModalWidget());
        ASSERT_NE(scan, nullptr);
        QTest::mouseClick(scan->StartButton, Qt::LeftButton);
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
    ASSERT_TRUE(registry.OpenKey(kTcpKey, false));
    EXPECT_EQ(registry.ReadInteger("NetAddr"), 7);

    // The scan needs the port to itself: with the channel open it is refused.
    ASSERT_TRUE(ClickOpenAndWait());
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
        TFileChooserScope chooser([&](const TFileRequest& request) {
            EXPECT_TRUE(request.Save);
            return QStringList{QString::fromStdString(saved)};
        });
        Action("SaveLogAction")->trigger();
    }
    EXPECT_TRUE(data.Read("saved.txt").find("первая строка\n") != std::string::npos);
    EXPECT_TRUE(Log().endsWith(Utf("Журнал обмена сохранен в файл " + saved)));

    EXPECT_FALSE(Action("LogToFileAction")->isChecked());
    Action("LogToFileAction")->trigger();
    EXPECT_TRUE(Action("LogToFileAction")->isChecked());
    form->LogMessage("вторая строка");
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
    EXPECT_NE(recorded.find("Журнал обмена записывается в файл " + path + "\nвторая строка\n"), std::string::npos)
        << recorded;

    // Remembered: the next start records again.
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(TMainForm::kRegistryKey, false));
        EXPECT_EQ(registry.ReadInteger("LogToFile"), 1);
    }
    form.reset();
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(TMainForm::kRegistryKey, false));
        EXPECT_EQ(registry.ReadInteger("LogToFile"), 1);
    }
    form = std::make_unique<TMainForm>();
    ASSERT_TRUE(Action("LogToFileAction")->isChecked());
    ASSERT_NE(form->LogRecorder(), nullptr);
    Action("LogToFileAction")->trigger();
    EXPECT_EQ(form->LogRecorder(), nullptr);
}

// "Просмотр изменений перед записью" is off at the first start and
// remembered once chosen.
TEST_F(LinkWindowTest, ReviewedWrites_OffByDefaultAndRemembered)
{
    form = std::make_unique<TMainForm>();
    EXPECT_FALSE(Action("ReviewWritesAction")->isChecked());
    Action("ReviewWritesAction")->trigger();
    EXPECT_TRUE(Action("ReviewWritesAction")->isChecked());
    form.reset();
    form = std::make_unique<TMainForm>();
    EXPECT_TRUE(Action("ReviewWritesAction")->isChecked());
    Action("ReviewWritesAction")->trigger();
    form.reset();
    form = std::make_unique<TMainForm>();
    EXPECT_FALSE(Action("ReviewWritesAction")->isChecked());
}

} // namespace
