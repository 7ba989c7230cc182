// The main window on the offscreen platform, its controls found by their
// names: registry start and close, the channel open and its cancel, the
// channel dialog left without OK, the drop-down row counts, the exchange
// log, the status panels, and the demo-like start against the simulated
// meter over TCP and a pseudo-terminal modem.

#include "app/mainframe.h"
#include "app/zt_framemain.h"
#include "archives/journalframe.h"
#include "controls/goodtable.h"
#include "channels/chanelhelper.h"
#include "channels/chanelsetupform.h"
#include "engine/qtnotifydispatcher.h"
#include "sim/metersim.h"
#include "tests/support/dispatcherapp.h"
#include "tests/support/filechooser.h"
#include "util/registry.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Formats a rectangle as "x,y WxH" for the overlap messages below. For example, QRect(10, 20, 30,
// 40) gives "10,20 30x40".
std::string QDebugText(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Checks done before it looks at the clock, so a condition that already holds returns true without
// processing any events. Each round runs pending events for up to 10 ms and then sleeps 2 ms. That
// lets posts queued from worker threads reach the GUI thread while the test waits. With a
// condition that never holds, the call is a pause of about ms milliseconds that keeps the window
// running, and it returns false.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Registry paths shared by the tests: the main window's key, and the TCP and COM-port subkeys
// under the channel setup key.
const std::string kMainKey = TMainForm::kRegistryKey;
const std::string kTcpKey = ChanelKeyPath(kChanelSetupKey, ckTcp);
const std::string kSerialKey = ChanelKeyPath(kChanelSetupKey, ckComPort);

// Opens the key with create set to true, so the key is made if missing, then writes the integer.
// Each call uses its own TRegistry.
void WriteInt(const std::string& key, const std::string& name, int32_t value)
{
    TRegistry registry;
    registry.OpenKey(key, true);
    registry.WriteInteger(name, value);
}

void WriteString(const std::string& key, const std::string& name, const std::string& value)
{
    TRegistry registry;
    registry.OpenKey(key, true);
    registry.WriteString(name, value);
}

// Holds the window in a unique_ptr, so a test can destroy it midway with reset() and build a fresh
// one that reads the stored settings again.
class MainFormTest : public ::testing::Test {
protected:
    // Deletes the whole settings tree after the dispatcher app is set up, so each window starts
    // from no stored values. The table-driven registry test calls SetUp again per case to get the
    // same clean start.
    void SetUp() override
    {
        TestAppWithDispatcher();
        TRegistry registry;
        registry.DeleteKey("\\Software\\Selvar");
    }

    // Stores TCP as the current channel kind, with loopback, the given port and NetAddr 1. It must
    // run before MakeForm, because the window picks its channel at construction, as the check
    // right after MakeForm in the dialog test shows.
    void UseTcp(uint16_t port)
    {
        WriteInt(kChanelSetupKey, kCurentChanelValue, ckTcp);
        WriteString(kTcpKey, "TcpAddress", "127.0.0.1");
        WriteInt(kTcpKey, "TcpPort", port);
        WriteInt(kTcpKey, "NetAddr", 1);
    }

    void MakeForm() { form = std::make_unique<TMainForm>(); }

    // The exchange log's plain text. Most tests search it for log lines or print it when an
    // expectation fails.
    QString Log() const { return form->findChild<QPlainTextEdit*>("ConsoleMemo")->toPlainText(); }
    // The connect button's text. The tests read "Открыть" as closed and "Закрыть" as open.
    QString Caption() const { return form->findChild<QToolButton*>("OpenPort")->text(); }
    // Reads the Window role of a status label's palette, which is the colour ShowDeviceStatus and
    // the poll results paint.
    QColor PanelColour(const char* name) const
    {
        return form->findChild<QLabel*>(name)->palette().color(QPalette::Window);
    }
    bool Checked(const char* action) const { return form->findChild<QAction*>(action)->isChecked(); }

    // A click on the visible tool button of the action named `name`.
    void ClickTool(const char* name)
    {
        // Each toolbar action is found by its action name plus "Item", and widgetForAction gives
        // the button that shows it. Requiring the button to be visible makes the click go through
        // the control a person would use.
        auto* bar = form->findChild<QToolBar*>("SysToolBar");
        QWidget* button = bar->widgetForAction(bar->findChild<QAction*>(QString::fromLatin1(name) + "Item"));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Runs the window's events through `ticks` ticks of the poll timer.
    void WaitTicks(int ticks)
    {
        // Counts poll timer timeouts through a temporary connection. The budget is 1500 ms per
        // tick plus 1000, so two ticks allow 4000 ms. The connection is dropped before returning,
        // because the lambda holds a reference to the local counter.
        int seen = 0;
        QMetaObject::Connection c =
            QObject::connect(form->Workspace()->PollTimer(), &QTimer::timeout, [&seen] { ++seen; });
        EXPECT_TRUE(WaitFor([&seen, ticks] { return seen >= ticks; }, 1500 * ticks + 1000));
        QObject::disconnect(c);
    }

    // True only if the open attempt finishes within 10 s and the current channel then reports
    // open. A refused connection ends the attempt and gives false.
    bool OpenChannel()
    {
        ClickConnect();
        return WaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 10000) &&
               form->CurrentChanel()->IsOpen();
    }

    void ClickConnect() { QTest::mouseClick(form->findChild<QToolButton*>("OpenPort"), Qt::LeftButton); }

    // The dialog shown by a click on "Канал связи", handled once it is up.
    void WithChanelDialog(std::function<void(TChanelSetupFrame&)> handle)
    {
        // The zero-delay timer is queued before the click, so it fires during the event processing
        // that follows the click, while the dialog is up. Each caller's handler ends the dialog
        // with accept or reject.
        QTimer::singleShot(0, form.get(), [this, handle] { handle(*form->ChanelSetup()); });
        QTest::mouseClick(form->findChild<QToolButton*>("ChanelParams"), Qt::LeftButton);
    }

    std::unique_ptr<TMainForm> form;
};

// The global MainForm follows the live window and goes back to null when it is destroyed. After
// that, the free functions MainLogMessage and MainIsAutoRequest still work: the message is dropped
// and auto request reads false.
TEST_F(MainFormTest, Window_TitleSizeControlsAndCaptions)
{
    MakeForm();
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("ZT Конфигуратор"));
    EXPECT_EQ(MainForm, form.get());
    for (const char* name :
         {"ToolPanel", "ChanelParams", "OpenPort", "TXPanel", "RXPanel", "SysToolBar", "WorkPanel",
          "Splitter1", "ConsoleMemo", "HardNSPanel", "WarningPanel", "QmoreQmaxPanel", "QlessQminPanel",
          "ServiceModePanel", "EmptyPipePanel", "IntegrationPanel"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form->findChild<QLabel*>("IntegrationPanel")->text(), QString::fromUtf8("Проливка"));
    EXPECT_EQ(Caption(), QString::fromUtf8("Открыть"));
    EXPECT_EQ(form->findChild<QAction*>("FileSave")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(form->findChild<QAction*>("ConfigChanel")->toolTip(), QString::fromUtf8("Настройка канала"));
    EXPECT_EQ(form->findChild<QAction*>("FileSaveAs")->statusTip(),
              QString::fromUtf8("Сохранить файл с новым именем"));
    EXPECT_NE(form->Workspace(), nullptr);
    EXPECT_EQ(form->Workspace()->parentWidget(), form->findChild<QWidget*>("WorkPanel"));

    form->SetDeviceTitle("ZT-A 00001234");
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("ZT Конфигуратор ZT-A 00001234"));
    form.reset();
    EXPECT_EQ(MainForm, nullptr);
    MainLogMessage("nothing happens");
    EXPECT_FALSE(MainIsAutoRequest());
}

TEST_F(MainFormTest, RegistryStartAndClose_ValuesWithTheirTypeRules)
{
    // store writes the registry before the window is built. autoRequest, graph and adc are the
    // expected checked states. toggleAutoRequest triggers the action once before closing. The
    // written values are what close must leave, read with -1 as the default, so a missing value
    // shows as -1.
    struct Case {
        const char* what;
        std::function<void()> store;
        bool autoRequest, graph, adc;
        bool toggleAutoRequest;
        int32_t writtenAuto, writtenGraph, writtenAdc;
    };
    // Integer 5 counts as on and is written back as 1. A string "1" is ignored, so the switch is
    // off and 0 is written back as an integer, replacing the string type. A stored 1 toggled
    // before close leaves 0, and no key toggled on leaves 1.
    const Case cases[] = {
        {"no key", [] {}, false, false, false, false, 0, 0, 0},
        {"string AutoRequest", [] { WriteString(kMainKey, "AutoRequest", "1"); }, false, false, false, false,
         0, 0, 0},
        {"integers",
         [] {
             WriteInt(kMainKey, "AutoRequest", 5);
             WriteInt(kMainKey, "GraphObservation", 1);
             WriteInt(kMainKey, "AdcSignalForm", 0);
         },
         true, true, false, false, 1, 1, 0},
        {"toggled before close", [] { WriteInt(kMainKey, "AutoRequest", 1); }, true, false, false, true, 0, 0,
         0},
        {"toggled on", [] {}, false, false, false, true, 1, 0, 0},
    };
    // Each case clears the registry, stores its values and builds a window. The main key exists
    // right after construction even in the "no key" case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.store();
        MakeForm();
        {
            TRegistry registry;
            EXPECT_TRUE(registry.KeyExists(kMainKey));
        }
        EXPECT_EQ(form->IsAutoRequest(), c.autoRequest);
        EXPECT_EQ(Checked("AutoRequest"), c.autoRequest);
        EXPECT_EQ(Checked("GraphObservationAction"), c.graph);
        EXPECT_EQ(Checked("AdcSignalFormAction"), c.adc);
        // The AutoRequest action shows picture 4 when on and 3 when off.
        EXPECT_EQ(form->findChild<QAction*>("AutoRequest")->property("imageIndex").toInt(),
                  c.autoRequest ? 4 : 3);
        // The streams stay off whatever was stored.
        EXPECT_FALSE(form->Workspace()->Wrapper(4)->IsRunning());
        EXPECT_FALSE(form->Workspace()->Wrapper(5)->IsRunning());
        if (c.toggleAutoRequest)
            form->findChild<QAction*>("AutoRequest")->trigger();
        // close() must accept the close. The stored settings are then read back, and AutoRequest
        // must be an integer whatever type it had before.
        EXPECT_TRUE(form->close());
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(kMainKey, false));
        EXPECT_EQ(registry.GetDataType("AutoRequest"), TRegDataType::rdInteger);
        EXPECT_EQ(registry.ReadIntegerDef("AutoRequest", -1), c.writtenAuto);
        EXPECT_EQ(registry.ReadIntegerDef("GraphObservation", -1), c.writtenGraph);
        EXPECT_EQ(registry.ReadIntegerDef("AdcSignalForm", -1), c.writtenAdc);
        form.reset();
    }
}

// Each drop-down's visible row count is set to its item count, capped at 40: 55 items give 40 and
// 3 items give 3. The channel dialog's two-item list gets 2 when the window is created.
TEST_F(MainFormTest, DropDownRows_ItemCountAtMostForty)
{
    MakeForm();
    // The walk at creation reaches the channel dialog's lists as well.
    EXPECT_EQ(form->ChanelSetup()->ChanelComboBox->maxVisibleItems(), 2);
    auto* many = new QComboBox(form->Workspace());
    auto* few = new QComboBox(form->Workspace());
    for (int i = 0; i < 55; ++i)
        many->addItem(QString::number(i));
    for (int i = 0; i < 3; ++i)
        few->addItem(QString::number(i));
    form->FitDropDownCounts();
    EXPECT_EQ(many->maxVisibleItems(), 40);
    EXPECT_EQ(few->maxVisibleItems(), 3);
}

TEST_F(MainFormTest, ExchangeLog_QueuedFromWorkersClearedByDoubleClick)
{
    MakeForm();
    auto* memo = form->findChild<QPlainTextEdit*>("ConsoleMemo");
    // A message logged from another thread is absent right after the thread ends. It shows only
    // once events run, so it reaches the log as a queued post to the GUI thread.
    std::thread worker([] { MainLogMessage("from a worker"); });
    worker.join();
    EXPECT_FALSE(Log().contains("from a worker"));
    ASSERT_TRUE(WaitFor([this] { return Log().contains("from a worker"); }, 2000));

    // Given a container, LogMessage stores the text in the held record rather than the log.
    // Acquire returns that record, PopMessage gives the text back, and Release(false) lets go of
    // it.
    TInteractContainer container;
    container.Assign(std::make_unique<TInteract>());
    form->LogMessage("queued", &container);
    EXPECT_FALSE(Log().contains("queued"));
    TInteract* record = container.Acquire();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->PopMessage(), "queued");
    container.Release(false);

    // A double click on the log's viewport clears all its text.
    form->LogMessage("line");
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(MainFormTest, ShowDeviceStatus_PaintsPanelsOfTheTable)
{
    MakeForm();
    // In the first call, the first three flags paint HardNS red, Warning yellow with blue text,
    // and Q > Qmax green; the seventh paints Integration green, and the unset fourth leaves Q <
    // Qmin at button face. In the second call, the fifth and sixth paint ServiceMode and EmptyPipe
    // green, and a cleared HardNS goes back to button face with black text.
    const QColor face = TTxRxWrapper::ButtonFace();
    form->ShowDeviceStatus(true, true, true, false, false, false, true);
    EXPECT_EQ(PanelColour("HardNSPanel"), QColor(255, 0, 0));
    EXPECT_EQ(PanelColour("WarningPanel"), QColor(255, 255, 0));
    EXPECT_EQ(form->findChild<QLabel*>("WarningPanel")->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
    EXPECT_EQ(PanelColour("QmoreQmaxPanel"), QColor(0, 128, 0));
    EXPECT_EQ(PanelColour("QlessQminPanel"), face);
    EXPECT_EQ(PanelColour("IntegrationPanel"), QColor(0, 128, 0));
    form->ShowDeviceStatus(false, false, false, false, true, true, false);
    EXPECT_EQ(PanelColour("HardNSPanel"), face);
    EXPECT_EQ(form->findChild<QLabel*>("HardNSPanel")->palette().color(QPalette::WindowText),
              QColor(0, 0, 0));
    EXPECT_EQ(PanelColour("ServiceModePanel"), QColor(0, 128, 0));
    EXPECT_EQ(PanelColour("EmptyPipePanel"), QColor(0, 128, 0));
}

TEST_F(MainFormTest, FailedOpen_LogsTheReasonAndTheFailureLine)
{
    // A port nobody listens on: the connection is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and bind takes a free loopback port from the system.
    // getsockname reads that port back, and closing the socket leaves nothing listening on it, so
    // connecting there is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    UseTcp(ntohs(address.sin_port));
    MakeForm();
    // The refused open writes both the failure line and an "Ошибка - " line with the reason, and
    // the button stays on "Открыть".
    EXPECT_FALSE(OpenChannel());
    const QString log = Log();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Сбой при открытии канала связи"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Ошибка - "))) << log.toStdString();
    EXPECT_EQ(Caption(), QString::fromUtf8("Открыть"));
}

TEST_F(MainFormTest, ConnectPressedTwice_CancelsTheOpeningSilently)
{
    // The simulated meter behind a pseudo-terminal, with a modem that never answers the dial. The
    // serial channel points at that terminal with modem connection on, so opening stays busy
    // dialling.
    zt_sim::MeterSimulator meter;
    zt_sim::ModemSetup modem;
    modem.enabled = true;
    modem.dial = zt_sim::ModemSetup::Dial::Silence;
    meter.SetModem(modem);
    meter.StartPty();
    WriteInt(kChanelSetupKey, kCurentChanelValue, ckComPort);
    WriteString(kSerialKey, "ComPortName", meter.PtyPath());
    WriteInt(kSerialKey, "ComPortSpeed", 19200);
    WriteInt(kSerialKey, "ModemConnection", 1);
    WriteString(kSerialKey, "PhoneNumber", "8 800 12");
    MakeForm();

    // The first click starts the open in the window's own wrapper. It is still running after the
    // 1.5 s pause, because the modem stays silent.
    ClickConnect();
    ASSERT_TRUE(form->OwnWrapper().IsRunning());
    // The modem answers ATE0 and stays silent after the dial command.
    WaitFor([] { return false; }, 1500);
    ASSERT_TRUE(form->OwnWrapper().IsRunning());
    // A second click during the open cancels it. The wrapper stops within 5 s, and the log gets no
    // failure, cancel or interrupted line.
    ClickConnect();
    ASSERT_TRUE(WaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 5000));
    const QString log = Log();
    EXPECT_FALSE(log.contains(QString::fromUtf8("Сбой"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8("Отмена"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8("прервано"))) << log.toStdString();
    EXPECT_FALSE(form->CurrentChanel()->IsOpen());
    EXPECT_EQ(Caption(), QString::fromUtf8("Открыть"));

    // After a cancel the next failure is reported again.
    meter.Stop();
    // With the meter stopped, a new attempt fails and the failure line is logged, so an earlier
    // cancel does not hide later failures.
    ClickConnect();
    ASSERT_TRUE(WaitFor([this] { return !form->OwnWrapper().IsRunning(); }, 10000));
    EXPECT_TRUE(Log().contains(QString::fromUtf8("Сбой при открытии канала связи"))) << Log().toStdString();
}

TEST_F(MainFormTest, ChanelDialogWithoutOk_KeepsPreviousChannelOpenOrNot)
{
    zt_sim::MeterSimulator meter;
    meter.StartTcp();
    UseTcp(meter.Port());
    MakeForm();
    TChanelHelperBase* before = form->CurrentChanel();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->ChanelKind(), ckTcp);

    // Rejecting the dialog after changing the kind keeps the same channel object in both the
    // window and the workspace.
    WithChanelDialog([](TChanelSetupFrame& dialog) {
        dialog.ChanelComboBox->setCurrentIndex(ckComPort);
        dialog.reject();
    });
    EXPECT_EQ(form->CurrentChanel(), before);
    EXPECT_EQ(form->Workspace()->GetChanel(), before);

    ASSERT_TRUE(OpenChannel());
    EXPECT_EQ(Caption(), QString::fromUtf8("Закрыть"));
    // Starts true, so the expectation also fails if the handler never ran. Both OK and the kind
    // list must be disabled while the channel is open, because either one enabled makes the OR
    // true.
    bool okEnabled = true;
    WithChanelDialog([&okEnabled](TChanelSetupFrame& dialog) {
        okEnabled = dialog.OkButton->isEnabled() || dialog.ChanelComboBox->isEnabled();
        dialog.reject();
    });
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(form->CurrentChanel(), before);
    EXPECT_TRUE(before->IsOpen());

    // A click on the open channel closes it and logs the closed line. The button returns to
    // "Открыть" and the dialog's OK is enabled again.
    ClickConnect();
    ASSERT_TRUE(WaitFor([this] { return Log().contains(QString::fromUtf8("Канал связи закрыт")); }, 5000));
    EXPECT_EQ(Caption(), QString::fromUtf8("Открыть"));
    EXPECT_TRUE(form->ChanelSetup()->OkButton->isEnabled());
    // The TCP channel posts no state codes: the window shows the closed line.
    EXPECT_EQ(PanelColour("TXPanel"), TTxRxWrapper::ButtonFace());
    EXPECT_EQ(PanelColour("RXPanel"), TTxRxWrapper::ButtonFace());

    // OK with another kind hands the new channel to the window and the
    // workspace, with the window's log sink.
    WithChanelDialog([](TChanelSetupFrame& dialog) {
        // Accepting with the COM-port kind builds a new channel. The checks that follow show the
        // window and the workspace share it, its Log goes to the window's log, and the registry's
        // current kind becomes the COM port.
        dialog.ChanelComboBox->setCurrentIndex(ckComPort);
        dialog.accept();
    });
    ASSERT_NE(form->CurrentChanel(), nullptr);
    EXPECT_EQ(form->CurrentChanel()->ChanelKind(), ckComPort);
    EXPECT_EQ(form->Workspace()->GetChanel(), form->CurrentChanel());
    form->CurrentChanel()->Log("through the channel", nullptr);
    EXPECT_TRUE(Log().contains("through the channel"));
    TRegistry registry;
    registry.OpenKey(kChanelSetupKey, false);
    EXPECT_EQ(registry.ReadIntegerDef(kCurentChanelValue, -1), ckComPort);
}

TEST_F(MainFormTest, DemoStart_OpensPollsAndIndicatorsFollowStatusWords)
{
    zt_sim::MeterConfig config;
    // With occasional flags off, the meter sets no status bits of its own, so HardNS must start at
    // button face until the test forces bits.
    config.occasionalFlags = false;
    zt_sim::MeterSimulator meter(config);
    meter.StartTcp();
    UseTcp(meter.Port());
    WriteInt(kMainKey, "AutoRequest", 1);
    MakeForm();
    form->show();
    int shown = 0;
    // Connected before the open so every status display is counted, including the first one after
    // polling starts.
    QObject::connect(form.get(), &TMainForm::DeviceStatusShown, [&shown] { ++shown; });

    ASSERT_TRUE(OpenChannel()) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QString::fromUtf8("Канал связи открыт")));
    EXPECT_EQ(Caption(), QString::fromUtf8("Закрыть"));
    // At least one status display must arrive within 8 s. By then the device helper, read under
    // its lock, holds a non-zero direct flow time.
    ASSERT_TRUE(WaitFor([&shown] { return shown > 0; }, 8000)) << Log().toStdString();
    {
        ZT_Helper& device = form->Workspace()->Device();
        TDeviceHelperLocker lock(device);
        EXPECT_GT(device.Get(ZT_namespace::ZT_Fields::DirectFlowTime), 0u);
    }
    EXPECT_EQ(PanelColour("HardNSPanel"), TTxRxWrapper::ButtonFace());

    // Hardware fault bit 0, integration (work mode bit 0), Q > Qmax (bit 6).
    meter.Device().SetForcedFlags(0x0001, 0x0001, 0x0040);
    // The panels follow the forced bits on later polls: HardNS turns red, Integration and Q > Qmax
    // green, and EmptyPipe stays at button face. Clearing the bits brings HardNS back to button
    // face.
    EXPECT_TRUE(WaitFor([this] { return PanelColour("HardNSPanel") == QColor(255, 0, 0); }, 5000));
    EXPECT_EQ(PanelColour("IntegrationPanel"), QColor(0, 128, 0));
    EXPECT_EQ(PanelColour("QmoreQmaxPanel"), QColor(0, 128, 0));
    EXPECT_EQ(PanelColour("EmptyPipePanel"), TTxRxWrapper::ButtonFace());
    meter.Device().SetForcedFlags(0, 0, 0);
    EXPECT_TRUE(WaitFor([this] { return PanelColour("HardNSPanel") == TTxRxWrapper::ButtonFace(); }, 5000));

    EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, Switches_OneClickChangesTheStateAndTheBehaviour)
{
    zt_sim::MeterConfig config;
    config.occasionalFlags = false;
    zt_sim::MeterSimulator meter(config);
    meter.StartTcp();
    UseTcp(meter.Port());
    MakeForm();
    form->show();
    ASSERT_FALSE(form->IsAutoRequest());
    ASSERT_TRUE(OpenChannel()) << Log().toStdString();

    // Polling off: the ticks send nothing (the open itself may have asked).
    WaitTicks(1);
    // The tick before this lets any request made by the open itself finish. The baseline count is
    // taken after it, and two more ticks with polling off must add no replies.
    uint32_t before = meter.Replies();
    WaitTicks(2);
    EXPECT_EQ(meter.Replies(), before);

    // One click: the mark, its picture and the requests at the meter.
    ClickTool("AutoRequest");
    // A single toolbar click sets the mark, the picture index 4 and the polling. At least two more
    // replies must reach the meter within 5 s.
    EXPECT_TRUE(Checked("AutoRequest"));
    EXPECT_TRUE(form->IsAutoRequest());
    EXPECT_EQ(form->findChild<QAction*>("AutoRequest")->property("imageIndex").toInt(), 4);
    EXPECT_TRUE(WaitFor([&meter, before] { return meter.Replies() >= before + 2; }, 5000));

    // Frame lines reach the exchange log only while its switch is on.
    EXPECT_FALSE(Log().contains(" << ")) << Log().toStdString();
    // Lines with " << " and " >> " are frame lines. They appear only while DataProtocolAction is
    // checked, and trigger() flips that check.
    QAction* frames = form->findChild<QAction*>("DataProtocolAction");
    frames->trigger();
    EXPECT_TRUE(frames->isChecked());
    EXPECT_TRUE(WaitFor([this] { return Log().contains(" << ") && Log().contains(" >> "); }, 5000))
        << Log().toStdString();
    frames->trigger();
    EXPECT_FALSE(frames->isChecked());
    // One tick after switching off lets frames already on their way land before the log is
    // cleared. Then two ticks must add no frame line.
    WaitTicks(1);
    form->findChild<QPlainTextEdit*>("ConsoleMemo")->clear();
    WaitTicks(2);
    EXPECT_FALSE(Log().contains(" << ")) << Log().toStdString();

    // The second click stops the polling.
    ClickTool("AutoRequest");
    // The second click clears the mark and sets picture 3. After wrapper 1 stops, two ticks must
    // send nothing to the meter.
    EXPECT_FALSE(Checked("AutoRequest"));
    EXPECT_EQ(form->findChild<QAction*>("AutoRequest")->property("imageIndex").toInt(), 3);
    WaitTicks(1);
    ASSERT_TRUE(WaitFor([this] { return !form->Workspace()->Wrapper(1)->IsRunning(); }, 5000));
    before = meter.Replies();
    WaitTicks(2);
    EXPECT_EQ(meter.Replies(), before);
    EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, ServiceSwitches_OneClickStartsAndStopsTheStreams)
{
    zt_sim::MeterConfig config;
    config.occasionalFlags = false;
    zt_sim::MeterSimulator meter(config);
    meter.StartTcp();
    UseTcp(meter.Port());
    // ServiceStart is read when the window is built and reset right away, so later windows start
    // normally. The stream buttons are on the toolbar only with a service start.
    TMainForm::ServiceStart = true;
    MakeForm();
    TMainForm::ServiceStart = false;
    form->show();
    ASSERT_TRUE(OpenChannel()) << Log().toStdString();
    struct Case {
        const char* action;
        int wrapper;
    };
    // Each stream action is paired with its wrapper index. A click starts the wrapper, which must
    // get more than two replies within 5 s, and a second click stops it.
    for (const Case& c : {Case{"GraphObservationAction", 4}, Case{"AdcSignalFormAction", 5}}) {
        SCOPED_TRACE(c.action);
        ClickTool(c.action);
        EXPECT_TRUE(Checked(c.action));
        EXPECT_TRUE(form->Workspace()->Wrapper(c.wrapper)->IsRunning());
        const uint32_t before = meter.Replies();
        EXPECT_TRUE(WaitFor([&meter, before] { return meter.Replies() > before + 2; }, 5000));
        ClickTool(c.action);
        EXPECT_FALSE(Checked(c.action));
        EXPECT_TRUE(WaitFor([&] { return !form->Workspace()->Wrapper(c.wrapper)->IsRunning(); }, 5000));
    }
    EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, ExportExcel_OnArchivePagesOnlyWritesTheShownJournal)
{
    zt_sim::MeterConfig config;
    config.occasionalFlags = false;
    zt_sim::MeterSimulator meter(config);
    meter.StartTcp();
    UseTcp(meter.Port());
    MakeForm();
    form->show();
    ASSERT_TRUE(OpenChannel()) << Log().toStdString();
    // Export is enabled only while an archive page is shown: selecting the journal enables it and
    // returning to the current page disables it.
    QAction* exportExcel = form->findChild<QAction*>("ExportExcel");
    EXPECT_FALSE(exportExcel->isEnabled());
    form->Workspace()->SelectPage(pgJournal);
    EXPECT_TRUE(exportExcel->isEnabled());

    auto* page = form->Workspace()->PageOf<TJournalArchive>(pgJournal);
    // GetArchive fills the journal table from the meter, with up to 20 s for the first row.
    QTest::mouseClick(page->findChild<QPushButton*>("GetArchive"), Qt::LeftButton);
    auto* table = page->findChild<TGoodTable*>("JournalTable");
    ASSERT_TRUE(WaitFor([table] { return table->RowCount() > 0; }, 20000)) << Log().toStdString();

    // The folder name includes the process id, so separate test processes write to separate
    // folders.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zt-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "journal.xlsx").string();
    QString proposed;
    std::string chosen = file;
    // While this scope lives, the file request is answered here: the proposed name is recorded and
    // the path in chosen is returned. chosen is captured by reference, so changing it later
    // redirects the second export.
    TFileChooserScope chooser([&proposed, &chosen](const TFileRequest& request) {
        proposed = request.Proposed;
        return QStringList{QString::fromStdString(chosen)};
    });
    exportExcel->trigger();
    ASSERT_TRUE(WaitFor([this] { return !form->ExportWrapper().IsRunning(); }, 20000));
    uint32_t serial = 0;
    {
        TDeviceHelperLocker lock(form->Workspace()->Device());
        serial = form->Workspace()->Device().Get(ZT_namespace::ZT_Fields::SerialNumber);
    }
    // The proposed name is "Архив_", the device serial number, then digit groups of 4, 2, 2, 2 and
    // 2, then ".xlsx". With serial 1234 it starts "Архив_1234_".
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^Архив_%1_\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}\\.xlsx$").arg(serial))
                    .match(proposed)
                    .hasMatch())
        << proposed.toStdString();
    EXPECT_TRUE(Log().contains(QString::fromUtf8("Экспорт в Excel выполнен: ") + QString::fromStdString(file)))
        << Log().toStdString();
    // An xlsx file is a ZIP archive, and ZIP files begin with the bytes "PK".
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK");

    // A failed export says why and leaves nothing behind.
    const std::string missing = (dir / "no" / "such.xlsx").string();
    // This path lies under a folder that does not exist, so the export fails. The log names the
    // path and no file is left.
    chosen = missing;
    exportExcel->trigger();
    ASSERT_TRUE(WaitFor([this] { return !form->ExportWrapper().IsRunning(); }, 20000));
    EXPECT_TRUE(Log().contains(QString::fromStdString(missing))) << Log().toStdString();
    EXPECT_FALSE(std::filesystem::exists(missing));

    form->Workspace()->SelectPage(pgCurrent);
    EXPECT_FALSE(exportExcel->isEnabled());
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(form->close());
}

} // namespace

TEST_F(MainFormTest, ServiceStart_KeepsTheLiveViewsServiceSheetAndWriteAll)
{
    // GraphObservation is stored as on before both runs, yet a service start still shows it
    // unchecked and its stream off.
    WriteInt(kMainKey, "GraphObservation", 1);
    for (bool service : {false, true}) {
        TMainForm::ServiceStart = service;
        MakeForm();
        TMainForm::ServiceStart = false;
        // The two stream actions are on the toolbar only with a service start. WriteAllData exists
        // either way and is visible only then.
        QWidget* bar = form->findChild<QWidget*>("SysToolBar");
        for (const char* item : {"GraphObservationActionItem", "AdcSignalFormActionItem"})
            EXPECT_EQ(bar->findChild<QAction*>(item) && bar->actions().contains(bar->findChild<QAction*>(item)),
                      service)
                << item << " service " << service;
        auto* writeAll = bar->findChild<QAction*>("WriteAllDataItem");
        ASSERT_NE(writeAll, nullptr);
        EXPECT_EQ(writeAll->isVisible(), service);
        // The streams are off at start either way.
        EXPECT_FALSE(form->Workspace()->Wrapper(4)->IsRunning());
        if (service) {
            EXPECT_FALSE(Checked("GraphObservationAction"));
        }

        TZT_Frame* w = form->Workspace();
        // The service parameter, graph and ADC tabs are visible only with a service start.
        for (int page : {pgServiceParam, pgGraphObservation, pgAdcSignal})
            EXPECT_EQ(w->PageControl()->isTabVisible(page), service) << page;
        // The service start gives every page its node, with an image; the
        // settings pages sit under "Настройки".
        std::vector<int> nodes;
        // The iterator walks every tree item, children included. Column 0's UserRole data holds
        // the page number each node opens.
        for (QTreeWidgetItemIterator it(w->TreeView()); *it; ++it) {
            const int page = (*it)->data(0, Qt::UserRole).toInt();
            nodes.push_back(page);
            EXPECT_FALSE((*it)->icon(0).isNull()) << page;
            if (page == pgSetup || page == pgSetup2 || page == pgServiceParam || page == pgServiceInfo) {
                ASSERT_NE((*it)->parent(), nullptr) << page;
                EXPECT_EQ((*it)->parent()->data(0, Qt::UserRole).toInt(), pgIdentification) << page;
            }
        }
        // The six listed pages get exactly one node each with a service start and none otherwise.
        // The tree then holds kPageCount nodes in the service case and 9 in the normal case.
        for (int page : {pgGraphObservation, pgAdcSignal, pgServiceParam, pgSetup, pgSetup2, pgServiceInfo})
            EXPECT_EQ(std::count(nodes.begin(), nodes.end(), page), service ? 1 : 0) << page;
        EXPECT_EQ(nodes.size(), service ? size_t(kPageCount) : 9u);
        form.reset();
    }
}

namespace {

// The controls a person reads or works: a composite control's own parts
// (the edit of a spin box or a combo box, a view's scroll bars) are left out.
bool IsControl(const QWidget* w)
{
    // The widget types counted as controls for the overlap check.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QProgressBar*>(w);
}

// Collects visible controls of non-zero size under the page. A control is skipped if any ancestor
// below the page is itself a control, a scroll area or a tab bar. So a spin box's edit or a view's
// scroll bars are not compared on their own, and item views, being scroll areas, hide their
// insides.
std::vector<QWidget*> VisibleControls(QWidget* page)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible() || !IsControl(w) || w->width() <= 0 || w->height() <= 0)
            continue;
        bool part = false;
        for (QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget())
            part = part || IsControl(up) || qobject_cast<QAbstractScrollArea*>(up) != nullptr ||
                   qobject_cast<QTabBar*>(up) != nullptr;
        if (!part)
            controls.push_back(w);
    }
    return controls;
}

} // namespace

TEST_F(MainFormTest, SmallWindow_PagesScrollAndNoTwoControlsOverlap)
{
    // The service start shows every page, so each page gets the layout check. Pages are walked by
    // index up to kPageCount.
    TMainForm::ServiceStart = true;
    MakeForm();
    TMainForm::ServiceStart = false;
    form->resize(800, 600);
    form->show();
    TZT_Frame* w = form->Workspace();
    for (int page = 0; page < kPageCount; ++page) {
        SCOPED_TRACE(PageRow(page).Caption);
        w->SelectPage(page);
        QApplication::processEvents();
        TDevicePageFrame* frame = w->Page(page);
        ASSERT_NE(frame, nullptr);
        // The page sits in the scroll area's viewport, so its grandparent must be the QScrollArea.
        auto* scroll = qobject_cast<QScrollArea*>(frame->parentWidget()->parentWidget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(scroll->isVisible());
        // The page keeps the least size its layout allows; the rest scrolls.
        EXPECT_GE(frame->width(), frame->minimumSizeHint().width());
        EXPECT_GE(frame->height(), frame->minimumSizeHint().height());
        // Each pair is compared once, in page coordinates taken through mapTo. Pairs where one
        // control contains the other are skipped, since a child always lies inside its parent.
        const std::vector<QWidget*> controls = VisibleControls(frame);
        for (size_t i = 0; i < controls.size(); ++i) {
            const QRect a(controls[i]->mapTo(frame, QPoint(0, 0)), controls[i]->size());
            for (size_t j = i + 1; j < controls.size(); ++j) {
                if (controls[i]->isAncestorOf(controls[j]) || controls[j]->isAncestorOf(controls[i]))
                    continue;
                const QRect b(controls[j]->mapTo(frame, QPoint(0, 0)), controls[j]->size());
                EXPECT_FALSE(a.intersects(b))
                    << controls[i]->metaObject()->className() << " " << controls[i]->objectName().toStdString()
                    << " " << QDebugText(a) << " / " << controls[j]->metaObject()->className() << " "
                    << controls[j]->objectName().toStdString() << " " << QDebugText(b);
            }
        }
    }
    EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, WindowPlaceAndSplitters_AreKeptBetweenRuns)
{
    MakeForm();
    form->show();
    // Sets a place and splitter sizes, runs events so they settle, and records the actual values.
    // These come back in the next window after close writes them.
    form->setGeometry(20, 30, 700, 500);
    auto* log = form->findChild<QSplitter*>("Splitter1");
    log->setSizes({300, 120});
    form->Workspace()->TreeSplitter()->setSizes({150, 500});
    QApplication::processEvents();
    const QRect place = form->geometry();
    const int logHeight = log->sizes().value(1);
    const int treeWidth = form->Workspace()->TreeSplitter()->sizes().value(0);
    EXPECT_TRUE(form->close());
    form.reset();

    MakeForm();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(form->geometry(), place);
    EXPECT_EQ(form->findChild<QSplitter*>("Splitter1")->sizes().value(1), logHeight);
    EXPECT_EQ(form->Workspace()->TreeSplitter()->sizes().value(0), treeWidth);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kMainKey, false));
    // Every place and splitter value must be stored as an integer.
    for (const char* name : {"FormLeft", "FormTop", "FormWidth", "FormHeight", "FormMaximized", "LogHeight",
                             "TreeWidth"})
        EXPECT_EQ(registry.GetDataType(name), TRegDataType::rdInteger) << name;
}

TEST_F(MainFormTest, UnreadableSettingsFile_IsToldOnceInTheExchangeLog)
{
    // FilePath is saved so ZT_REGISTRY can be pointed back at the usual file once the window is
    // gone, before the checks run.
    const std::string saved = TRegistry::FilePath();
    char pattern[] = "/tmp/zt-mainform-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    // A folder where the settings file should be: it exists, it cannot be read.
    const std::string path = dir + "/registry.json";
    ::mkdir(path.c_str(), 0700);
    ::setenv("ZT_REGISTRY", path.c_str(), 1);
    // The window meets a directory where the settings file should be. The captured log must name
    // that path exactly once, and the directory must be left as it was.
    MakeForm();
    const QString log = Log();
    form.reset();
    ::setenv("ZT_REGISTRY", saved.c_str(), 1);
    EXPECT_EQ(log.count(QString::fromStdString(path)), 1) << log.toStdString();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isDir()) << "left as it was";
    ::rmdir(path.c_str());
    ::rmdir(dir.c_str());
}
