/*
 * Carries request and reply frames over a TCP connection to a gateway, with the address, port,
 * network address, time-out and pause kept under a registry key. TTcpChanelParams reads and writes
 * those settings, and a successful Open saves them again with the address just used moved to the
 * front of the recent list. Open, Close, SetTimeouts and Exchange each take Lock, so an exchange
 * never runs while the socket is being replaced. IsOpen reads the atomic connected_ instead, which
 * is true only between a finished connect and the next close or loss.
 */
#include "channels/tcpchanel.h"

#include "util/registry.h"
#include "util/sysutil.h"

#include <algorithm>

// Every value, and the whole list, falls back to its default when keyPath is empty or the key
// cannot be opened; the defaults match the member initialisers (port 4001, time-out 1000 ms, no
// pause).
void TTcpChanelParams::Load(const std::string& keyPath)
{
    TRegistry registry;
    const bool opened = !keyPath.empty() && registry.OpenKey(keyPath, false);
    TcpAddress = opened ? registry.ReadStringDef("TcpAddress", "") : "";
    TcpPort = opened ? registry.ReadIntegerDef("TcpPort", 4001) : 4001;
    NetAddr = opened ? registry.ReadIntegerDef("NetAddr", 0) : 0;
    TcpTimeout = opened ? registry.ReadIntegerDef("TcpTimeout", 1000) : 1000;
    TcpPause = opened ? registry.ReadIntegerDef("TcpPause", 0) : 0;
    // The list is cleared first, so a reload never appends to the addresses already held; empty
    // lines, such as the one after the trailing newline Save writes, are skipped.
    IPAddressList.clear();
    const std::string list = opened ? registry.ReadStringDef("IPAddressList", "") : "";
    for (std::string& line : SplitLines(list))
        if (!line.empty())
            IPAddressList.push_back(std::move(line));
}

// Nothing is written when keyPath is empty or the key cannot be opened or created, and no error is
// reported.
void TTcpChanelParams::Save(const std::string& keyPath) const
{
    if (keyPath.empty())
        return;
    TRegistry registry;
    if (!registry.OpenKey(keyPath, true))
        return;
    // Each address is followed by a newline, so {a, b} is stored as a, newline, b, newline, which
    // Load splits back into the same two entries.
    std::string list;
    for (const auto& address : IPAddressList)
        list += address + "\n";
    registry.WriteString("TcpAddress", TcpAddress);
    registry.WriteInteger("TcpPort", TcpPort);
    registry.WriteInteger("NetAddr", NetAddr);
    registry.WriteInteger("TcpTimeout", TcpTimeout);
    registry.WriteInteger("TcpPause", TcpPause);
    registry.WriteString("IPAddressList", list);
}

// Every copy is removed before the address goes first, so the list holds it once: with {B, A, C},
// remembering A gives {A, B, C} and remembering D gives {D, B, A, C}.
void TTcpChanelParams::RememberAddress(const std::string& address)
{
    IPAddressList.erase(std::remove(IPAddressList.begin(), IPAddressList.end(), address),
                        IPAddressList.end());
    IPAddressList.insert(IPAddressList.begin(), address);
}

// Without a key path the parameters keep their member defaults and Open saves nothing.
TcpChanelHelper::TcpChanelHelper(const std::string& keyPath) : KeyPath(keyPath)
{
    if (!KeyPath.empty())
        Params.Load(KeyPath);
}

TcpChanelHelper::~TcpChanelHelper()
{
    Close(nullptr);
}

std::string TcpChanelHelper::ChanelName() const
{
    return Format("%s:%d", Params.TcpAddress.c_str(), Params.TcpPort);
}

// connected_ is cleared before the socket goes, so IsOpen on another thread reads closed from the
// start of the teardown; with no socket nothing more happens.
void TcpChanelHelper::CloseSocket()
{
    connected_ = false;
    if (Socket) {
        Socket->Close();
        Socket.reset();
    }
}

void TcpChanelHelper::Open(TInteractContainer* container)
{
    TCriticalSectionEx::CAuto guard(Lock);
    try {
        // Any earlier connection is dropped first, so every open starts from a new socket.
        CloseSocket();
        Socket = std::make_unique<TSyncSocket>(ConnectTimeoutMs, 300);
        if (!Socket->Create()) {
            const std::string text = Socket->LastErrorText();
            CloseSocket();
            throw Exception(text);
        }
        if (container)
            QueueMessage(container,
                         Format("Соединение с сервером %s:%d", Params.TcpAddress.c_str(), Params.TcpPort));
        // The probe is attached only around Connect and removed right after it, whether the
        // connect succeeded or not.
        Socket->Cancelled = CancelProbe(container);
        const bool connectedNow = Socket->Connect(Params.TcpAddress, Params.TcpPort);
        Socket->Cancelled = nullptr;
        // A cancel is reported with kCancelText alone; any other failure gets the socket's error
        // text with advice from OpenFailureText.
        if (!connectedNow) {
            const std::string text =
                Socket->WasCancelled() ? std::string(kCancelText)
                                       : OpenFailureText(Socket->LastErrorText(), Socket->LastError,
                                                         Params.TcpAddress, Params.TcpPort, ConnectTimeoutMs);
            CloseSocket();
            throw Exception(text);
        }
        // connected_ is set only here, after the connect and after Address is taken from NetAddr,
        // so IsOpen never reports a connection still being made.
        Address = Params.NetAddr;
        connected_ = true;
        if (!KeyPath.empty()) {
            Params.RememberAddress(Params.TcpAddress);
            SaveParams(Params, KeyPath, container);
        }
    } catch (const std::exception& error) {
        Sleep(1);
        throw Exception(error.what());
    }
    Sleep(1);
}

void TcpChanelHelper::Lost()
{
    // Whatever the gateway does next, this connection is over: the channel
    // shows closed so that the window and a reopen see it as it is. The
    // socket object stays until the next open or close: the exchange still
    // refers to it.
    connected_ = false;
    // Lost is called only from Exchange after it has found a created socket; LoseLink receives the
    // loss text with the channel's name.
    Socket->Close();
    LoseLink(LostText(ChanelName()));
}

std::string TcpChanelHelper::LostText(const std::string& name)
{
    return Format("Соединение с %s потеряно. Проверьте сеть и питание шлюза, затем откройте канал снова",
                  name.c_str());
}

// The message is the socket's error text, followed, when the code is recognised, by one sentence
// of advice after a full stop and a space.
std::string TcpChanelHelper::OpenFailureText(const std::string& errorText, int32_t code,
                                             const std::string& host, int32_t port, int32_t timeoutMs)
{
    std::string advice;
    // An invalid-argument code is split by the port: outside 1 to 65535 the port is blamed,
    // otherwise the host name, so port 70000 gets the port advice whatever the host.
    if (code == kSocketErrorInvalidArgument) {
        advice = port < 1 || port > 65535
                     ? std::string("Номер порта должен быть от 1 до 65535")
                     : Format("Адрес \"%s\" не найден: проверьте, как он написан, или укажите IP-адрес шлюза",
                              host.c_str());
        return errorText + ". " + advice;
    }
    switch (ClassifySocketError(code)) {
    case SocketFailure::Refused:
        advice =
            Format("Узел %s отклонил соединение с портом %d: проверьте номер порта в настройках канала, "
                   "что шлюз включён и работает как TCP-сервер и что к нему не подключена другая программа",
                   host.c_str(), int(port));
        break;
    case SocketFailure::TimedOut:
        // The time-out is shown in whole seconds rounded up: 5000 ms gives 5, 1500 ms gives 2.
        advice =
            Format("Узел %s:%d не ответил за %d с: проверьте адрес шлюза, его питание и подключение к сети; "
                   "соединение может не пропускать межсетевой экран",
                   host.c_str(), int(port), int((timeoutMs + 999) / 1000));
        break;
    case SocketFailure::HostUnreachable:
        advice = Format("Узел %s недоступен: проверьте адрес шлюза, кабель и что шлюз в той же сети, "
                        "что и компьютер (или что к его сети есть маршрут)",
                        host.c_str());
        break;
    case SocketFailure::NetworkUnreachable:
        advice = "Сеть недоступна: проверьте подключение компьютера к сети и адрес шлюза";
        break;
    // Unclassified codes get no advice, so only the error text is returned.
    case SocketFailure::Other:
        break;
    }
    return advice.empty() ? errorText : errorText + ". " + advice;
}

void TcpChanelHelper::Close(TInteractContainer*)
{
    TCriticalSectionEx::CAuto guard(Lock);
    CloseSocket();
}

// Reads the atomic without taking Lock, which Open holds through the whole connect, so the window
// thread gets an answer at once and sees a connect in progress as closed.
bool TcpChanelHelper::IsOpen()
{
    return connected_;
}

void TcpChanelHelper::SetTimeouts(int32_t totalMs, int32_t intervalMs, TInteractContainer*)
{
    {
        TCriticalSectionEx::CAuto guard(Lock);
        if (Socket) {
            // The reply time-out is the operation's total plus TcpTimeout, e.g. 500 ms asked for
            // with TcpTimeout 1000 gives 1500 ms; a negative interval is taken as 0. Without a
            // socket the values are dropped, and the socket a later Open creates does not get
            // them.
            Socket->Timeout = totalMs + Params.TcpTimeout;
            Socket->IntervalTimeout = std::max(intervalMs, 0);
        }
    }
    Sleep(1);
}

int32_t TcpChanelHelper::Exchange(const uint8_t* request, uint8_t* reply, int32_t requestLength,
                                  int32_t replyCapacity, TInteractContainer* container)
{
    int32_t received = 0;
    {
        TCriticalSectionEx::CAuto guard(Lock);
        // With no created socket the exchange returns 0 bytes and raises nothing.
        if (!Socket || !Socket->IsCreated()) {
            Sleep(1);
            return 0;
        }
        // The probe lives only for this exchange: the container is the
        // calling operation's.
        struct TProbeScope {
            TSyncSocket& socket;
            ~TProbeScope() { socket.Cancelled = nullptr; }
        } scope{*Socket};
        // scope clears Cancelled on every way out of this block, exceptions included.
        try {
            const std::string name = ChanelName();
            Socket->ClearError();
            Socket->Cancelled = CancelProbe(container);
            // Discard is called before the request goes out, with Scratch as its buffer, so
            // whatever it takes from the socket is not read as part of this reply.
            Socket->Discard(Scratch, sizeof Scratch);
            LogFrame(request, requestLength, name, true);
            PostIndicator(kIndicatorTransmit);
            // A negative Send result is a failure: a cancel raises kCancelText, a closed peer ends
            // in Lost, which does not return, and anything else lights the failed lamp and raises
            // the socket's error text.
            if (Socket->Send(request, requestLength) < 0) {
                if (Socket->WasCancelled())
                    throw Exception(kCancelText);
                if (Socket->PeerClosed)
                    Lost();
                PostIndicator(kIndicatorFailed);
                throw Exception(Socket->LastErrorText());
            }
            received = Socket->Receive(reply, replyCapacity);
            // No bytes from a peer that closed counts as a lost link; 0 bytes from an open peer
            // only lights the failed lamp and returns 0.
            if (received <= 0 && Socket->PeerClosed)
                Lost();
            PostIndicator(received > 0 ? kIndicatorReceive : kIndicatorFailed);
            LogFrame(reply, std::max(received, 0), name, false);
            if (Socket->WasCancelled())
                throw Exception(kCancelText);
            // The pause may be long; it ends early on a cancel request too.
            for (int32_t left = std::max(Params.TcpPause, 0); left > 0; left -= kCancelPollMs) {
                // Each step sleeps kCancelPollMs or the shorter remainder, then checks the probe;
                // a negative TcpPause gives no pause.
                Sleep(static_cast<uint32_t>(std::min(left, kCancelPollMs)));
                if (Socket->Cancelled && Socket->Cancelled())
                    throw Exception(kCancelText);
            }
        } catch (const EChanelLost&) {
            // EChanelLost passes through unchanged, so callers can still tell a lost link by its
            // type; every other std::exception becomes Exception with the same text.
            throw;
        } catch (const std::exception& error) {
            throw Exception(error.what());
        }
    }
    Sleep(1);
    return received;
}
