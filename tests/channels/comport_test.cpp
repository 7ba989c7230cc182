/*
 * Drives the serial port class and the serial channel helper against a pseudo-terminal pair, with
 * ScriptedPeer playing the meter or the modem at the other end. Port naming and listing, exclusive
 * opening and its error texts, and the interval and total read timeouts are tested on the bare
 * port. The helper is then exercised through Open, SetTimeouts, Exchange, ExchangeFrame and Close,
 * with Recorder collecting its log lines and the indicator codes it posts. Modem tests check
 * dialing, hang-up, failures and cancellation through a TInteractContainer, and the last tests
 * cover request echoes, slow lines and a vanished device.
 */
#include "channels/comportchanel.h"
#include "channels/moxaport.h"
#include "modbus/modbus.h"
#include "tests/support/ptypair.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

namespace {

// Lines is filled under the mutex; Codes is filled by the window callback, which runs only when a
// dispatcher processes the posted messages.
struct Recorder {
    std::mutex Mutex;
    std::vector<std::string> Lines;
    std::vector<intptr_t> Codes;
    TNotifyWindow Window;
    void Attach(TChanelHelperBase& chanel)
    {
        chanel.SetOnLog([this](const std::string& text, TInteractContainer*) {
            std::lock_guard<std::mutex> guard(Mutex);
            Lines.push_back(text);
        });
        // Codes reach this list only when a dispatcher handles the posted messages, which is why
        // the tests call ProcessMessages before checking it.
        Window = TNotifyWindow::Create([this](uint32_t, intptr_t code, intptr_t) { Codes.push_back(code); });
        chanel.SetIndicatorWindow(Window);
    }
    ~Recorder() { Window.Destroy(); }
};

// A request whose reply, built by ReadReply, is 9 bytes long in the exchanges below.
const Bytes kReadTwo = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};

} // namespace

TEST(PortList, Names_SortByTrailingNumber)
{
    std::vector<comprt::ComPortDescription> list = {
        {"COM9", ""}, {"COM10", "USB"}, {"ttyS", ""}, {"COM2", ""}, {"/dev/serial/by-id/usb-x-port0", "a"},
        {"abc", ""}};
    // Names ending in digits sort by that number (COM2, COM9, COM10, not by text), the by-id path
    // ending in port0 first; names without a trailing number follow in text order.
    comprt::SortPortList(list);
    std::vector<std::string> names;
    for (const auto& entry : list)
        names.push_back(entry.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/serial/by-id/usb-x-port0", "COM2", "COM9", "COM10",
                                               "abc", "ttyS"}));
    EXPECT_EQ(comprt::PortPath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(comprt::PortPath("/dev/pts/3"), "/dev/pts/3");
    // Only the last 18 of the 21 trailing digits are kept, and a name with no trailing digits
    // gives -1.
    EXPECT_EQ(comprt::PortNumber("ttyS123456789012345678901"), 456789012345678901);
    EXPECT_EQ(comprt::PortNumber("COM"), -1);

    std::vector<comprt::ComPortDescription> present = {{"stale", ""}};
    // Refreshing replaces the contents with the ports present, so the stale entry is gone.
    comprt::RefreshPortList(present);
    for (size_t i = 1; i < present.size(); ++i)
        EXPECT_LE(comprt::PortNumber(present[i - 1].Name) < 0 ? 0 : 1,
                  comprt::PortNumber(present[i].Name) < 0 ? 0 : 1);
    for (const auto& entry : present)
        EXPECT_NE(entry.Name, "stale");
}

TEST(ComPort, SecondOpener_IsRefusedUntilTheFirstCloses)
{
    PtyPair line;
    comprt::ComPort first;
    comprt::ComPort second;
    // The first opener holds the line, so a second opener of the same path fails with the busy
    // text until Close.
    first.Open(line.SlavePath(), 19200, 100, 0);
    EXPECT_TRUE(first.IsOpen());
    EXPECT_EQ(ErrorOf([&] { second.Open(line.SlavePath(), 19200, 100, 0); }),
              "COM-порт не открыт: порт " + line.SlavePath() + " занят другой программой");
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_NO_THROW(second.Open(line.SlavePath(), 19200, 100, 0));
    // A pseudo-terminal has no modem lines: switching them is silently skipped.
    EXPECT_NO_THROW(second.SetDtr(false));
    EXPECT_NO_THROW(second.SetRts(true));

    comprt::ComPort other;
    // /dev/null exists but is no serial port and gets its own message.
    EXPECT_EQ(ErrorOf([&] { other.Open("/dev/null", 19200, 100, 0); }),
              "COM-порт не открыт: /dev/null не последовательный порт");
    // A bare name is looked up under /dev; the message starts with a fixed prefix and then lists
    // the ports present or says there are none.
    const std::string absent = ErrorOf([&] { other.Open("no-such-port-42", 19200, 100, 0); });
    EXPECT_EQ(absent.rfind("COM-порт не открыт: устройства /dev/no-such-port-42 нет; ", 0), 0u) << absent;
    // The ports that exist are listed (or their absence said).
    std::vector<comprt::ComPortDescription> ports;
    comprt::RefreshPortList(ports);
    EXPECT_NE(absent.find(ports.empty() ? std::string("последовательных портов в системе нет")
                                        : "порты в системе: " + ports.front().Name),
              std::string::npos)
        << absent;
    // An unsupported speed is refused with the full list of accepted speeds.
    EXPECT_EQ(ErrorOf([&] { other.Open(line.SlavePath(), 12345, 100, 0); }),
              "Скорость 12345 бод не поддерживается; допустимые скорости: 50, 75, 110, 134, 150, 200, 300, 600, "
              "1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, "
              "921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000");
    uint8_t buffer[4];
    int32_t received = 0;
    // Reading or writing a port that was never opened throws the not-open text.
    EXPECT_EQ(ErrorOf([&] { other.ReadResponse(buffer, 4, received); }), "COM-порт не открыт");
    EXPECT_EQ(ErrorOf([&] { other.Write(buffer, 4); }), "COM-порт не открыт");
    // With 9 as the last argument Open fails after reaching the device, and the port is closed
    // again.
    EXPECT_FALSE(ErrorOf([&] { second.Open(line.SlavePath(), 19200, 100, 9); }).empty());
    EXPECT_FALSE(second.IsOpen()) << "closed again after failed settings";
}

TEST(ComPort, ReadTimeouts_IntervalEndsReplyAndTotalBoundsSilence)
{
    PtyPair line;
    comprt::ComPort port;
    port.Open(line.SlavePath(), 19200, 100, 0);
    comprt::ComTimeouts timeouts;
    // An interval of 60 ms ends a reply at the first longer gap between bytes, and the total of
    // 300 ms bounds the wait for the first byte.
    timeouts.ReadIntervalTimeout = 60;
    timeouts.ReadTotalTimeoutConstant = 300;
    port.SetTimeouts(timeouts);
    EXPECT_EQ(port.GetTimeouts().ReadTotalTimeoutConstant, 300u);

    const struct {
        int PauseMs;
        int32_t Expected;
    } cases[] = {{15, 6}, {150, 2}};
    for (const auto& c : cases) {
        std::thread writer([&] {
            // The 20 ms delay lets the read start waiting before the first piece.
            PauseMs(20);
            for (int piece = 0; piece < 3; ++piece) {
                line.Write(Bytes{0x10, static_cast<uint8_t>(piece)});
                PauseMs(c.PauseMs);
            }
        });
        uint8_t buffer[16];
        int32_t received = 0;
        port.ReadResponse(buffer, sizeof buffer, received);
        writer.join();
        EXPECT_EQ(received, c.Expected) << "pause " << c.PauseMs;
        // The 50 ms pause and the purge drop pieces still arriving, so the next case starts on an
        // empty line.
        PauseMs(50);
        port.PurgeReceive();
    }

    // Capacity ends a read at once.
    line.Write(Bytes{1, 2, 3, 4, 5});
    PauseMs(20);
    uint8_t small[3];
    int32_t received = 0;
    // A full buffer ends the read at once: 3 of the 5 bytes.
    port.ReadResponse(small, 3, received);
    EXPECT_EQ(received, 3);
    port.PurgeReceive();

    const uint64_t start = GetTickCount64();
    EXPECT_EQ(ErrorOf([&] { port.ReadResponse(small, 3, received); }), "Прибор не отвечает");
    const uint64_t elapsed = GetTickCount64() - start;
    // With nothing on the line the read waits the full 300 ms total before failing; the upper
    // bound leaves room for scheduling.
    EXPECT_GE(elapsed, 290u);
    EXPECT_LT(elapsed, 600u);
}

TEST(ComPortChanel, EmptyNameOrZeroSpeed_OpenDoesNothing)
{
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = "";
    // An empty port name or a speed of 0 leaves the channel closed without throwing; Exchange then
    // fails with the not-open text.
    chanel.Open(nullptr);
    EXPECT_FALSE(chanel.IsOpen());
    chanel.Params.ComPortName = "ttyS0";
    chanel.Params.Speed = 0;
    chanel.Open(nullptr);
    EXPECT_FALSE(chanel.IsOpen());
    uint8_t buffer[8] = {};
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(buffer, buffer, 8, 8, nullptr); }), "COM-порт не открыт");
}

TEST(ComPortChanel, MeterThatAnswers_ExchangeLogsIndicatesAndSaves)
{
    const std::string key = "\\Software\\Test\\Serial\\ComPortChanel";
    // The branch is cleared so the saved parameters read back below can only come from this
    // session.
    TRegistry().DeleteKey("\\Software\\Test\\Serial");
    TQueueDispatcher dispatcher;
    TDispatcherScope scope(&dispatcher);
    PtyPair line;
    // The reply arrives in three pieces 30 ms apart, under the 100 ms interval, so the read joins
    // them into one reply.
    ScriptedPeer meter(line, [](const Bytes& request, const PtyPair& pair) {
        // The reply in three pieces with pauses well under the interval.
        const Bytes reply = ReadReply(request);
        pair.Write(Bytes(reply.begin(), reply.begin() + 2));
        PauseMs(30);
        pair.Write(Bytes(reply.begin() + 2, reply.begin() + 5));
        PauseMs(30);
        pair.Write(Bytes(reply.begin() + 5, reply.end()));
    });
    Recorder recorder;
    ComPortChanelHelper chanel(key);
    recorder.Attach(chanel);
    chanel.SetLogExchange(true);
    chanel.Params.ComPortName = line.SlavePath();
    chanel.Params.NetAddr = 7;
    chanel.Params.PhoneNumber = "123";
    chanel.Open(nullptr);
    ASSERT_TRUE(chanel.IsOpen());
    EXPECT_EQ(chanel.GetAddress(), 7);
    // The first argument becomes the write total and the second the read interval, as the checks
    // show.
    chanel.SetTimeouts(500, 100, nullptr);
    EXPECT_EQ(chanel.Port.GetTimeouts().ReadIntervalTimeout, 100u);
    EXPECT_EQ(chanel.Port.GetTimeouts().WriteTotalTimeoutConstant, 500u);

    uint8_t reply[9];
    const int32_t received = chanel.Exchange(kReadTwo.data(), reply, 8, sizeof reply, nullptr);
    ASSERT_EQ(received, 9);
    EXPECT_NO_THROW(CheckResponse(reply, received));
    chanel.Close(nullptr);
    EXPECT_FALSE(chanel.IsOpen());
    // Codes are handled only now, after Close, so the list holds the whole session's codes in
    // posting order.
    dispatcher.ProcessMessages();

    EXPECT_EQ(recorder.Codes, (std::vector<intptr_t>{3, 1, 2, 4}));
    ASSERT_EQ(recorder.Lines.size(), 3u);
    // The speed was never set, so the log shows the default of 19200.
    EXPECT_EQ(recorder.Lines[0], Format("Открытие порта %s 19200 бод", line.SlavePath().c_str()));
    // StampedLine checks a line that carries a stamp and then the port path in brackets with the
    // request and reply bytes in hex.
    EXPECT_TRUE(StampedLine(recorder.Lines[1], "[" + line.SlavePath() + "] << 01 03 00 00 00 02 C4 0B "))
        << recorder.Lines[1];
    EXPECT_TRUE(
        StampedLine(recorder.Lines[2], "[" + line.SlavePath() + "] >> " + HexBytes(ReadReply(kReadTwo))))
        << recorder.Lines[2];
    ASSERT_EQ(meter.Requests().size(), 1u);
    EXPECT_EQ(meter.Requests()[0], kReadTwo);

    // Loading from the helper's key proves the parameters were stored there during the session.
    TComPortChanelParams saved;
    saved.Load(key);
    EXPECT_EQ(saved.ComPortName, line.SlavePath());
    EXPECT_EQ(saved.Speed, 19200);
    EXPECT_EQ(saved.NetAddr, 7);
    EXPECT_EQ(saved.PhoneNumber, "123");
    EXPECT_FALSE(saved.ModemConnection);
}

TEST(ComPortChanel, MeterThatNeverAnswers_FailsWithCodeZero)
{
    TQueueDispatcher dispatcher;
    TDispatcherScope scope(&dispatcher);
    PtyPair line;
    ScriptedPeer meter(line, [](const Bytes&, const PtyPair&) {});
    Recorder recorder;
    ComPortChanelHelper chanel;
    recorder.Attach(chanel);
    chanel.Params.ComPortName = line.SlavePath();
    chanel.Open(nullptr);
    chanel.SetTimeouts(200, 100, nullptr);
    uint8_t reply[9];
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(kReadTwo.data(), reply, 8, 9, nullptr); }), "Прибор не отвечает");
    dispatcher.ProcessMessages();
    // A silent meter ends the sequence with code 0 instead of the third and fourth codes of a good
    // exchange.
    EXPECT_EQ(recorder.Codes, (std::vector<intptr_t>{3, 1, 0}));
}

TEST(ComPortChanel, CancelRequest_EndsTheWaitForAReply)
{
    PtyPair line;
    ScriptedPeer meter(line, [](const Bytes&, const PtyPair&) {});
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = line.SlavePath();
    chanel.Open(nullptr);
    chanel.SetTimeouts(5000, 100, nullptr);
    TInteractContainer container;
    // After 150 ms another thread sets the cancel flag, with Acquire and Release around the access
    // to the shared record.
    std::thread user([&] {
        PauseMs(150);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    uint8_t reply[9];
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(kReadTwo.data(), reply, 8, 9, &container); }),
              "Выполнение процесса прервано");
    // The cancel ends the wait long before the 5000 ms timeout asked for.
    EXPECT_LT(GetTickCount64() - start, 1000u);
    user.join();
}

// A scripted modem on the line: answers by command.
struct ModemScript {
    std::string Ate0Reply; // empty: silence
    std::string DialReply; // empty: silence
    bool AnswersHangUp = true; // "+++" and ATH0 answered with OK
};

class ModemPeer {
public:
    ModemPeer(const PtyPair& line, ModemScript script)
        : peer_(line, [this, script](const Bytes& request, const PtyPair& pair) {
              const std::string text(request.begin(), request.end());
              if (text == "ATE0\r\n" && !script.Ate0Reply.empty())
                  pair.Write(script.Ate0Reply);
              else if (text.rfind("ATD", 0) == 0 && !script.DialReply.empty())
                  pair.Write(script.DialReply);
              else if ((text == "+++" || text == "ATH0\r\n") && script.AnswersHangUp)
                  pair.Write(std::string("\r\nOK\r\n"));
          })
    {
    }
    // Returns the requests as text in the order they arrived, for checking the command sequence.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> texts;
        for (const auto& request : peer_.Requests())
            texts.emplace_back(request.begin(), request.end());
        return texts;
    }

private:
    ScriptedPeer peer_;
};

class ModemChanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder.Attach(chanel);
        chanel.Params.ComPortName = line.SlavePath();
        chanel.Params.ModemConnection = true;
        chanel.Params.PhoneNumber = "8 800 12";
        // Short modem timeouts keep the silent cases quick; the container holds the record for
        // cancel flags and result codes.
        chanel.ModemReadTimeoutMs = 150;
        chanel.DialTimeoutMs = 400;
        chanel.EscapeGuardMs = 50;
        container.Assign(std::make_unique<TInteract>());
    }
    // Declared first, so the line outlives the channel and the recorder, which are destroyed
    // before it.
    PtyPair line;
    Recorder recorder;
    ComPortChanelHelper chanel;
    TInteractContainer container;
};

TEST_F(ModemChanel, Connect_DialsWithoutBlanksAndHangsUpOnClose)
{
    // Blanks are dropped from the number, so "8 800 12" is dialled as ATD880012.
    ModemPeer modem(line, {"\r\nOK\r\n", "\r\nCONNECT 9600\r\n"});
    chanel.Open(&container);
    EXPECT_TRUE(chanel.IsOpen());
    EXPECT_TRUE(chanel.ModemConnected);
    chanel.SetTimeouts(500, 100, nullptr);
    // For 500 and 100, a modem connection gets a read total of 5500 ms and no interval timeout.
    EXPECT_EQ(chanel.Port.GetTimeouts().ReadTotalTimeoutConstant, 5500u);
    EXPECT_EQ(chanel.Port.GetTimeouts().ReadIntervalTimeout, 0u);
    // A shorter total before Close keeps the hang-up exchange quick.
    comprt::ComTimeouts quick;
    quick.ReadTotalTimeoutConstant = 150;
    chanel.Port.SetTimeouts(quick);
    chanel.Close(&container);
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_FALSE(chanel.ModemConnected);
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATE0\r\n", "ATD880012\r\n", "+++", "ATH0\r\n"}));
    std::vector<std::string> expected = {Format("Открытие порта %s 19200 бод", line.SlavePath().c_str()),
                                         "Инициализация модема",
                                         "Набор номера 880012",
                                         "Соединение установлено",
                                         "Завершение соединения",
                                         "Соединение разорвано"};
    EXPECT_EQ(recorder.Lines, expected);
}

TEST_F(ModemChanel, FailedDialogue_FailsWithItsTextAndClosesThePort)
{
    // Silence to ATE0, a wrong reply to it, or a failing dial result each fail Open with its own
    // text and leave the port closed. Intermediate lines before NO DIALTONE are passed over, and a
    // silent dial runs out after DialTimeoutMs.
    const struct {
        ModemScript Script;
        const char* Expected;
    } cases[] = {
        {{"", ""}, "Нет ответа от модема"},
        {{"\r\nERROR\r\n", ""}, "Неправильный ответ от модема"},
        {{"\r\nOK\r\n", "\r\nBUSY\r\n"}, "BUSY"},
        {{"\r\nOK\r\n", "\r\nNO CARRIER\r\n"}, "NO CARRIER"},
        {{"\r\nOK\r\n", "\r\nCARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nNO DIALTONE\r\n"}, "NO DIALTONE"},
        {{"\r\nOK\r\n", ""}, "Истек таймаут исходящего соединения"},
    };
    for (const auto& c : cases) {
        ModemPeer modem(line, c.Script);
        EXPECT_EQ(ErrorOf([&] { chanel.Open(&container); }), c.Expected);
        EXPECT_FALSE(chanel.IsOpen()) << c.Expected;
        EXPECT_FALSE(chanel.Port.IsOpen()) << c.Expected;
    }
}

TEST_F(ModemChanel, CancelWhileDialling_EndsWithResultCodeTwo)
{
    ModemPeer modem(line, {"\r\nOK\r\n", ""});
    // The dial timeout is raised so that only the cancel after 400 ms can end the wait.
    chanel.DialTimeoutMs = 100000;
    std::thread user([&] {
        PauseMs(400);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(ErrorOf([&] { chanel.Open(&container); }), "Отмена исходящего звонка");
    user.join();
    EXPECT_LT(GetTickCount64() - start, 2000u);
    EXPECT_FALSE(chanel.Port.IsOpen());
    TInteract* record = container.Acquire();
    // The cancel is also reported through the record's result code.
    EXPECT_EQ(record->ResultCode, kResultCancelled);
    container.Release(false);
}

TEST_F(ModemChanel, ResultCodesOnTheWay_AreReadPastUntilConnect)
{
    // CARRIER, PROTOCOL and COMPRESSION lines are read past until CONNECT.
    ModemPeer modem(line, {"\r\nOK\r\n", "\r\nCARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nCOMPRESSION: V42BIS\r\n"
                                             "\r\nCONNECT 28800\r\n"});
    chanel.Open(&container);
    EXPECT_TRUE(chanel.IsOpen());
}

TEST_F(ModemChanel, HangUpNotAnswered_SaysSo)
{
    // With AnswersHangUp false, neither +++ nor ATH0 is answered, yet Close still closes the port.
    ModemPeer modem(line, {"\r\nOK\r\n", "\r\nCONNECT 9600\r\n", false});
    chanel.Open(&container);
    ASSERT_TRUE(chanel.ModemConnected);
    chanel.Close(&container);
    EXPECT_FALSE(chanel.Port.IsOpen());
    // The last three log lines: one for the start of the hang-up and one for each unanswered
    // command.
    const std::vector<std::string> tail(recorder.Lines.end() - 3, recorder.Lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Завершение соединения", "Модем не ответил на +++",
                                              "Модем не ответил на ATH0"}));
}

TEST_F(ModemChanel, DialStringWithOtherCharacters_IsRefusedBeforeAnythingIsSent)
{
    ModemPeer modem(line, {"\r\nOK\r\n", "\r\nCONNECT 9600\r\n"});
    // Characters other than digits, +, comma, W, P, T, #, * and blanks, including a semicolon,
    // parentheses and line breaks, are refused before the port is opened.
    for (const char* number : {"12;3\r\nATZ", "8(800)12", "1\n2"}) {
        chanel.Params.PhoneNumber = number;
        EXPECT_EQ(ErrorOf([&] { chanel.Open(&container); }),
                  "Номер телефона содержит недопустимые символы: допустимы цифры, + , W P T # * и пробелы")
            << number;
        EXPECT_FALSE(chanel.Port.IsOpen());
    }
    chanel.Params.PhoneNumber = "+7 800,W123P#*T";
    chanel.Open(&container);
    EXPECT_TRUE(chanel.IsOpen());
    // Index 1 because ATE0 comes first; every allowed character is kept and only the blanks are
    // dropped.
    EXPECT_EQ(modem.Commands()[1], "ATD+7800,W123P#*T\r\n");
}

TEST_F(ModemChanel, NoCarrierInAReply_ClosesTheChanelWithoutHangingUp)
{
    ModemPeer modem(line, {"\r\nOK\r\n", "\r\nCONNECT 9600\r\n"});
    chanel.Open(&container);
    ASSERT_TRUE(chanel.IsOpen());
    chanel.SetTimeouts(500, 100, nullptr);
    // NO CARRIER arrives in the middle of the exchange, while the read waits for a reply.
    std::thread carrier([&] {
        PauseMs(150);
        line.Write(std::string("\r\nNO CARRIER\r\n"));
    });
    uint8_t reply[9];
    const uint64_t start = GetTickCount64();
    try {
        chanel.Exchange(kReadTwo.data(), reply, 8, 9, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EChanelLost& error) {
        EXPECT_EQ(error.Message(), "Связь с модемом потеряна");
    }
    carrier.join();
    // The exchange ends at NO CARRIER rather than after the 5500 ms total that a modem connection
    // uses.
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_FALSE(chanel.Port.IsOpen());
    chanel.Close(&container);
    // The modem had already dropped the line, so no +++ escape was ever sent.
    for (const auto& command : modem.Commands())
        EXPECT_NE(command, "+++");
}

// A meter that answers like the real one on an echoing converter: the
// request comes back first, then the reply.
TEST(ComPortChanel, EchoOfTheRequest_IsPassedOver)
{
    PtyPair line;
    const Bytes identification = WithCrc({0x01, 0x11, 0x08, 'Z', 'T', '-', 'A', 1, 0, 1, 12});
    bool answer = true;
    // The peer echoes each request first and, when answer is set, writes the reply 5 ms later.
    ScriptedPeer meter(line, [&](const Bytes& request, const PtyPair& pair) {
        pair.Write(request);
        if (!answer)
            return;
        PauseMs(5);
        pair.Write(request[1] == 0x11 ? identification : ReadReply(request));
    });
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = line.SlavePath();
    chanel.Params.NetAddr = 1;
    chanel.Open(nullptr);
    chanel.SetTimeouts(300, 100, nullptr);
    const Bytes identify = WithCrc({0x01, 0x11});
    const TReplyJudge judge = [&](const uint8_t* bytes, int32_t count) {
        // WithCrc makes the two bytes a 4-byte request; the judge compares received bytes with it
        // to pick out the reply after the echo.
        return MatchReply(identify.data(), 4, bytes, count);
    };
    uint8_t reply[16];
    const int32_t received = chanel.ExchangeFrame(identify.data(), reply, 4, 13, nullptr, judge);
    EXPECT_EQ(Bytes(reply, reply + received), identification);
    // Without a judge the echo is passed over too.
    EXPECT_EQ(chanel.Exchange(kReadTwo.data(), reply, 8, 9, nullptr), 9);
    EXPECT_EQ(Bytes(reply, reply + 9), ReadReply(kReadTwo));
    // The echo alone is no answer.
    answer = false;
    // With no reply after the echo, the exchange fails with the no-answer text.
    EXPECT_EQ(ErrorOf([&] { chanel.ExchangeFrame(identify.data(), reply, 4, 13, nullptr, judge); }),
              "Прибор не отвечает");
}

// At 1200 bit/s a reply of 127 registers takes 2.2 s on the wire, far
// beyond the 500 ms the read asks for: the wait covers the wire time.
TEST(ComPortChanel, SlowLine_ReplyTimeoutCoversTheWireTimeOfTheLongestReply)
{
    PtyPair line;
    // The reply comes one byte per 8 ms, well under the 100 ms interval, so it arrives as one
    // reply.
    ScriptedPeer meter(line, [](const Bytes& request, const PtyPair& pair) {
        for (uint8_t byte : ReadReply(request)) {
            pair.Write(Bytes{byte});
            PauseMs(8); // 10 bit times at 1200 bit/s
        }
    });
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = line.SlavePath();
    chanel.Params.Speed = 1200;
    chanel.Params.NetAddr = 1;
    chanel.Open(nullptr);
    // 259 bytes times 10 bits is 2590 bits; at 1200 bit/s that is 2158.3 ms, rounded up to 2159.
    EXPECT_EQ(chanel.WireMs(259), 2159);
    chanel.SetTimeouts(500, 100, nullptr);
    const Bytes read127 = WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x7F});
    const TReplyJudge judge = [&](const uint8_t* bytes, int32_t count) {
        return MatchReply(read127.data(), 8, bytes, count);
    };
    uint8_t reply[259];
    // A 259-byte reply takes about 2.1 s to arrive here, yet the exchange gets all of it.
    EXPECT_EQ(chanel.ExchangeFrame(read127.data(), reply, 8, 259, nullptr, judge), 259);
    EXPECT_EQ(Bytes(reply, reply + 259), ReadReply(read127));
}

TEST(ComPortChanel, DeviceGone_SaysSoAndClosesTheChanel)
{
    // Held by pointer so another thread can destroy the pseudo-terminal in the middle of the
    // exchange.
    auto line = std::make_unique<PtyPair>();
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = line->SlavePath();
    chanel.Open(nullptr);
    chanel.SetTimeouts(2000, 100, nullptr);
    std::thread unplug([&] {
        PauseMs(100);
        line.reset();
    });
    uint8_t reply[9];
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(kReadTwo.data(), reply, 8, 9, nullptr); }), "Устройство отключено");
    unplug.join();
    // The device loss ends the exchange in well under the 2000 ms asked for, and the channel is
    // closed.
    EXPECT_LT(GetTickCount64() - start, 1000u);
    EXPECT_FALSE(chanel.IsOpen());
}
