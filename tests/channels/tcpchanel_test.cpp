/*
 * Tests the TCP channel helper against in-process loopback gateways that answer, stay silent, send
 * in pieces, trickle, close or flood, checking reply lengths, timing bounds, cancellation,
 * open-failure texts and the settings stored after an open. GatewayPeer runs a thread that accepts
 * one connection, records each request (bytes up to 20 ms of silence) under a mutex, and then
 * answers with ReadReply's frame in the way its mode chooses. The TcpChanel fixture opens with a
 * 100 ms TcpTimeout and then sets the exchange time-outs; ReadTen sends a ten-register read and
 * expects 25 bytes. Other tests fill a listener's accept queue so an open stays pending, or limit
 * file size so saving fails.
 */
#include "channels/tcpchanel.h"
#include "modbus/modbus.h"
#include "tests/support/ptypair.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

// Each mode decides what GatewayPeer::Run does with the reply once a request has been recorded.
enum class Gateway { Answers, Silent, Pieces, Trickle, Closes, Floods };

// A listening socket on a free loopback port.
int LoopbackListener(int backlog, int& port)
{
    // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname then
    // reports back through port.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return listener;
}

// A gateway on loopback: accepts one connection and serves every request
// (bytes up to a silence of 20 ms) by its mode.
class GatewayPeer {
public:
    // port_ is declared before listener_, so its default 0 is set first and the port that
    // LoopbackListener writes into it is kept; the thread starts in the body, after every member
    // exists.
    explicit GatewayPeer(Gateway mode) : mode_(mode), listener_(LoopbackListener(4, port_))
    {
        thread_ = std::thread([this] { Run(); });
    }
    // stop_ is set before the join because Run's waits poll in 20 to 50 ms steps and check it, so
    // the thread leaves even with no client or an idle connection.
    ~GatewayPeer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // Returns a copy taken under the lock, as the gateway thread may append a request at the same
    // time.
    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return requests_;
    }

private:
    // While nothing has arrived it polls in 50 ms steps; once data is in, a 20 ms poll without
    // more bytes ends the request. Example: 8 bytes arrive together, the next poll times out after
    // 20 ms and the 8 bytes are returned. A recv of 0 or an error also returns what was gathered.
    static Bytes ReadRequest(int fd, std::atomic<bool>& stop)
    {
        Bytes data;
        while (!stop) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, data.empty() ? 50 : 20) <= 0) {
                if (!data.empty())
                    return data;
                continue;
            }
            uint8_t buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return data;
            data.insert(data.end(), buffer, buffer + n);
        }
        return data;
    }
    void Run()
    {
        int fd = -1;
        // Only one connection is ever accepted; polling the listener lets stop_ end the wait
        // before any client connects.
        while (!stop_ && fd < 0) {
            pollfd pfd{listener_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0)
                fd = ::accept(listener_, nullptr, nullptr);
        }
        while (!stop_ && fd >= 0) {
            const Bytes request = ReadRequest(fd, stop_);
            // An empty read holds no request, so the loop goes back and checks stop_ again.
            if (request.empty())
                continue;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requests_.push_back(request);
            }
            // The reply is built for every mode, including those that never send it.
            const Bytes reply = ReadReply(request);
            switch (mode_) {
            case Gateway::Answers:
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                break;
            case Gateway::Silent:
                break;
            // Three bytes every 40 ms: a 25-byte reply goes out in 9 pieces over about 360 ms.
            case Gateway::Pieces:
                for (size_t at = 0; at < reply.size(); at += 3) {
                    ::send(fd, reply.data() + at, std::min<size_t>(3, reply.size() - at), MSG_NOSIGNAL);
                    PauseMs(40);
                }
                break;
            case Gateway::Trickle:
                // Every byte well within the interval, the whole far beyond the total.
                for (size_t at = 0; at < reply.size() && !stop_; ++at) {
                    ::send(fd, reply.data() + at, 1, MSG_NOSIGNAL);
                    PauseMs(40);
                }
                break;
            // With fd set to -1 the serving loop ends, so the gateway answers nothing more.
            case Gateway::Closes:
                ::close(fd);
                fd = -1;
                break;
            case Gateway::Floods: {
                // The reply, then noise without a pause for up to 3 s.
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                const uint8_t noise[4096] = {0x5A};
                // The flood lasts 3 s, well beyond the 1 s bound that test sets on the next
                // exchange.
                const uint64_t until = GetTickCount64() + 3000;
                while (!stop_ && GetTickCount64() < until) {
                    pollfd pfd{fd, POLLOUT, 0};
                    // The non-blocking send only when the socket is writable keeps this loop from
                    // blocking, so stop_ is still checked every 20 ms.
                    if (::poll(&pfd, 1, 20) > 0)
                        ::send(fd, noise, sizeof noise, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                break;
            }
            }
        }
        if (fd >= 0)
            ::close(fd);
    }

    Gateway mode_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

class TcpChanel : public ::testing::Test {
protected:
    void Connect(int port)
    {
        chanel.Params.TcpAddress = "127.0.0.1";
        chanel.Params.TcpPort = port;
        chanel.Params.NetAddr = 1;
        // TcpTimeout is added to the exchange total: with SetTimeouts(200, 100) the socket gets
        // Timeout 300 = 200 + 100 and IntervalTimeout 100, as the first test checks.
        chanel.Params.TcpTimeout = 100;
        chanel.Open(nullptr);
        // The assertion only leaves Connect; the calling test goes on to its next step.
        ASSERT_TRUE(chanel.IsOpen());
        chanel.SetTimeouts(200, 100, nullptr);
    }
    int32_t ReadTen(uint8_t* reply)
    {
        uint8_t request[8];
        int32_t length = sizeof request;
        // length enters as the buffer size and is then passed as the request's length; the 25-byte
        // reply is 3 header bytes, 10 registers of 2 bytes and 2 CRC bytes.
        BuildReadRegistersRequest(request, length, 1, 40001, 10);
        return chanel.Exchange(request, reply, length, 25, nullptr);
    }
    TcpChanelHelper chanel;
};

} // namespace

TEST_F(TcpChanel, GatewayThatAnswers_FramesGoUnchangedAndAreLogged)
{
    GatewayPeer gateway(Gateway::Answers);
    std::vector<std::string> lines;
    chanel.SetOnLog([&](const std::string& text, TInteractContainer*) { lines.push_back(text); });
    chanel.SetLogExchange(true);
    Connect(gateway.Port());
    EXPECT_EQ(chanel.GetAddress(), 1);
    EXPECT_EQ(chanel.Socket->Timeout, 300);
    EXPECT_EQ(chanel.Socket->IntervalTimeout, 100);

    uint8_t reply[25];
    // A read of two registers from unit 1 with its CRC; the 9-byte reply is 3 header bytes, 4 data
    // bytes and 2 CRC bytes.
    const Bytes request = {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    const int32_t received = chanel.Exchange(request.data(), reply, 8, 9, nullptr);
    ASSERT_EQ(received, 9);
    EXPECT_NO_THROW(CheckResponse(reply, received));
    ASSERT_EQ(gateway.Requests().size(), 1u);
    // The RTU frame goes out as it is, with no Modbus TCP header wrapped around it.
    EXPECT_EQ(gateway.Requests()[0], request) << "8 bytes on the wire, nothing added";
    ASSERT_EQ(lines.size(), 2u);
    const std::string name = Format("[127.0.0.1:%d]", gateway.Port());
    // One log line per direction, "<<" for what is sent and ">>" for what is received, each after
    // the gateway's host and port.
    EXPECT_TRUE(StampedLine(lines[0], name + " << 01 03 00 00 00 02 C4 0B ")) << lines[0];
    EXPECT_TRUE(StampedLine(lines[1], name + " >> " + HexBytes(ReadReply(request)))) << lines[1];
}

TEST_F(TcpChanel, ReplyInPiecesWithPauses_IsGatheredWhole)
{
    GatewayPeer gateway(Gateway::Pieces);
    Connect(gateway.Port());
    // The device helper's read time-outs: nine pieces 40 ms apart fit the total.
    chanel.SetTimeouts(500, 100, nullptr);
    uint8_t reply[25];
    const int32_t received = ReadTen(reply);
    // Nine pieces 40 ms apart stay within the 100 ms interval and take about 360 ms, inside the
    // 500 ms total, so all 25 bytes are gathered.
    EXPECT_EQ(received, 25);
    EXPECT_NO_THROW(CheckResponse(reply, received));
}

TEST_F(TcpChanel, TricklingGateway_ReceiveEndsAtTheTotalTimeout)
{
    // At one byte per 40 ms the 25-byte reply would need about a second, while the wait ends at
    // 200 + 100 = 300 ms with some bytes read.
    GatewayPeer gateway(Gateway::Trickle);
    Connect(gateway.Port());
    uint8_t reply[25];
    const uint64_t start = GetTickCount64();
    const int32_t received = ReadTen(reply);
    const uint64_t elapsed = GetTickCount64() - start;
    EXPECT_GT(received, 0);
    EXPECT_LT(received, 25);
    EXPECT_GE(elapsed, 250u) << "total + TcpTimeout";
    // The upper bound shows the receive did not wait for the whole reply to trickle in.
    EXPECT_LT(elapsed, 600u);
}

TEST_F(TcpChanel, SilentOrClosingGateway_ReceiveEndsWithNothing)
{
    {
        GatewayPeer gateway(Gateway::Silent);
        Connect(gateway.Port());
        uint8_t reply[25];
        const uint64_t start = GetTickCount64();
        // A silent peer gives -1, unlike the 0 that a closed channel returns.
        EXPECT_EQ(ReadTen(reply), -1);
        const uint64_t elapsed = GetTickCount64() - start;
        // 290 is the 300 ms of total plus TcpTimeout, less 10 ms of slack.
        EXPECT_GE(elapsed, 290u) << "total + TcpTimeout";
        EXPECT_LT(elapsed, 800u);
        chanel.Close(nullptr);
    }
    GatewayPeer gateway(Gateway::Closes);
    Connect(gateway.Port());
    // A 3 s total makes an end before 1.5 s show that the close, not the time-out, ended the wait.
    chanel.SetTimeouts(3000, 100, nullptr);
    uint8_t reply[25];
    const uint64_t start = GetTickCount64();
    // A closed connection ends the receive at once and shows as lost: the
    // channel closes itself instead of failing every exchange after it.
    EXPECT_EQ(ErrorOf([&] { ReadTen(reply); }), TcpChanelHelper::LostText(chanel.ChanelName()));
    EXPECT_LT(GetTickCount64() - start, 1500u);
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_TRUE(chanel.LinkLost);
    // Nothing more goes out on the broken link.
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(ReadTen(reply), 0); }), "no error");
}

TEST_F(TcpChanel, FloodingGateway_DiscardIsBoundedAndTheExchangeEnds)
{
    GatewayPeer gateway(Gateway::Floods);
    Connect(gateway.Port());
    uint8_t reply[25];
    // The first exchange gets its reply; the flood starts only after it.
    EXPECT_EQ(ReadTen(reply), 25);
    // The next exchange starts by discarding a stream that does not stop.
    const uint64_t start = GetTickCount64();
    const int32_t received = ReadTen(reply);
    EXPECT_GT(received, 0);
    // The discard before the second exchange ends in under a second although the noise goes on for
    // 3 s.
    EXPECT_LT(GetTickCount64() - start, 1000u);
}

TEST_F(TcpChanel, CancelRequest_EndsTheWaitsOfAnExchange)
{
    GatewayPeer gateway(Gateway::Silent);
    Connect(gateway.Port());
    chanel.SetTimeouts(5000, 100, nullptr);
    TInteractContainer container;
    // After 150 ms this thread marks the shared record as cancelled, taking and giving back the
    // record through Acquire and Release.
    std::thread user([&] {
        PauseMs(150);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    uint8_t request[8];
    int32_t length = sizeof request;
    BuildReadRegistersRequest(request, length, 1, 40001, 10);
    uint8_t reply[25];
    const uint64_t start = GetTickCount64();
    // With a silent gateway and a 5 s total only the cancel can end this exchange before 1 s.
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(request, reply, length, 25, &container); }),
              "Выполнение процесса прервано");
    EXPECT_LT(GetTickCount64() - start, 1000u);
    user.join();
    // An exchange of another operation on the same channel is not cancelled.
    EXPECT_EQ(ErrorOf([&] { chanel.SetTimeouts(50, 10, nullptr), ReadTen(reply); }), "no error");

}

TEST_F(TcpChanel, CancelRequest_EndsAPendingOpen)
{
    // A loopback listener that never accepts, its accept queue filled: the
    // kernel drops further connection requests, so the open stays pending
    // (retransmitting its request) until it is cancelled.
    int port = 0;
    // Backlog 0 keeps the accept queue as short as the kernel allows, so a few connects fill it.
    const int listener = LoopbackListener(0, port);
    std::vector<int> fillers;
    // Each non-blocking connect that completes takes a place in the queue; the first one still not
    // writable after 200 ms shows the queue is full. At most 16 attempts are made.
    for (bool pending = false; !pending && fillers.size() < 16;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd pfd{fd, POLLOUT, 0};
        pending = ::poll(&pfd, 1, 200) == 0;
        fillers.push_back(fd);
    }
    ASSERT_LT(fillers.size(), 16u) << "the listener's queue did not fill";

    chanel.Close(nullptr);
    chanel.Params.TcpAddress = "127.0.0.1";
    chanel.Params.TcpPort = port;
    TInteractContainer container;
    std::thread user([&] {
        PauseMs(300);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    // The cancel comes at 300 ms, so the open must still be waiting then for the 250 ms lower
    // bound to hold.
    const uint64_t opening = GetTickCount64();
    const std::string text = ErrorOf([&] { chanel.Open(&container); });
    const uint64_t took = GetTickCount64() - opening;
    user.join();
    EXPECT_EQ(text, "Выполнение процесса прервано");
    EXPECT_GE(took, 250u);  // it was pending, not refused at once
    EXPECT_LT(took, 1000u);
    EXPECT_FALSE(chanel.IsOpen());
    for (const int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(TcpChanel, CancelRequest_EndsALongPauseAfterTheExchange)
{
    GatewayPeer gateway(Gateway::Answers);
    Connect(gateway.Port());
    // A 5 s pause after the exchange; the cancel at 150 ms must end it well before the 1 s bound.
    chanel.Params.TcpPause = 5000;
    TInteractContainer container;
    std::thread user([&] {
        PauseMs(150);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    uint8_t request[8];
    int32_t length = sizeof request;
    BuildReadRegistersRequest(request, length, 1, 40001, 10);
    uint8_t reply[25];
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(ErrorOf([&] { chanel.Exchange(request, reply, length, 25, &container); }),
              "Выполнение процесса прервано");
    EXPECT_LT(GetTickCount64() - start, 1000u);
    user.join();
}

TEST_F(TcpChanel, ClosedChanel_ExchangeReturnsZero)
{
    uint8_t reply[25];
    EXPECT_FALSE(chanel.IsOpen());
    // A channel that was never opened sends nothing and returns 0 without an error.
    EXPECT_EQ(ReadTen(reply), 0);
    EXPECT_NO_THROW(chanel.Close(nullptr));
}

TEST_F(TcpChanel, OpenFailures_CarrySocketErrorTextsAndWhatToCheck)
{
    TInteractContainer container;
    // The container holds a record so that the message Open leaves in it can be read back below.
    container.Assign(std::make_unique<TInteract>());
    // A name the resolver refuses itself (a label beyond 63 characters), so
    // no name server is asked.
    const std::string unknown = std::string(64, 'a') + ".invalid";
    chanel.Params.TcpAddress = unknown;
    const std::string unresolved = ErrorOf([&] { chanel.Open(&container); });
    EXPECT_TRUE(SocketErrorText(unresolved, 10022)) << unresolved;
    EXPECT_NE(unresolved.find("\"имя узла не найдено\". Адрес \"" + unknown + "\" не найден"),
              std::string::npos)
        << unresolved;
    EXPECT_FALSE(chanel.IsOpen());
    TInteract* record = container.Acquire();
    // The port is not set in this test, so 4001 is the parameters' own value.
    EXPECT_EQ(record->PopMessage(), "Соединение с сервером " + unknown + ":4001");
    container.Release(false);

    // A port beyond 16 bits is refused rather than wrapped to another one.
    chanel.Params.TcpAddress = "127.0.0.1";
    // 65536 + 4001 = 69537 would become 4001 again if cut to 16 bits, so an open that went through
    // would show the wrap.
    chanel.Params.TcpPort = 65536 + 4001;
    const std::string badPort = ErrorOf([&] { chanel.Open(&container); });
    EXPECT_TRUE(SocketErrorText(badPort, 10022)) << badPort;
    EXPECT_NE(badPort.find(". Номер порта должен быть от 1 до 65535"), std::string::npos) << badPort;
    EXPECT_FALSE(chanel.IsOpen());
    chanel.Params.TcpPort = 4001;

    // A listener whose queue is full drops the connection attempts.
    int port = 0;
    const int listener = LoopbackListener(0, port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::vector<int> fillers;
    // Three connects fill the backlog-0 queue; the 50 ms pause lets the kernel place them before
    // the channel tries.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    PauseMs(50);
    chanel.Params.TcpAddress = "127.0.0.1";
    chanel.Params.TcpPort = port;
    // A short connect time-out keeps this failing open brief.
    chanel.ConnectTimeoutMs = 300;
    // While the worker waits for the connection, the window sees the
    // channel closed.
    std::atomic<bool> seenOpen{false}, done{false};
    // The watcher reads IsOpen all through Open, so an open state shown at any moment of the
    // connect is caught.
    std::thread watcher([&] {
        while (!done)
            seenOpen = seenOpen || chanel.IsOpen();
    });
    const std::string timedOut = ErrorOf([&] { chanel.Open(nullptr); });
    done = true;
    watcher.join();
    EXPECT_FALSE(seenOpen);
    EXPECT_TRUE(SocketErrorText(timedOut, 10060)) << timedOut;
    EXPECT_NE(timedOut.find(Format(". Узел 127.0.0.1:%d не ответил за 1 с", port)), std::string::npos)
        << timedOut;
    EXPECT_FALSE(chanel.IsOpen());
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);

    // With the listener closed, a connect to the same port is refused at once.
    const std::string refused = ErrorOf([&] { chanel.Open(nullptr); });
    EXPECT_EQ(refused,
              TSyncSocket::ErrorText(ECONNREFUSED, SysErrorMessage(ECONNREFUSED)) +
                  Format(". Узел 127.0.0.1 отклонил соединение с портом %d: проверьте номер порта", port) +
                  " в настройках канала, что шлюз включён и работает как TCP-сервер и что к нему не "
                  "подключена другая программа");
}

TEST(TcpChanelText, OpenFailure_EachCauseWithWhatToCheck)
{
    // Causes a loopback test cannot bring about are checked on the text.
    const struct {
        int32_t Code;
        int32_t Port;
        const char* Advice; // the start of what follows the socket's text
    } cases[] = {
        {EHOSTUNREACH, 4001, "Узел 192.0.2.5 недоступен: проверьте адрес шлюза"},
        {EHOSTDOWN, 4001, "Узел 192.0.2.5 недоступен"},
        {ENETUNREACH, 4001, "Сеть недоступна: проверьте подключение компьютера к сети"},
        {kSocketErrorTimedOut, 4001, "Узел 192.0.2.5:4001 не ответил за 5 с"},
        {kSocketErrorInvalidArgument, 4001, "Адрес \"192.0.2.5\" не найден"},
        {kSocketErrorInvalidArgument, 0, "Номер порта должен быть от 1 до 65535"},
    };
    for (const auto& c : cases) {
        const std::string socketText = TSyncSocket::ErrorText(c.Code, SysErrorMessage(c.Code));
        const std::string text =
            TcpChanelHelper::OpenFailureText(socketText, c.Code, "192.0.2.5", c.Port, 5000);
        // rfind with position 0 returns 0 only when the text starts with the socket's text, ". "
        // and the advice.
        EXPECT_EQ(text.rfind(socketText + ". " + c.Advice, 0), 0u) << text;
    }
    // A cause without advice keeps the socket's text alone.
    EXPECT_EQ(TcpChanelHelper::OpenFailureText("Ошибка - 24 \"x\"", EMFILE, "h", 1, 1000),
              "Ошибка - 24 \"x\"");
}

TEST(TcpChanelParams, SuccessfulOpens_KeepAddressesMostRecentFirst)
{
    const std::string key = "\\Software\\Test\\Tcp\\TcpChanel";
    TRegistry().DeleteKey("\\Software\\Test\\Tcp");
    TTcpChanelParams params;
    for (const char* address : {"192.0.2.5", "192.0.2.7", "192.0.2.5"})
        params.RememberAddress(address);
    EXPECT_EQ(params.IPAddressList, (std::vector<std::string>{"192.0.2.5", "192.0.2.7"}));

    GatewayPeer gateway(Gateway::Answers);
    {
        // The scope ends the helper before Load reads back what the open stored under key.
        TcpChanelHelper chanel(key);
        chanel.Params.IPAddressList = {"192.0.2.9", "127.0.0.1"};
        chanel.Params.TcpAddress = "127.0.0.1";
        chanel.Params.TcpPort = gateway.Port();
        chanel.Params.NetAddr = 12;
        chanel.Params.TcpPause = 5;
        chanel.Open(nullptr);
    }
    TTcpChanelParams saved;
    saved.Load(key);
    EXPECT_EQ(saved.TcpAddress, "127.0.0.1");
    EXPECT_EQ(saved.TcpPort, gateway.Port());
    EXPECT_EQ(saved.NetAddr, 12);
    // TcpTimeout is not set in this test, so 1000 is the value stored for it.
    EXPECT_EQ(saved.TcpTimeout, 1000);
    EXPECT_EQ(saved.TcpPause, 5);
    // The address just opened moves to the front of the list it was given.
    EXPECT_EQ(saved.IPAddressList, (std::vector<std::string>{"127.0.0.1", "192.0.2.9"}));
}

TEST(TcpChanelParams, SettingsThatCannotBeStored_LeaveTheChanelOpenAndAreLogged)
{
    // A fresh settings file that the disk refuses to take: its write fails.
    char folder[] = "/tmp/zt-registry-full-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const char* previous = std::getenv("ZT_REGISTRY");
    const std::string saved = previous ? previous : "";
    ::setenv("ZT_REGISTRY", (std::string(folder) + "/registry.json").c_str(), 1);

    GatewayPeer gateway(Gateway::Answers);
    std::vector<std::string> log;
    {
        TcpChanelHelper chanel("\\Software\\Test\\Tcp\\TcpChanel");
        chanel.SetOnLog([&log](const std::string& text, TInteractContainer*) { log.push_back(text); });
        chanel.Params.TcpAddress = "127.0.0.1";
        chanel.Params.TcpPort = gateway.Port();
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        // With the file size limit at 8 bytes, a larger write fails with EFBIG; SIGXFSZ, which by
        // default ends the process, is ignored while the limit holds.
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = limit;
        tiny.rlim_cur = 8;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        EXPECT_NO_THROW(chanel.Open(nullptr));
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, handler);
        EXPECT_TRUE(chanel.IsOpen());
        chanel.Close(nullptr);
    }
    if (previous)
        ::setenv("ZT_REGISTRY", saved.c_str(), 1);
    else
        ::unsetenv("ZT_REGISTRY");
    std::filesystem::remove_all(folder);
    ASSERT_GE(log.size(), 1u);
    // The failed save shows as the last log line instead of an exception from Open.
    EXPECT_EQ(log.back().rfind("Настройки канала не сохранены: ", 0), 0u) << log.back();
}
