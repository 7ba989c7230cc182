// The simulated meter's line on Windows: a TCP listener over Winsock, read
// with WSAPoll in short slices so that a stop is seen within 50 ms. A
// pseudo-terminal does not exist on Windows, and a serial device is served
// by the Linux simulator only (tests reach it through a Wine COM port).
#include "sim/metersim.h"

#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <algorithm>
#include <mutex>

namespace zt_sim {

namespace {

// The longest single wait in the accept and read loops; stop_ is rechecked after each slice, so
// Stop's join waits at most about one slice beyond whatever step Serve is in.
constexpr int kStopSliceMs = 50;

// Goes through unsigned so that a SOCKET kept in an int by StartTcp or AcceptLoop is zero-extended
// back, not sign-extended.
SOCKET Native(int fd)
{
    return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

// Reads WSAGetLastError, so it must run right after the failing call and before any other Winsock
// call, such as closesocket.
Exception SocketError(const std::string& context)
{
    return Exception(context + ": " + Win32ErrorText(static_cast<unsigned long>(WSAGetLastError())));
}

} // namespace

// stop_ is cleared before the thread starts, so the flag left by an earlier Stop does not end the
// new loop at once.
void MeterSimulator::Launch(std::function<void()> body)
{
    stop_ = false;
    thread_ = std::thread([body = std::move(body)] {
        ReduceTimerSlack();
        body();
    });
}

void MeterSimulator::StartTcp(uint16_t port, const std::string& host)
{
    if (Running())
        throw Exception("The simulator is already running");
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the listening socket out of child processes.
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throw SocketError("socket");
    // Exclusive: a second simulator on the same port fails, as on Linux.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Only a dotted IPv4 text gives 1: a name such as "localhost" or an IPv6 address is refused.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        closesocket(s);
        throw Exception("Not an IPv4 address: " + host);
    }
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
        const Exception error = SocketError(Format("%s:%u", host.c_str(), unsigned(port)));
        closesocket(s);
        throw error;
    }
    // With port 0 the system picks a free port; reading it back here is what Port then reports.
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listenFd_ = static_cast<int>(s);
    Launch([this] { AcceptLoop(); });
}

void MeterSimulator::StartPty(const std::string&)
{
    throw Exception("Pseudo-terminals do not exist on Windows: use TCP");
}

void MeterSimulator::StartSerial(const std::string& device, int)
{
    throw Exception("Serving a serial device is not supported on Windows: " + device);
}

// stop_ is set under mutex_ and wake_ is notified so that a wait on wake_ sees it; the sockets are
// closed only after the join, so the loop thread never uses a closed handle.
void MeterSimulator::Stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (int* fd : {&listenFd_, &streamFd_})
        if (*fd >= 0) {
            closesocket(Native(*fd));
            *fd = -1;
        }
    modemConnected_ = false;
}

// One client at a time: a poll timeout or a failed accept just loops back to recheck stop_, and
// further clients wait in the backlog of 4 until Serve returns.
void MeterSimulator::AcceptLoop()
{
    while (!stop_) {
        WSAPOLLFD pfd{};
        pfd.fd = Native(listenFd_);
        pfd.events = POLLIN;
        if (WSAPoll(&pfd, 1, kStopSliceMs) <= 0)
            continue;
        const SOCKET s = accept(Native(listenFd_), nullptr, nullptr);
        if (s == INVALID_SOCKET)
            continue;
        BOOL one = TRUE;
        // TCP_NODELAY sends each reply at once instead of holding small writes back; each new
        // client starts with the modem state cleared.
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        ++connections_;
        modemConnected_ = false;
        Serve(static_cast<int>(s), true);
        closesocket(s);
    }
}

// Sends in pieces of at most 1 MiB so that the count fits send's int, e.g. 3 MiB takes at least
// three sends; on WSAEWOULDBLOCK it waits up to 100 ms for room and tries again, and a stop ends
// it with false since done < length.
bool MeterSimulator::WriteAll(int fd, bool, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length && !stop_) {
        const int n = send(Native(fd), reinterpret_cast<const char*>(data + done),
                           static_cast<int>(std::min<size_t>(length - done, 1 << 20)), 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD pfd{};
            pfd.fd = Native(fd);
            pfd.events = POLLOUT;
            WSAPoll(&pfd, 1, 100);
            continue;
        }
        return false;
    }
    return done == length;
}

// Gives the byte count, kLineEnded on stop, poll error, peer close (recv 0) or recv error, and
// kLineRetry on would-block; with timeoutMs 200 and no data it waits 50 ms and gives kLineRetry,
// with timeoutMs 30 it waits 30 ms and gives 0.
long MeterSimulator::ReadLine(int fd, bool, uint8_t* chunk, size_t size, int timeoutMs)
{
    if (stop_)
        return kLineEnded;
    WSAPOLLFD pfd{};
    pfd.fd = Native(fd);
    pfd.events = POLLIN;
    const int ready = WSAPoll(&pfd, 1, std::min(timeoutMs, kStopSliceMs));
    if (ready == SOCKET_ERROR || stop_)
        return kLineEnded;
    if (ready == 0)
        return timeoutMs > kStopSliceMs ? kLineRetry : 0;
    const int n = recv(Native(fd), reinterpret_cast<char*>(chunk), static_cast<int>(size), 0);
    if (n > 0)
        return n;
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
        return kLineRetry;
    return kLineEnded;
}

bool MeterSimulator::LineAt(int, int)
{
    // Windows has no pseudo-terminals: the simulator serves no serial line
    // whose speed it could compare.
    return true;
}

} // namespace zt_sim
