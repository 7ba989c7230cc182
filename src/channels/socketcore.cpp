/*
 * POSIX side of TSyncSocket: Create makes a non-blocking IPv4 TCP socket, Connect resolves a name
 * when needed and waits for the pending connection, Send and Receive loop around Wait and the
 * kernel calls, Discard drains unread input, and Close releases the descriptor. Wait is where
 * every time-out and cancel is handled: with a Cancelled probe set, it polls in slices of at most
 * kCancelPollMs, so a cancel is seen within that time. Failures land in LastError and
 * LastErrorMessage through SetError or SetErrno, the latter also marking PeerClosed for errors
 * that mean the connection is gone. ClassifySocketError maps errno values and kSocketErrorTimedOut
 * to the kinds shown to the user.
 */
#include "channels/socketcore.h"

#include "util/sysutil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The resolver's failure in the user's language.
std::string ResolverMessage(int code)
{
    // EAI_NODATA exists only on some systems; both codes mean the name has no address.
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return "имя узла не найдено";
    case EAI_AGAIN:
        return "сервер имён временно недоступен";
    case EAI_FAIL:
        return "ошибка сервера имён";
    // The resolver's real cause is left in errno.
    case EAI_SYSTEM:
        return SysErrorMessage(errno);
    default:
        return Format("имя узла не разрешено (%s)", ::gai_strerror(code));
    }
}

} // namespace

SocketFailure ClassifySocketError(int32_t code)
{
    switch (code) {
    case ECONNREFUSED:
        return SocketFailure::Refused;
    // Connect reports its own time-out with kSocketErrorTimedOut, so it classifies like ETIMEDOUT.
    case kSocketErrorTimedOut:
    case ETIMEDOUT:
        return SocketFailure::TimedOut;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return SocketFailure::HostUnreachable;
    case ENETUNREACH:
    case ENETDOWN:
        return SocketFailure::NetworkUnreachable;
    default:
        return SocketFailure::Other;
    }
}

void TSyncSocket::SetErrno(int errorCode)
{
    SetError(errorCode, SysErrorMessage(errorCode));
    // Only these codes mean a broken connection; any other error leaves PeerClosed as it was.
    if (errorCode == EPIPE || errorCode == ECONNRESET || errorCode == ECONNABORTED || errorCode == ENOTCONN)
        PeerClosed = true;
}

int TSyncSocket::Wait(short events, int32_t timeoutMs)
{
    pollfd pfd{Socket, events, 0};
    // A negative time-out is clamped to 0, giving a single poll that does not wait.
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        if (Cancelled && Cancelled()) {
            SetError(kSocketErrorCancelled, "cancelled");
            return -1;
        }
        const uint64_t now = GetTickCount64();
        // The time left is recomputed on each pass, so EINTR retries and slicing never stretch the
        // deadline.
        const int32_t left = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
        // With a probe, Timeout 1000 becomes up to 20 polls of 50 ms, the probe asked before each.
        const int32_t slice = Cancelled ? std::min(left, kCancelPollMs) : left;
        const int ready = ::poll(&pfd, 1, slice);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            SetErrno(errno);
            return -1;
        }
        // Ready includes error or hang-up events; revents are not inspected, so the caller's next
        // call meets the failure.
        if (ready > 0)
            return 1;
        // A slice that covered all the time left means a true time-out; otherwise loop and ask the
        // probe again.
        if (slice >= left)
            return 0;
    }
}

bool TSyncSocket::Create()
{
    // Closes any earlier descriptor so a second Create does not leak it.
    Close();
    // Non-blocking makes connect return EINPROGRESS and send or recv return EAGAIN, leaving all
    // waiting to Wait; CLOEXEC keeps the descriptor out of child processes.
    Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (Socket < 0) {
        SetErrno(errno);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system pick the local port.
    local.sin_port = 0;
    if (::bind(Socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        SetErrno(errno);
        Close();
        return false;
    }
    return true;
}

bool TSyncSocket::Connect(const std::string& host, int32_t port)
{
    if (Socket < 0) {
        SetErrno(EBADF);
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
    // Only a dotted IPv4 address passes; anything else goes to the resolver, and an empty host is
    // reported as a name not found without asking it.
    if (::inet_pton(AF_INET, host.c_str(), &remote.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            SetError(kSocketErrorInvalidArgument, ResolverMessage(rc != 0 ? rc : EAI_NONAME));
            if (found)
                ::freeaddrinfo(found);
            return false;
        }
        // AF_INET in the hints makes the first result a sockaddr_in.
        remote.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    if (::connect(Socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0)
        return true;
    if (errno != EINPROGRESS) {
        SetErrno(errno);
        return false;
    }
    // Writable means the connect ended either way; SO_ERROR tells which.
    const int ready = Wait(POLLOUT, Timeout);
    // Cancel or poll failure: Wait has already set the error.
    if (ready < 0)
        return false;
    if (ready == 0) {
        SetError(kSocketErrorTimedOut, SysErrorMessage(ETIMEDOUT));
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // If SO_ERROR cannot be read, that failure is reported instead.
    if (::getsockopt(Socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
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
        // Each chunk gets a full Timeout, so a long send may take longer than Timeout in all.
        const int ready = Wait(POLLOUT, Timeout);
        if (ready < 0)
            return -1;
        if (ready == 0) {
            SetError(ETIMEDOUT, SysErrorMessage(ETIMEDOUT));
            return -1;
        }
        // MSG_NOSIGNAL: a closed peer gives EPIPE, which marks PeerClosed, instead of SIGPIPE.
        const ssize_t n = ::send(Socket, bytes + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            SetErrno(errno);
            return -1;
        }
        sent += static_cast<int32_t>(n);
    }
    return sent;
}

int32_t TSyncSocket::Receive(uint8_t* buffer, int32_t capacity)
{
    int32_t received = 0;
    // The first byte waits the full Timeout, later ones IntervalTimeout capped by the time left:
    // with Timeout 1000 and interval 50, a byte at 980 ms leaves a 20 ms wait.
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
        const ssize_t n = ::recv(Socket, buffer + received, static_cast<size_t>(capacity - received), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            SetErrno(errno);
            break;
        }
        if (n == 0) {
            PeerClosed = true;
            break;
        }
        received += static_cast<int32_t>(n);
        if (IntervalTimeout <= 0)
            break;
    }
    // Bytes received are returned even when a later wait or recv failed; that error stays in
    // LastError.
    return received > 0 ? received : -1;
}

void TSyncSocket::Discard(uint8_t* scratch, int32_t size)
{
    const uint64_t deadline = GetTickCount64() + kDiscardMaxMs;
    int32_t dropped = 0;
    while (dropped < kDiscardMaxBytes && GetTickCount64() < deadline) {
        int waiting = 0;
        // Nothing queued, an ioctl failure or no socket ends the discard.
        if (Socket < 0 || ::ioctl(Socket, FIONREAD, &waiting) != 0 || waiting <= 0)
            return;
        // Bounded by the bytes queued, the scratch size and the remaining allowance.
        const int32_t chunk = std::min({waiting, size, kDiscardMaxBytes - dropped});
        const ssize_t n = ::recv(Socket, scratch, static_cast<size_t>(chunk), MSG_DONTWAIT);
        if (n <= 0)
            return;
        dropped += static_cast<int32_t>(n);
    }
}

void TSyncSocket::Close()
{
    // Socket is set to -1 afterwards, so a repeated Close does nothing.
    if (Socket >= 0) {
        ::close(Socket);
        Socket = -1;
    }
}
