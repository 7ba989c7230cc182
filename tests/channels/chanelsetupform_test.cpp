// The channel choice dialog, the serial and TCP settings frames and the
// TX/RX lamps, on the offscreen platform.

#include "channels/chanelsetupform.h"
#include "channels/comportchanelframe.h"
#include "channels/tcpchanelframe.h"
#include "channels/txrxwrapper.h"
#include "util/registry.h"
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Registry key from which the dialog reads the chosen channel kind and to which it writes it; the
// TCP settings are read from its TcpChanel subkey, as the tests below store them there.
const std::string kKey = "\\Software\\Test\\ChanelSetup";

// Each test starts from an empty "\Software\Test" branch, so a kind stored by one test cannot pick
// the channel of the next; every helper opens its own TRegistry.
class ChanelSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        TRegistry registry;
        // Deleting the parent removes kKey and its settings subkeys together; the looped test
        // calls SetUp again so each case starts empty.
        registry.DeleteKey("\\Software\\Test");
    }
    static void WriteInt(const std::string& key, const std::string& name, int32_t value)
    {
        TRegistry registry;
        // Writers pass true to OpenKey and readers pass false, so only the writers ask for the key
        // to be created.
        registry.OpenKey(key, true);
        registry.WriteInteger(name, value);
    }
    static void WriteString(const std::string& key, const std::string& name, const std::string& value)
    {
        TRegistry registry;
        registry.OpenKey(key, true);
        registry.WriteString(name, value);
    }
    // Proves that a value was never written: when the key cannot be opened it returns rdUnknown
    // without asking for the value.
    static TRegDataType TypeOf(const std::string& key, const std::string& name)
    {
        TRegistry registry;
        if (!registry.OpenKey(key, false))
            return TRegDataType::rdUnknown;
        return registry.GetDataType(name);
    }
    // The default of -1 tells an absent value apart from the kinds ckComPort and ckTcp.
    static int32_t ReadInt(const std::string& key, const std::string& name)
    {
        TRegistry registry;
        registry.OpenKey(key, false);
        return registry.ReadIntegerDef(name, -1);
    }
};

// A loopback listener the TCP channel can connect to.
struct TListener {
    // The address is zero-filled, so its port is 0 and the system picks a free loopback port;
    // getsockname then reads back the port it chose.
    TListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fd, 4);
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        // Converted to host order because it is stored in the registry as the TCP port the channel
        // connects to.
        port = ntohs(address.sin_port);
    }
    // No connection is ever accepted; the listening socket lives only as long as this object.
    ~TListener() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

TEST_F(ChanelSetupTest, CurentChanelValue_SelectsKindOfChannel)
{
    struct Case {
        const char* what;
        int stored; // -1: absent, -2: stored as a string
        int32_t kind;
    };
    // Only the integer 1 selects TCP; an absent value and the string "1" both fall back to the
    // serial port, so the kind must be stored as an integer.
    const Case cases[] = {
        {"absent", -1, ckComPort}, {"string", -2, ckComPort}, {"serial", 0, ckComPort}, {"tcp", 1, ckTcp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Re-running SetUp clears the value stored by the previous case.
        SetUp();
        if (c.stored == -2)
            WriteString(kKey, kCurentChanelValue, "1");
        else if (c.stored >= 0)
            WriteInt(kKey, kCurentChanelValue, c.stored);
        TChanelSetupFrame dialog(nullptr, kKey);
        ASSERT_NE(dialog.CurrentChanel(), nullptr);
        EXPECT_EQ(dialog.CurrentChanel()->ChanelKind(), c.kind);
        // The combo index equals the kind, so ckComPort sits at index 0 and ckTcp at index 1.
        EXPECT_EQ(dialog.ChanelComboBox->currentIndex(), c.kind);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Настройка канала связи"));
        EXPECT_EQ(dialog.ChanelComboBox->itemText(0), QString::fromUtf8("COM порт (RS232 / RS485)"));
        EXPECT_EQ(dialog.ChanelComboBox->itemText(1), QString::fromUtf8("TCP / IP (прозрачный канал)"));
        if (c.kind == ckComPort)
            EXPECT_NE(qobject_cast<TComPortChanelFrame*>(dialog.SetupFrame()), nullptr);
        else
            EXPECT_NE(qobject_cast<TTcpChanelFrame*>(dialog.SetupFrame()), nullptr);
    }
}

// Switching the combo shows the TCP frame filled from the registry but keeps the same channel
// object until OK; reject restores the combo, the frame and the registry.
TEST_F(ChanelSetupTest, LeftWithoutOkAfterChange_KeepsChannelAndItsSettings)
{
    WriteString(kKey + "\\TcpChanel", "TcpAddress", "10.0.0.9");
    TChanelSetupFrame dialog(nullptr, kKey);
    TChanelHelperBase* before = dialog.CurrentChanel();
    auto* serial = dynamic_cast<ComPortChanelHelper*>(before);
    ASSERT_NE(serial, nullptr);
    // The edit on the live serial helper proves that reject neither rebuilds nor reloads it.
    serial->Params.ComPortName = "ttyS3";

    dialog.ChanelComboBox->setCurrentIndex(ckTcp);
    auto* frame = qobject_cast<TTcpChanelFrame*>(dialog.SetupFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->IP_Address->currentText(), QString("10.0.0.9"));
    EXPECT_EQ(dialog.CurrentChanel(), before);
    dialog.reject();

    EXPECT_EQ(dialog.CurrentChanel(), before);
    EXPECT_EQ(serial->Params.ComPortName, "ttyS3");
    EXPECT_EQ(dialog.ChanelComboBox->currentIndex(), ckComPort);
    EXPECT_NE(qobject_cast<TComPortChanelFrame*>(dialog.SetupFrame()), nullptr);
    // Nothing was stored on reject, so the kind value is still absent.
    EXPECT_EQ(TypeOf(kKey, kCurentChanelValue), TRegDataType::rdUnknown);
}

// OK replaces the channel with a new TCP helper that carries the frame's edits and the key path
// kKey\TcpChanel, and stores the kind as an integer.
TEST_F(ChanelSetupTest, OkAfterChange_BuildsNewKindWithEditedSettingsAndStoresKind)
{
    TChanelSetupFrame dialog(nullptr, kKey);
    dialog.ChanelComboBox->setCurrentIndex(ckTcp);
    auto* frame = qobject_cast<TTcpChanelFrame*>(dialog.SetupFrame());
    ASSERT_NE(frame, nullptr);
    frame->IP_Address->setEditText("192.168.1.20");
    frame->IP_Port->setText("502");
    frame->NetAddress->setValue(7);
    dialog.OkButton->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    auto* tcp = dynamic_cast<TcpChanelHelper*>(dialog.CurrentChanel());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->Params.TcpAddress, "192.168.1.20");
    EXPECT_EQ(tcp->Params.TcpPort, 502);
    EXPECT_EQ(tcp->Params.NetAddr, 7);
    EXPECT_EQ(tcp->KeyPath, kKey + "\\TcpChanel");
    EXPECT_EQ(ReadInt(kKey, kCurentChanelValue), ckTcp);
    // The frame on the panel now edits the channel itself.
    auto* bound = qobject_cast<TTcpChanelFrame*>(dialog.SetupFrame());
    ASSERT_NE(bound, nullptr);
    bound->IP_Port->setText("4002");
    // The edit reaches the helper at once, so the frame now writes straight into the channel's own
    // Params.
    EXPECT_EQ(tcp->Params.TcpPort, 4002);
}

TEST_F(ChanelSetupTest, ModalCancelThroughExec_KeepsChannel)
{
    TChanelSetupFrame dialog(nullptr, kKey);
    TChanelHelperBase* before = dialog.CurrentChanel();
    // The zero-delay shot fires only once exec() runs its loop, so the change and the rejection
    // happen inside the modal dialog.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.ChanelComboBox->setCurrentIndex(ckTcp);
        dialog.reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.CurrentChanel(), before);
    EXPECT_EQ(dialog.CurrentChanel()->ChanelKind(), ckComPort);
}

TEST_F(ChanelSetupTest, OpenOrBusyChannel_DisablesListPanelAndOk)
{
    // The listener must exist before Open so that the TCP connect to its port succeeds.
    TListener listener;
    WriteInt(kKey, kCurentChanelValue, ckTcp);
    WriteString(kKey + "\\TcpChanel", "TcpAddress", "127.0.0.1");
    WriteInt(kKey + "\\TcpChanel", "TcpPort", listener.port);
    TChanelSetupFrame dialog(nullptr, kKey);
    dialog.CurrentChanel()->Open(nullptr);
    ASSERT_TRUE(dialog.CurrentChanel()->IsOpen());

    // The enabled states are checked after each show, which is why every state change is followed
    // by hide and show again.
    dialog.show();
    EXPECT_FALSE(dialog.ChanelComboBox->isEnabled());
    EXPECT_FALSE(dialog.ParamsPanel->isEnabled());
    EXPECT_FALSE(dialog.OkButton->isEnabled());
    dialog.hide();

    dialog.CurrentChanel()->Close(nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.ChanelComboBox->isEnabled());
    EXPECT_TRUE(dialog.OkButton->isEnabled());
    dialog.hide();

    // The busy flag alone disables OK even with the channel closed.
    dialog.SetChanelBusy(true);
    dialog.show();
    EXPECT_FALSE(dialog.OkButton->isEnabled());
    dialog.hide();
}

TEST_F(ChanelSetupTest, NoKeyPath_ReadsAndWritesNothing)
{
    WriteInt(kKey, kCurentChanelValue, ckTcp);
    // With an empty key path the stored TCP kind is ignored and serial is chosen; accept then
    // neither gives the new helper a key path nor changes the stored value.
    TChanelSetupFrame dialog(nullptr, "");
    EXPECT_EQ(dialog.CurrentChanel()->ChanelKind(), ckComPort);
    dialog.ChanelComboBox->setCurrentIndex(ckTcp);
    dialog.accept();
    EXPECT_EQ(dynamic_cast<TcpChanelHelper*>(dialog.CurrentChanel())->KeyPath, "");
    EXPECT_EQ(ReadInt(kKey, kCurentChanelValue), ckTcp);
}

class ComPortFrameTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    // The frame is built around this object, so each edit is checked here.
    TComPortChanelParams params;
};

TEST_F(ComPortFrameTest, PortEntry_NameBeforeFirstBlank)
{
    TComPortChanelFrame frame(params);
    // The lister is replaced so that the list does not depend on the machine's ports; RebuildList
    // calls it to fill the combo.
    frame.ComPortCombo->Lister = [](std::vector<comprt::ComPortDescription>& list) {
        list = {{"COM7", "USB Serial, Maker"}, {"ttyS0", ""}};
    };
    frame.ComPortCombo->RebuildList();
    ASSERT_EQ(frame.ComPortCombo->count(), 2);
    // An item shows the name, two blanks and the description in brackets; an empty description
    // adds nothing.
    EXPECT_EQ(frame.ComPortCombo->itemText(0), QString("COM7  [USB Serial, Maker]"));
    EXPECT_EQ(frame.ComPortCombo->itemText(1), QString("ttyS0"));

    // Choosing an item stores only the part before the first blank, while typed text is stored as
    // it stands.
    frame.ComPortCombo->setCurrentIndex(0);
    EXPECT_EQ(params.ComPortName, "COM7");
    frame.ComPortCombo->setCurrentIndex(1);
    EXPECT_EQ(params.ComPortName, "ttyS0");
    frame.ComPortCombo->setEditText("/dev/pts/5");
    EXPECT_EQ(params.ComPortName, "/dev/pts/5");
}

TEST_F(ComPortFrameTest, RebuildOnDropDown_KeepsTypedTextAndFollowsPortsPresent)
{
    params.ComPortName = "ttyUSB1";
    TComPortChanelFrame frame(params);
    std::vector<comprt::ComPortDescription> present = {{"ttyS0", ""}};
    // Captures the vector by reference, so the second rebuild sees the appended port.
    frame.ComPortCombo->Lister = [&present](std::vector<comprt::ComPortDescription>& list) {
        list = present;
    };
    frame.ComPortCombo->RebuildList();
    EXPECT_EQ(frame.ComPortCombo->count(), 1);
    present.push_back({"ttyUSB0", "FT232R"});
    frame.ComPortCombo->RebuildList();
    EXPECT_EQ(frame.ComPortCombo->count(), 2);
    // Text typed for a port that is not listed survives the rebuild, both in the combo and in the
    // settings.
    EXPECT_EQ(frame.ComPortCombo->currentText(), QString("ttyUSB1"));
    EXPECT_EQ(params.ComPortName, "ttyUSB1");
}

TEST_F(ComPortFrameTest, FillAndEdits_ReachSettings)
{
    params = {"ttyS2", "8 800 12", 9600, 17, 0, true};
    TComPortChanelFrame frame(params);
    EXPECT_EQ(frame.ComPortCombo->currentText(), QString("ttyS2"));
    EXPECT_EQ(frame.PortSpeed->currentText(), QString("9600"));
    EXPECT_EQ(frame.NetAddress->value(), 17);
    EXPECT_EQ(frame.NetAddress->maximum(), 254);
    EXPECT_EQ(frame.NetAddress->minimum(), 0);
    EXPECT_TRUE(frame.ModemConnection->isChecked());
    EXPECT_TRUE(frame.PhoneNumber->isEnabled());
    EXPECT_EQ(frame.PhoneNumber->text(), QString("8 800 12"));
    EXPECT_EQ(frame.PortSpeed->count(), 8);

    // Non-numeric speed text is stored as 0.
    frame.PortSpeed->setEditText("abc");
    EXPECT_EQ(params.Speed, 0);
    frame.PortSpeed->setCurrentText("115200");
    EXPECT_EQ(params.Speed, 115200);
    // NetAddress is limited to 0..254, so 300 is clamped to 254 before it reaches the settings.
    frame.NetAddress->setValue(300);
    EXPECT_EQ(params.NetAddr, 254);
    // Unchecking the modem box disables the phone field and paints its base the ButtonFace colour.
    frame.ModemConnection->click();
    EXPECT_FALSE(params.ModemConnection);
    EXPECT_FALSE(frame.PhoneNumber->isEnabled());
    EXPECT_EQ(frame.PhoneNumber->palette().color(QPalette::Base), TTxRxWrapper::ButtonFace());
    frame.PhoneNumber->setText("123");
    EXPECT_EQ(params.PhoneNumber, "123");
}

TEST(TcpFrameTest, FillSortsAddressesAndReadsNumbers)
{
    TestApp();
    // Documentation addresses (never routed): the frame only shows them.
    TTcpChanelParams params;
    params.TcpAddress = "192.0.2.7";
    params.IPAddressList = {"192.0.2.7", "192.0.2.5", "198.51.100.1"};
    TTcpChanelFrame frame(params);
    ASSERT_EQ(frame.IP_Address->count(), 3);
    EXPECT_EQ(frame.IP_Address->itemText(0), QString("192.0.2.5"));
    EXPECT_EQ(frame.IP_Address->itemText(2), QString("198.51.100.1"));
    EXPECT_EQ(frame.IP_Address->currentText(), QString("192.0.2.7"));
    // Port 4001, timeout 1000 and pause 0 come from the params' defaults, as only the address
    // fields were set.
    EXPECT_EQ(frame.IP_Port->text(), QString("4001"));
    EXPECT_EQ(frame.TcpTimeout->text(), QString("1000"));
    EXPECT_EQ(frame.TcpPause->text(), QString("0"));

    // Unparsable port text is stored as 0.
    frame.IP_Port->setText("x1");
    EXPECT_EQ(params.TcpPort, 0);
    frame.TcpTimeout->setText("250");
    EXPECT_EQ(params.TcpTimeout, 250);
    frame.TcpPause->setText("20");
    EXPECT_EQ(params.TcpPause, 20);
    frame.IP_Address->setCurrentIndex(2);
    EXPECT_EQ(params.TcpAddress, "198.51.100.1");
}

class TxRxTest : public ::testing::Test {
protected:
    // The labels have no parent, so TearDown deletes them; SetIndicators makes them the TX and RX
    // lamps.
    void SetUp() override
    {
        TestApp();
        tx = new QLabel("TX");
        rx = new QLabel("RX");
        lamps.SetIndicators(tx, rx);
    }
    void TearDown() override
    {
        delete tx;
        delete rx;
    }
    // Reads the Window role, the colour the lamps are painted with.
    static QColor Colour(QWidget* w) { return w->palette().color(QPalette::Window); }
    TTxRxWrapper lamps;
    QLabel* tx = nullptr;
    QLabel* rx = nullptr;
};

TEST_F(TxRxTest, Transmit_YellowForFiveTicksAndRestartedByNextFrame)
{
    // Opened first so that green is the colour the lamps return to.
    lamps.HandleCode(kIndicatorOpened);
    lamps.HandleCode(kIndicatorTransmit);
    for (int i = 0; i < 3; ++i)
        lamps.Tick();
    EXPECT_EQ(Colour(tx), TTxRxWrapper::Yellow());
    // A second transmit restarts the countdown: after 3 ticks it gives five more, 4 ticks stay
    // yellow and the fifth turns green.
    lamps.HandleCode(kIndicatorTransmit);
    for (int i = 0; i < 4; ++i) {
        lamps.Tick();
        EXPECT_EQ(Colour(tx), TTxRxWrapper::Yellow()) << i;
    }
    lamps.Tick();
    EXPECT_EQ(Colour(tx), TTxRxWrapper::BrightGreen());
    EXPECT_EQ(Colour(rx), TTxRxWrapper::BrightGreen());
}

TEST_F(TxRxTest, Codes_ColourTheLampsOfTheTable)
{
    lamps.HandleCode(kIndicatorReceive);
    EXPECT_EQ(Colour(rx), TTxRxWrapper::Yellow());
    // A received frame starts an RX countdown of 5 ticks.
    EXPECT_EQ(lamps.RxCount(), 5);
    lamps.HandleCode(kIndicatorFailed);
    EXPECT_EQ(Colour(rx), TTxRxWrapper::Black());
    lamps.HandleCode(kIndicatorClosed);
    EXPECT_EQ(Colour(tx), TTxRxWrapper::ButtonFace());
    EXPECT_EQ(Colour(rx), TTxRxWrapper::ButtonFace());
    lamps.HandleCode(kIndicatorOpened);
    EXPECT_EQ(Colour(tx), TTxRxWrapper::BrightGreen());
    EXPECT_EQ(Colour(rx), TTxRxWrapper::BrightGreen());
}

TEST_F(TxRxTest, StateCodeAfterFrames_IsNotPaintedOverByTheCountdown)
{
    struct Case {
        std::vector<intptr_t> codes;
        QColor tx, rx;
    };
    // After frames start countdowns, a later state code wins: ticking the countdown out does not
    // repaint over closed, failed or opened.
    const Case cases[] = {
        {{kIndicatorTransmit, kIndicatorReceive, kIndicatorClosed},
         TTxRxWrapper::ButtonFace(),
         TTxRxWrapper::ButtonFace()},
        {{kIndicatorReceive, kIndicatorFailed}, TTxRxWrapper::BrightGreen(), TTxRxWrapper::Black()},
        {{kIndicatorTransmit, kIndicatorReceive, kIndicatorOpened},
         TTxRxWrapper::BrightGreen(),
         TTxRxWrapper::BrightGreen()},
    };
    // The cases share one lamp pair, and each begins with opened to reset it.
    for (const Case& c : cases) {
        lamps.HandleCode(kIndicatorOpened);
        for (intptr_t code : c.codes)
            lamps.HandleCode(code);
        for (int i = 0; i < TTxRxWrapper::kCountdown; ++i)
            lamps.Tick();
        EXPECT_EQ(Colour(tx), c.tx) << c.codes.back();
        EXPECT_EQ(Colour(rx), c.rx) << c.codes.back();
    }
}

TEST_F(TxRxTest, PostedFromWorker_ReachesLampOnWindowThreadAndTimerTurnsItGreen)
{
    // While the scope lives, posted messages wait in this queue until ProcessMessages runs them on
    // the test thread.
    TQueueDispatcher queue;
    TDispatcherScope scope(&queue);
    TTxRxWrapper posted;
    posted.SetIndicators(tx, rx);
    TNotifyWindow window = posted.Window();
    std::thread worker([window] { window.Post(WM_INDICATOR, kIndicatorTransmit, 0); });
    // Joined before processing, so the posted transmit code is already waiting and exactly one
    // message is handled.
    worker.join();
    EXPECT_EQ(queue.ProcessMessages(), 1);
    EXPECT_EQ(Colour(tx), TTxRxWrapper::Yellow());
    // The 5 ms timer runs on the Qt loop.
    for (int i = 0; i < 100 && Colour(tx) != TTxRxWrapper::BrightGreen(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(2000);
    }
    EXPECT_EQ(Colour(tx), TTxRxWrapper::BrightGreen());
}

TEST_F(TxRxTest, IndicatorThatIsNoPanel_IsLeftAlone)
{
    QWidget plain;
    const QColor before = plain.palette().color(QPalette::Window);
    TTxRxWrapper other;
    // A plain widget as TX and no RX lamp: neither code changes the widget's palette.
    other.SetIndicators(&plain, nullptr);
    other.HandleCode(kIndicatorTransmit);
    other.HandleCode(kIndicatorReceive);
    EXPECT_EQ(plain.palette().color(QPalette::Window), before);
}

} // namespace
