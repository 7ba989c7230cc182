// TSyncSocket over Winsock: the same non-blocking socket and the same waits
// as the POSIX file, with WSAPoll for poll(). Winsock is started once per
// process, on the first socket made. A SOCKET fits the int member: Windows
// handles are 32-bit values even in 64-bit processes.
#include "channels/socketcore.h"

#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <algorithm>
#include <mutex>

namespace {

bool StartWinsock(int& error)
{
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data{};
        result = WSAStartup(MAKEWORD(2, 2), &data);
    });
    error = result;
    return result == 0;
}

SOCKET Native(int socket)
{
    return static_cast<SOCKET>(static_cast<unsigned>(socket));
}

// A pending connect, waited for with select(): a refused connection shows
// in the exception set, which WSAPoll of some Windows versions never
// reports. 1 connected or failed (SO_ERROR tells), 0 timed out, -1 the
// probe said to stop.
int WaitConnected(SOCKET s, int32_t timeoutMs, const std::function<bool()>& cancelled)
{
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        if (cancelled && cancelled())
            return -1;
        const uint64_t now = GetTickCount64();
        const int32_t left = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
        const int32_t slice = cancelled ? std::min(left, kCancelPollMs) : left;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval tv{slice / 1000, (slice % 1000) * 1000};
        const int ready = ::select(0, nullptr, &writable, &failed, &tv);
        if (ready != 0)
            return 1;
        if (slice >= left)
            return 0;
    }
}

} // namespace

SocketFailure ClassifySocketError(int32_t code)
{
    switch (code) {
    case WSAECONNREFUSED:
        return SocketFailure::Refused;
    case WSAETIMEDOUT:
        return SocketFailure::TimedOut;
    case WSAEHOSTUNREACH:
    case WSAEHOSTDOWN:
        return SocketFailure::HostUnreachable;
    case WSAENETUNREACH:
    case WSAENETDOWN:
        return SocketFailure::NetworkUnreachable;
    default:
        return SocketFailure::Other;
    }
}

// Winsock codes (WSAE...) carry the numbers the logs show; their text is
// the system's.
void TSyncSocket::SetErrno(int errorCode)
{
    SetError(errorCode, Win32ErrorText(static_cast<unsigned long>(errorCode)));
    if (errorCode == WSAECONNRESET || errorCode == WSAECONNABORTED || errorCode == WSAENOTCONN ||
        errorCode == WSAESHUTDOWN)
        PeerClosed = true;
}

int TSyncSocket::Wait(short events, int32_t timeoutMs)
{
    WSAPOLLFD pfd{};
    pfd.fd = Native(Socket);
    pfd.events = events;
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        if (Cancelled && Cancelled()) {
            SetError(kSocketErrorCancelled, "cancelled");
            return -1;
        }
        const uint64_t now = GetTickCount64();
        const int32_t left = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
        const int32_t slice = Cancelled ? std::min(left, kCancelPollMs) : left;
        pfd.revents = 0;
        const int ready = WSAPoll(&pfd, 1, slice);
        if (ready == SOCKET_ERROR) {
            SetErrno(WSAGetLastError());
            return -1;
        }
        if (ready > 0) {
            // A refused connect shows as an error, not as writable; the
            // caller reads SO_ERROR as after a POSIX poll.
            return 1;
        }
        if (slice >= left)
            return 0;
    }
}

bool TSyncSocket::Create()
{
    Close();
    int error = 0;
    if (!StartWinsock(error)) {
        SetErrno(error);
        return false;
    }
    const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        SetErrno(WSAGetLastError());
        return false;
    }
    Socket = static_cast<int>(s);
    u_long nonBlocking = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        SetErrno(WSAGetLastError());
        Close();
        return false;
    }
    return true;
}

bool TSyncSocket::Connect(const std::string& host, int32_t port)
{
    if (Socket < 0) {
        SetErrno(WSAENOTSOCK);
        return false;
    }
    // A port typed beyond 16 bits would otherwise wrap to another service.
    if (port < 1 || port > 65535) {
        SetError(kSocketErrorInvalidArgument, Format("недопустимый номер порта %d", port).c_str());
        return false;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &remote.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            SetError(kSocketErrorInvalidArgument,
                     Win32ErrorText(static_cast<unsigned long>(rc != 0 ? rc : EAI_NONAME)));
            if (found)
                ::freeaddrinfo(found);
            return false;
        }
        remote.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    const SOCKET s = Native(Socket);
    if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
        return true;
    const int started = WSAGetLastError();
    if (started != WSAEWOULDBLOCK) {
        SetErrno(started);
        return false;
    }
    const int ready = WaitConnected(s, Timeout, Cancelled);
    if (ready < 0) {
        SetError(kSocketErrorCancelled, "cancelled");
        return false;
    }
    if (ready == 0) {
        SetError(kSocketErrorTimedOut, Win32ErrorText(WSAETIMEDOUT));
        return false;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = WSAGetLastError();
    if (error != 0) {
        SetErrno(error);
        return false;
    }
    return true;
}

int32_t TSyncSocket::Send(const uint8_t* bytes, int32_t count)
{
    int32_t sent = 0;
    while (sent < count) {
        const int ready = Wait(POLLOUT, Timeout);
        if (ready < 0)
            return -1;
        if (ready == 0) {
            SetError(WSAETIMEDOUT, Win32ErrorText(WSAETIMEDOUT));
            return -1;
        }
        const int n = ::send(Native(Socket), reinterpret_cast<const char*>(bytes + sent), count - sent, 0);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAEINTR)
                continue;
            SetErrno(error);
            return -1;
        }
        sent += n;
    }
    return sent;
}

int32_t TSyncSocket::Receive(uint8_t* buffer, int32_t capacity)
{
    int32_t received = 0;
    int32_t wait = Timeout;
    // Timeout bounds the whole receive, as the total read time-out does on a
    // serial line: a peer that trickles bytes cannot stretch it.
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(Timeout, 0));
    while (received < capacity) {
        if (received > 0) {
            const uint64_t now = GetTickCount64();
            if (now >= deadline)
                break;
            wait = static_cast<int32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(IntervalTimeout), deadline - now));
        }
        // A time-out or a failed wait ends the receive; so does a peer that
        // closed the connection.
        if (Wait(POLLIN, wait) <= 0)
            break;
        const int n = ::recv(Native(Socket), reinterpret_cast<char*>(buffer + received), capacity - received, 0);
        if (n == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAEINTR)
                continue;
            SetErrno(error);
            break;
        }
        if (n == 0) {
            PeerClosed = true;
            break;
        }
        received += n;
        if (IntervalTimeout <= 0)
            break;
    }
    return received > 0 ? received : -1;
}

void TSyncSocket::Discard(uint8_t* scratch, int32_t size)
{
    const uint64_t deadline = GetTickCount64() + kDiscardMaxMs;
    int32_t dropped = 0;
    while (dropped < kDiscardMaxBytes && GetTickCount64() < deadline) {
        u_long waiting = 0;
        if (Socket < 0 || ioctlsocket(Native(Socket), FIONREAD, &waiting) != 0 || waiting == 0)
            return;
        const int32_t chunk =
            std::min({static_cast<int32_t>(std::min<u_long>(waiting, INT32_MAX)), size, kDiscardMaxBytes - dropped});
        // The socket is non-blocking: this takes only what is there.
        const int n = ::recv(Native(Socket), reinterpret_cast<char*>(scratch), chunk, 0);
        if (n <= 0)
            return;
        dropped += n;
    }
}

void TSyncSocket::Close()
{
    if (Socket >= 0) {
        ::closesocket(Native(Socket));
        Socket = -1;
    }
}
