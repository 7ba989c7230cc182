/*
 * Drives a serial device through POSIX calls: Open claims it exclusively and sets it raw, 8 data
 * bits, with the chosen speed and parity. Write and the reads wait with poll on a non-blocking
 * descriptor. Read and ReadResponse share ReadOnce, where ComReadWaits sets each wait from the
 * stored timeouts, and ReadAvailable returns the first bytes that come. When a Cancelled probe is
 * set, long waits are cut into 50 ms slices so it is asked often. Errors of an unplugged device
 * become EDeviceGone. RefreshPortList gathers the ports from libserialport and the by-id links.
 */
#include "channels/moxaport.h"

#include "engine/processthread.h"
#include "util/sysutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef ZT_HAVE_LIBSERIALPORT
#include <libserialport.h>
#endif

namespace comprt {

const char* const kDeviceGoneText = "Устройство отключено";

EDeviceGone::EDeviceGone() : Exception(kDeviceGoneText) {}

namespace {

const char* const kNotOpenText = "COM-порт не открыт";
const char* const kNoAnswerText = "Прибор не отвечает";
constexpr int64_t kCancelPollMs = 50;

// The errors of a device that has been unplugged or whose other side closed.
bool DeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Unplugged-device errors become EDeviceGone; any other code becomes EOSError with that code.
[[noreturn]] void ThrowDeviceError(int error)
{
    if (DeviceGone(error))
        throw EDeviceGone();
    throw EOSError(error);
}

int64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The only speeds Open accepts, with their termios constants; SpeedList names them in this order
// in the error text.
const struct {
    int32_t Speed;
    speed_t Constant;
} kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A linear search; on false, result is left untouched.
bool SpeedConstant(int32_t speed, speed_t& result)
{
    for (const auto& entry : kSpeeds) {
        if (entry.Speed == speed) {
            result = entry.Constant;
            return true;
        }
    }
    return false;
}

std::string SpeedList()
{
    std::string text;
    for (const auto& entry : kSpeeds)
        text += (text.empty() ? "" : ", ") + std::to_string(entry.Speed);
    return text;
}

// Why a port could not be opened, said so that the user can act on it.
std::string OpenFailureText(const std::string& path, int error)
{
    std::string reason;
    switch (error) {
    case ENOENT:
    case ENODEV:
    // Lists the ports present so the user can pick one that exists.
    case ENXIO: {
        std::vector<ComPortDescription> ports;
        RefreshPortList(ports);
        std::string names;
        for (const auto& port : ports)
            names += (names.empty() ? "" : ", ") + port.Name;
        reason = "устройства " + path + " нет; " +
                 (names.empty() ? std::string("последовательных портов в системе нет")
                                : "порты в системе: " + names);
        break;
    }
    case EACCES:
    case EPERM: {
        // The group that owns the device: "dialout" on Debian.
        std::string owner = "dialout";
        struct stat info {};
        // If stat or the group lookup fails, the message names "dialout".
        if (::stat(path.c_str(), &info) == 0) {
            if (const struct group* entry = ::getgrgid(info.st_gid))
                owner = entry->gr_name;
        }
        reason = "нет доступа к " + path + "; пользователь должен входить в группу " + owner +
                 ", которой принадлежит порт (sudo usermod -aG " + owner +
                 " имя-пользователя, затем войти в систему заново)";
        break;
    }
    case EBUSY:
    case EWOULDBLOCK:
        reason = "порт " + path + " занят другой программой";
        break;
    case ENOTTY:
        reason = path + " не последовательный порт";
        break;
    default:
        reason = SysErrorMessage(error);
        break;
    }
    return std::string(kNotOpenText) + ": " + reason;
}

} // namespace

ComPort::~ComPort()
{
    Close();
}

// Closes any earlier port first. The speed is checked before the device is touched, so an
// unsupported speed fails without opening anything.
void ComPort::Open(const std::string& name, int32_t speed, uint32_t readTimeoutMs, uint8_t parity)
{
    Close();
    speed_t constant{};
    if (!SpeedConstant(speed, constant))
        throw Exception(Format("Скорость %d бод не поддерживается; допустимые скорости: %s", speed,
                               SpeedList().c_str()));
    const std::string path = PortPath(name);
    // O_NONBLOCK makes open, read and write return at once; all waiting is done with poll.
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Exception(OpenFailureText(path, errno));
    // TIOCEXCL keeps out later openers that are not privileged; the advisory
    // lock, which serial programs honour, also keeps out privileged ones.
    int refused = 0;
    // The refusals reuse OpenFailureText with ENOTTY or EBUSY, so they read like the failures of
    // open itself.
    if (!::isatty(fd))
        refused = ENOTTY;
    else if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        refused = EBUSY;
    if (refused != 0) {
        ::close(fd);
        throw Exception(OpenFailureText(path, refused));
    }
    // Handle is set before the configuration, so the Close in the catch below releases the
    // descriptor and its lock.
    Handle = fd;
    path_ = path;

    try {
        termios state{};
        if (::tcgetattr(fd, &state) != 0)
            throw EOSError(errno);
        ::cfmakeraw(&state);
        // Clears size, stop-bit, parity and flow-control bits so that only what is set below
        // applies: 8 data bits, one stop bit, receiver on, modem status lines ignored.
        state.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
        state.c_cflag |= CS8 | CREAD | CLOCAL;
        state.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
        // Parity 0 is none, 1 odd, 2 even, 3 mark (CMSPAR with PARODD) and 4 space (CMSPAR alone);
        // any other value raises EINVAL and closes the port.
        switch (parity) {
        case 0:
            break;
        case 1:
            state.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            state.c_cflag |= PARENB;
            break;
        case 3:
            state.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 4:
            state.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            throw EOSError(EINVAL);
        }
        if (parity != 0)
            state.c_iflag |= INPCK;
        // With VMIN and VTIME both 0, read returns what is buffered without waiting; time-outs
        // come only from poll.
        state.c_cc[VMIN] = 0;
        state.c_cc[VTIME] = 0;
        if (::cfsetispeed(&state, constant) != 0 || ::cfsetospeed(&state, constant) != 0)
            throw EOSError(errno);
        if (::tcsetattr(fd, TCSANOW, &state) != 0)
            throw EOSError(errno);
        State = state;
        speed_ = speed;
        // DTR and RTS are raised on open; SetModemLine ignores devices without these lines.
        SetModemLine(TIOCM_DTR, true);
        SetModemLine(TIOCM_RTS, true);
        // The other fields keep the defaults of ComTimeouts.
        ComTimeouts timeouts;
        timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
        timeouts_ = timeouts;
    } catch (...) {
        Close();
        throw;
    }
}

void ComPort::Close()
{
    if (Handle < 0)
        return;
    // The exclusive mode outlives this descriptor on a pseudo-terminal whose
    // other side stays open; give it back explicitly.
    ::ioctl(Handle, TIOCNXCL);
    ::close(Handle);
    Handle = -1;
    path_.clear();
    speed_ = 0;
}

void ComPort::CheckOpen() const
{
    if (Handle < 0)
        throw Exception(kNotOpenText);
}

void ComPort::CheckCancelled() const
{
    if (Cancelled && Cancelled())
        throw Exception(kCancelText);
}

// With a cancel probe, a wait of -1 (no limit) or longer than 50 ms becomes 50 ms; callers compare
// the slice with the wait to tell a slice's end from the real time-out. With a wait of 120 ms,
// poll gets 50 and the loop goes round again. Without a probe the wait passes unchanged, capped at
// INT_MAX.
int ComPort::PollSlice(int64_t waitMs) const
{
    if (Cancelled && (waitMs < 0 || waitMs > kCancelPollMs))
        waitMs = kCancelPollMs;
    return static_cast<int>(std::min<int64_t>(waitMs, INT_MAX));
}

void ComPort::Write(const uint8_t* bytes, int32_t count)
{
    CheckOpen();
    // The limit is the constant plus the multiplier per byte: 100 + 2 × 8 bytes = 116 ms. A limit
    // of 0 means no limit, and the timeout stays -1.
    const int64_t limit = static_cast<int64_t>(timeouts_.WriteTotalTimeoutConstant) +
                          static_cast<int64_t>(timeouts_.WriteTotalTimeoutMultiplier) * count;
    const int64_t deadline = NowMs() + limit;
    int32_t written = 0;
    while (written < count) {
        int64_t timeout = -1;
        if (limit > 0) {
            const int64_t remaining = deadline - NowMs();
            if (remaining <= 0)
                break;
            timeout = remaining;
        }
        CheckCancelled();
        pollfd pfd{Handle, POLLOUT, 0};
        const int slice = PollSlice(timeout);
        const int ready = ::poll(&pfd, 1, slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw EOSError(errno);
        }
        if (ready == 0) {
            // Only a slice ran out: check cancellation and wait again.
            if (slice != timeout)
                continue;
            break;
        }
        const ssize_t n = ::write(Handle, bytes + written, static_cast<size_t>(count - written));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            ThrowDeviceError(errno);
        }
        written += static_cast<int32_t>(n);
    }
    // Bytes still unsent when the deadline passes raise EIO.
    if (written < count)
        throw EOSError(EIO);
    // tcdrain waits until the bytes have left the transmitter, so the reply's wait starts after
    // the request is out; devices that report ENOTTY or EINVAL for it are let through.
    if (::tcdrain(Handle) != 0 && errno != ENOTTY && errno != EINVAL)
        ThrowDeviceError(errno);
}

// Each turn asks ComReadWaits how long to wait next, from the time-outs, the capacity, the total
// limit, the bytes so far and the last byte's time; false ends the read. Returns the byte count, 0
// for silence, or -1 with errno set only when a failure comes before any byte; bytes already read
// are returned rather than lost. The callers here hold ReadGuard around it.
int32_t ComPort::ReadOnce(uint8_t* buffer, int32_t capacity, int64_t totalLimitMs)
{
    const int64_t start = NowMs();
    const ComReadWaits waits(timeouts_, capacity, totalLimitMs, start);
    int32_t got = 0;
    // Until a byte comes, the read's start stands in for the last byte's time.
    int64_t lastByte = start;
    while (got < capacity) {
        int64_t wait = -1;
        if (!waits.Next(NowMs(), got, lastByte, wait))
            break;
        CheckCancelled();
        pollfd pfd{Handle, POLLIN, 0};
        const int slice = PollSlice(wait);
        const int ready = ::poll(&pfd, 1, slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return got > 0 ? got : -1;
        }
        if (ready == 0) {
            // Only a whole wait ends the read; a slice asks the probe again.
            if (slice != wait)
                continue;
            break;
        }
        if (pfd.revents & POLLIN) {
            const ssize_t n = ::read(Handle, buffer + got, static_cast<size_t>(capacity - got));
            if (n > 0) {
                got += static_cast<int32_t>(n);
                lastByte = NowMs();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // A readable descriptor that reads 0 bytes means the other side closed; EIO makes
            // DeviceGone take it as unplugged.
            if (n == 0)
                errno = EIO;
            return got > 0 ? got : -1;
        }
        // Hang-up or error without data: the line is gone.
        errno = EIO;
        return got > 0 ? got : -1;
    }
    return got;
}

// One ReadOnce with no extra total limit: a failure raises the device's error, and silence raises
// "Прибор не отвечает".
void ComPort::Read(uint8_t* buffer, int32_t capacity, int32_t& received)
{
    CheckOpen();
    Lock guard(ReadGuard);
    received = 0;
    const int32_t n = ReadOnce(buffer, capacity, -1);
    if (n < 0)
        ThrowDeviceError(errno);
    if (n == 0)
        throw Exception(kNoAnswerText);
    received = n;
}

// Repeats ReadOnce until bytes come or the total time-out passes. A failure of a device that is
// not gone is retried after 5 ms while time remains. With a total of 0 the first empty read ends
// the wait.
void ComPort::ReadResponse(uint8_t* buffer, int32_t capacity, int32_t& received)
{
    CheckOpen();
    received = 0;
    const int64_t total = timeouts_.ReadTotalTimeoutConstant;
    const int64_t start = NowMs();
    for (;;) {
        int32_t n;
        int error = 0;
        {
            Lock guard(ReadGuard);
            // Each read gets what is left of the total, so the whole wait
            // never exceeds it.
            const int64_t left = total > 0 ? std::max<int64_t>(1, total - (NowMs() - start)) : -1;
            n = ReadOnce(buffer, capacity, left);
            if (n < 0)
                error = errno;
        }
        if (n > 0) {
            received = n;
            return;
        }
        // Decided after the read, so a read that ran to the end of the total counts as expired.
        const bool expired = NowMs() - start > total || total == 0;
        if (n == 0 && expired)
            throw Exception(kNoAnswerText);
        if (n < 0) {
            if (expired || DeviceGone(error))
                ThrowDeviceError(error);
            // A failing device answers at once; do not spin on it.
            Sleep(5);
        }
    }
}

// Waits up to waitMs (a negative wait counts as 0) and returns the first chunk poll reports, up to
// capacity, without waiting for more; 0 when nothing came. Unlike ReadOnce, any failure raises at
// once.
int32_t ComPort::ReadAvailable(uint8_t* buffer, int32_t capacity, int64_t waitMs)
{
    CheckOpen();
    Lock guard(ReadGuard);
    const int64_t deadline = NowMs() + std::max<int64_t>(waitMs, 0);
    for (;;) {
        CheckCancelled();
        const int64_t left = std::max<int64_t>(0, deadline - NowMs());
        pollfd pfd{Handle, POLLIN, 0};
        const int slice = PollSlice(left);
        const int ready = ::poll(&pfd, 1, slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ThrowDeviceError(errno);
        }
        if (ready == 0) {
            if (slice != left)
                continue;
            return 0;
        }
        if (pfd.revents & POLLIN) {
            const ssize_t n = ::read(Handle, buffer, static_cast<size_t>(capacity));
            if (n > 0)
                return static_cast<int32_t>(n);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            ThrowDeviceError(n == 0 ? EIO : errno);
        }
        // Hang-up or error without data: the line is gone.
        ThrowDeviceError(EIO);
    }
}

void ComPort::SetModemLine(int line, bool on)
{
    int bits = line;
    // TIOCMBIS sets the given bits and TIOCMBIC clears them.
    if (::ioctl(Handle, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        // A device without modem-control lines, such as a pseudo-terminal.
        if (errno == ENOTTY || errno == EINVAL)
            return;
        throw EOSError(errno);
    }
}

void ComPort::SetDtr(bool on)
{
    CheckOpen();
    SetModemLine(TIOCM_DTR, on);
}

void ComPort::SetRts(bool on)
{
    CheckOpen();
    SetModemLine(TIOCM_RTS, on);
}

void ComPort::PurgeReceive()
{
    CheckOpen();
    // TCIFLUSH drops bytes received but not yet read, such as a late reply.
    if (::tcflush(Handle, TCIFLUSH) != 0)
        throw EOSError(errno);
}

ComTimeouts ComPort::GetTimeouts() const
{
    CheckOpen();
    return timeouts_;
}

void ComPort::SetTimeouts(const ComTimeouts& timeouts)
{
    CheckOpen();
    timeouts_ = timeouts;
}

// "ttyUSB0" becomes "/dev/ttyUSB0"; a name containing a slash is used as it is.
std::string PortPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    return "/dev/" + name;
}

const char* const kStablePortFolder = "/dev/serial/by-id";

// A path that is itself a symbolic link is returned unchanged. Otherwise the device it resolves to
// is looked up among the links in folder. The result is empty when the path cannot be resolved or
// no link points to the device.
std::string StablePortName(const std::string& path, const std::string& folder)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return path;
    char target[PATH_MAX];
    if (!::realpath(path.c_str(), target))
        return {};
    const std::string device = target;
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string link = folder + "/" + name;
            char resolved[PATH_MAX];
            // The first in name order, so that the choice does not depend on
            // the order of the folder.
            if (::realpath(link.c_str(), resolved) && device == resolved && (found.empty() || link < found))
                found = link;
        }
        ::closedir(dir);
    }
    return found;
}

namespace {

// The first entry for a name is kept, so the ports found by libserialport stay ahead of the by-id
// links.
void AppendUnique(std::vector<ComPortDescription>& list, const std::string& name,
                  const std::string& description)
{
    for (const auto& entry : list) {
        if (entry.Name == name)
            return;
    }
    list.push_back({name, description});
}

// "/dev/ttyUSB0" gives "ttyUSB0"; "/dev/serial/by-id/x" has a further slash and stays whole.
std::string ShortName(const std::string& path)
{
    const std::string prefix = "/dev/";
    if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos)
        return path.substr(prefix.size());
    return path;
}

} // namespace

// The list is cleared, then filled from libserialport when built with it, and USB ports are
// described by product then maker, or else by the library's description. The by-id links are added
// after them, and the whole list is sorted by SortPortList.
void RefreshPortList(std::vector<ComPortDescription>& list)
{
    list.clear();
#ifdef ZT_HAVE_LIBSERIALPORT
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) == SP_OK && ports) {
        for (int i = 0; ports[i]; ++i) {
            const char* name = sp_get_port_name(ports[i]);
            if (!name)
                continue;
            std::string description;
            if (sp_get_port_transport(ports[i]) == SP_TRANSPORT_USB) {
                const char* product = sp_get_port_usb_product(ports[i]);
                const char* maker = sp_get_port_usb_manufacturer(ports[i]);
                if (product && *product)
                    description = product;
                if (maker && *maker)
                    description += description.empty() ? std::string(maker) : ", " + std::string(maker);
            }
            if (description.empty()) {
                const char* text = sp_get_port_description(ports[i]);
                if (text)
                    description = text;
            }
            AppendUnique(list, ShortName(name), description);
        }
        sp_free_port_list(ports);
    }
#endif
    // The by-id names stay the same when an adapter is plugged in again.
    const std::string byId = "/dev/serial/by-id";
    if (DIR* dir = ::opendir(byId.c_str())) {
        std::vector<ComPortDescription> stable;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = byId + "/" + name;
            std::string description;
            char target[PATH_MAX];
            // A link is described by the short name of its device, led by that device's
            // description when the library gave one: "USB Serial, ttyUSB0".
            if (char* resolved = ::realpath(path.c_str(), target)) {
                const std::string shortName = ShortName(resolved);
                description = shortName;
                for (const auto& port : list) {
                    if (port.Name == shortName && !port.Description.empty())
                        description = port.Description + ", " + shortName;
                }
            }
            // A link that cannot be resolved is still listed, with an empty description.
            stable.push_back({path, description});
        }
        ::closedir(dir);
        for (const auto& entry : stable)
            AppendUnique(list, entry.Name, entry.Description);
    }
    SortPortList(list);
}

} // namespace comprt
