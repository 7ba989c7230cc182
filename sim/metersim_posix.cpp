// The simulated meter's lines on POSIX systems: a TCP listener, a
// pseudo-terminal or a serial device, read with poll() and woken for a stop
// through a pipe.
#include "sim/metersim.h"

#include "util/sysutil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace zt_sim {

namespace {

// Maps the speeds the simulator accepts to termios constants; any other speed raises Exception,
// which LineAt turns into a mismatch.
speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        throw Exception(Format("Unsupported speed %d", baud));
    }
}

// Raw mode with one stop bit, no parity, no hardware flow control and the modem lines ignored.
// VMIN and VTIME of 0 make read return at once with whatever has arrived.
void MakeRaw(int fd, speed_t speed)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw EOSError(errno, "tcgetattr");
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        throw EOSError(errno, "tcsetattr");
}

} // namespace

void MeterSimulator::Launch(std::function<void()> body)
{
    // The pipe lets Stop wake a poll() in the serving thread; it is made anew for each run and
    // closed by Stop.
    if (pipe(wakePipe_) != 0)
        throw EOSError(errno, "pipe");
    // Reset so that a simulator stopped earlier can be started again.
    stop_ = false;
    // The wire-speed pacing must end each wait when it is due, whatever
    // slack the program that runs the simulator left to its threads.
    thread_ = std::thread([body = std::move(body)] {
        ReduceTimerSlack();
        body();
    });
}

void MeterSimulator::StartTcp(uint16_t port, const std::string& host)
{
    if (Running())
        throw Exception("The simulator is already running");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EOSError(errno, "socket");
    int one = 1;
    // Lets the port be bound again at once after a previous run while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        close(fd);
        throw Exception("Not an IPv4 address: " + host);
    }
    // A backlog of 4 holds further clients while the single served connection is active.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        int e = errno;
        close(fd);
        throw EOSError(e, Format("%s:%u", host.c_str(), unsigned(port)));
    }
    socklen_t len = sizeof addr;
    // With port 0 the system chose a free port; the real one is read back for Port().
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    Launch([this] { AcceptLoop(); });
}

void MeterSimulator::StartPty(const std::string& link)
{
    if (Running())
        throw Exception("The simulator is already running");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw EOSError(errno, "posix_openpt");
    char name[128];
    // ptsname_r gives the slave device path that clients open.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        int e = errno;
        close(master);
        throw EOSError(e, "pty");
    }
    // Our own slave descriptor keeps the pair alive between the clients and
    // carries the raw line settings that a client finds when it opens it.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        int e = errno;
        close(master);
        throw EOSError(e, name);
    }
    try {
        // The slave starts raw at 19200 bit/s; LineAt later compares against whatever speed the
        // client sets.
        MakeRaw(slave, B19200);
    } catch (...) {
        close(slave);
        close(master);
        throw;
    }
    if (!link.empty()) {
        // Made beside the link and renamed over it, so that a client never
        // finds the name missing or half made.
        const std::string temporary = link + ".new-" + std::to_string(getpid());
        // A leftover temporary from an earlier run with the same process id would make symlink
        // fail.
        unlink(temporary.c_str());
        if (symlink(name, temporary.c_str()) != 0 || rename(temporary.c_str(), link.c_str()) != 0) {
            int e = errno;
            unlink(temporary.c_str());
            close(slave);
            close(master);
            throw EOSError(e, link);
        }
        ptyLink_ = link;
    }
    ptySlaveFd_ = slave;
    streamFd_ = master;
    ptyPath_ = name;
    Launch([this] { Serve(streamFd_, false); });
}

void MeterSimulator::StartSerial(const std::string& device, int baud)
{
    if (Running())
        throw Exception("The simulator is already running");
    speed_t speed = BaudConstant(baud);
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw EOSError(errno, device);
    try {
        MakeRaw(fd, speed);
    } catch (...) {
        close(fd);
        throw;
    }
    streamFd_ = fd;
    Launch([this] { Serve(streamFd_, false); });
}

void MeterSimulator::Stop()
{
    if (!thread_.joinable())
        return;
    {
        // Setting stop_ under the mutex means a thread in WaitUntil cannot check the flag and then
        // miss the notify.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    char c = 1;
    // The byte wakes a poll() in ReadLine or AcceptLoop at once.
    if (write(wakePipe_[1], &c, 1) < 0) {
        // the thread also sees stop_ at its next poll time-out
    }
    thread_.join();
    if (!ptyLink_.empty()) {
        // The name goes with the device, unless it names another by now.
        char target[256];
        const ssize_t n = readlink(ptyLink_.c_str(), target, sizeof target - 1);
        // Removed only while it still points at this run's pty.
        if (n > 0 && std::string(target, size_t(n)) == ptyPath_)
            unlink(ptyLink_.c_str());
        ptyLink_.clear();
    }
    // Each descriptor is reset to -1 so that a later start and a second Stop find nothing left to
    // close.
    for (int* fd : {&listenFd_, &streamFd_, &ptySlaveFd_, &wakePipe_[0], &wakePipe_[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    modemConnected_ = false;
}

void MeterSimulator::AcceptLoop()
{
    while (!stop_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The 500 ms timeout rechecks stop_ even if the wake byte is missed; errors and timeouts
        // simply loop.
        if (poll(fds, 2, 500) <= 0)
            continue;
        if (fds[1].revents)
            break;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        // Disables Nagle's algorithm so that each reply piece is sent as soon as it is written,
        // keeping the pacing.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++connections_;
        // Each connection starts with the modem in command mode.
        modemConnected_ = false;
        // Connections are served one at a time on this thread; the next is accepted only when
        // Serve returns.
        Serve(fd, true);
        close(fd);
    }
}

bool MeterSimulator::WriteAll(int fd, bool socket, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length && !stop_) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        ssize_t n = socket ? send(fd, data + done, length - done, MSG_NOSIGNAL)
                           : write(fd, data + done, length - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // A full or interrupted write waits up to 100 ms for room and tries again, until stop_ is
        // set.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    // False when stop_ ended the loop before all bytes went out.
    return done == length;
}

long MeterSimulator::ReadLine(int fd, bool socket, uint8_t* chunk, size_t size, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR)
        return kLineEnded;
    // A byte on the wake pipe means Stop was called.
    if (fds[1].revents)
        return kLineEnded;
    // A timeout or an interruption counts as no bytes; POLLHUP and POLLERR go on to the read so
    // that its result is seen.
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return 0;
    ssize_t n = read(fd, chunk, size);
    // End of stream on a socket means the peer closed.
    if (n == 0 && socket)
        return kLineEnded;
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return kLineRetry;
        if (socket)
            return kLineEnded;
        WaitMs(20); // a pseudo-terminal without a client
        return kLineRetry;
    }
    // A line that reports readable but yields nothing is polled again after 20 ms rather than in a
    // tight loop.
    if (n == 0) {
        WaitMs(20);
        return kLineRetry;
    }
    return long(n);
}

bool MeterSimulator::LineAt(int fd, int baud)
{
    // The master side of a pseudo-terminal reports the termios of its slave
    // side, which the client set.
    termios tio{};
    // If the settings cannot be read, the request is treated as heard.
    if (tcgetattr(fd, &tio) != 0)
        return true;
    try {
        return cfgetospeed(&tio) == BaudConstant(baud);
    } catch (const Exception&) {
        // A speed outside BaudConstant's list can never match.
        return false;
    }
}

} // namespace zt_sim
