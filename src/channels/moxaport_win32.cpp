// comprt::ComPort on Windows: the port opened exclusively with CreateFileW
// for overlapped I/O, its line set with SetCommState, and each wait given
// to the driver as a read time-out of at most kCancelPollMs, so the
// Cancelled probe is asked as often as on POSIX systems. The total and
// interval time-outs are kept by the same loop as there. The port list is
// the SERIALCOMM key of the registry, with the friendly names of the Ports
// device class (a USB adapter's product name) where Windows has them.
#include "channels/moxaport.h"

#include "engine/processthread.h"
#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace comprt {

const char* const kDeviceGoneText = "Устройство отключено";

EDeviceGone::EDeviceGone() : Exception(kDeviceGoneText) {}

namespace {

const char* const kNotOpenText = "COM-порт не открыт";
const char* const kNoAnswerText = "Прибор не отвечает";
constexpr int64_t kCancelPollMs = 50;

// The speeds a port is opened with: the same list as on POSIX systems,
// where the line's speed must be one of the kernel's constants.
constexpr int32_t kSpeeds[] = {50,     75,     110,    134,     150,     200,     300,     600,
                               1200,   1800,   2400,   4800,    9600,    19200,   38400,   57600,
                               115200, 230400, 460800, 500000,  576000,  921600,  1000000, 1152000,
                               1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

std::string SpeedList()
{
    std::string text;
    for (const int32_t speed : kSpeeds)
        text += (text.empty() ? "" : ", ") + std::to_string(speed);
    return text;
}

// The errors of a port whose device has gone (a USB adapter unplugged).
bool DeviceGone(DWORD error)
{
    return error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_DEVICE_REMOVED || error == ERROR_ACCESS_DENIED || error == ERROR_DEV_NOT_EXIST;
}

[[noreturn]] void ThrowDeviceError(DWORD error)
{
    if (DeviceGone(error))
        throw EDeviceGone();
    throw Exception(Win32ErrorText(error));
}

// Why a port could not be opened, said so that the user can act on it.
std::string OpenFailureText(const std::string& name, DWORD error)
{
    std::string reason;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: {
        std::vector<ComPortDescription> ports;
        RefreshPortList(ports);
        std::string names;
        for (const auto& port : ports)
            names += (names.empty() ? "" : ", ") + port.Name;
        reason = "устройства " + name + " нет; " +
                 (names.empty() ? std::string("последовательных портов в системе нет")
                                : "порты в системе: " + names);
        break;
    }
    // A port another program holds refuses every other opener.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        reason = "порт " + name + " занят другой программой";
        break;
    default:
        reason = Win32ErrorText(error);
        break;
    }
    return std::string(kNotOpenText) + ": " + reason;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

HANDLE PortOf(const ComPortState& state)
{
    return static_cast<HANDLE>(state.Port);
}

// Waits for an overlapped operation in slices, asking `cancelled` between
// them; a cancelled operation is withdrawn from the driver before the
// exception leaves. With `limitMs` >= 0 the operation is withdrawn once
// that long has passed, and what it had done by then counts as its result:
// a driver's own total time-out is not relied on alone (Wine's serial
// driver can leave a read of a silent line pending for good). False when
// the operation failed.
bool Finish(HANDLE port, OVERLAPPED& overlapped, DWORD& done, const std::function<void()>& checkCancelled,
            int64_t limitMs = -1)
{
    // The margin given to the driver's own time-out.
    constexpr int64_t kMarginMs = 20;
    const int64_t start = NowMs();
    for (;;) {
        int64_t wait = kCancelPollMs;
        if (limitMs >= 0)
            wait = std::clamp<int64_t>(start + limitMs + kMarginMs - NowMs(), 1, kCancelPollMs);
        const DWORD rc = WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(wait));
        if (rc == WAIT_OBJECT_0)
            return GetOverlappedResult(port, &overlapped, &done, FALSE) != 0;
        if (rc != WAIT_TIMEOUT)
            return false;
        try {
            checkCancelled();
        } catch (...) {
            CancelIoEx(port, &overlapped);
            GetOverlappedResult(port, &overlapped, &done, TRUE);
            throw;
        }
        if (limitMs >= 0 && NowMs() - start >= limitMs + kMarginMs) {
            CancelIoEx(port, &overlapped);
            if (GetOverlappedResult(port, &overlapped, &done, TRUE))
                return true;
            if (GetLastError() == ERROR_OPERATION_ABORTED)
                return true; // `done` holds what had arrived
            return false;
        }
    }
}

// One read of what the driver has within `slice` ms (0: what is there
// now): returns as soon as a byte is there, with all that are. -1 with
// state.LastError when the read failed.
int32_t ReadSlice(ComPortState& state, const ComTimeouts& timeouts, uint8_t* buffer, int32_t capacity,
                  int64_t slice, const std::function<void()>& checkCancelled)
{
    const HANDLE port = PortOf(state);
    // Interval MAXDWORD with a total multiplier of MAXDWORD: the driver
    // returns at the first byte, or with none after the constant.
    if (state.DriverReadWait != slice) {
        COMMTIMEOUTS driver{};
        driver.ReadIntervalTimeout = MAXDWORD;
        if (slice > 0) {
            driver.ReadTotalTimeoutMultiplier = MAXDWORD;
            driver.ReadTotalTimeoutConstant = static_cast<DWORD>(slice);
        }
        driver.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
        driver.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
        if (!SetCommTimeouts(port, &driver)) {
            state.LastError = GetLastError();
            return -1;
        }
        state.DriverReadWait = slice;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = static_cast<HANDLE>(state.ReadEvent);
    ResetEvent(overlapped.hEvent);
    DWORD done = 0;
    BOOL ok = ReadFile(port, buffer, static_cast<DWORD>(capacity), &done, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = Finish(port, overlapped, done, checkCancelled, slice);
    if (!ok) {
        state.LastError = GetLastError();
        return -1;
    }
    return static_cast<int32_t>(done);
}

} // namespace

ComPort::~ComPort()
{
    Close();
}

void ComPort::Open(const std::string& name, int32_t speed, uint32_t readTimeoutMs, uint8_t parity)
{
    Close();
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) == std::end(kSpeeds))
        throw Exception(Format("Скорость %d бод не поддерживается; допустимые скорости: %s", speed,
                               SpeedList().c_str()));
    const std::string path = PortPath(name);
    // No sharing: a port held by another program cannot be opened.
    const HANDLE port = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        throw Exception(OpenFailureText(name, GetLastError()));
    State.Port = port;
    State.ReadEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    State.WriteEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    State.DriverReadWait = -2;
    Handle = 0;
    path_ = path;
    try {
        static const BYTE kParity[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
        if (!State.ReadEvent || !State.WriteEvent || parity > 4)
            throw EOSError(EINVAL);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(port, &dcb))
            throw Exception(Win32ErrorText(GetLastError()));
        dcb.BaudRate = static_cast<DWORD>(speed);
        dcb.ByteSize = 8;
        dcb.Parity = kParity[parity];
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = parity != 0;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!SetCommState(port, &dcb))
            throw Exception(Win32ErrorText(GetLastError()));
        PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
        ComTimeouts timeouts;
        timeouts.ReadTotalTimeoutConstant = readTimeoutMs;
        timeouts_ = timeouts;
        speed_ = speed;
    } catch (...) {
        Close();
        throw;
    }
}

void ComPort::Close()
{
    if (Handle < 0)
        return;
    CancelIoEx(PortOf(State), nullptr);
    CloseHandle(PortOf(State));
    if (State.ReadEvent)
        CloseHandle(static_cast<HANDLE>(State.ReadEvent));
    if (State.WriteEvent)
        CloseHandle(static_cast<HANDLE>(State.WriteEvent));
    State = ComPortState{};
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

void ComPort::Write(const uint8_t* bytes, int32_t count)
{
    CheckOpen();
    const HANDLE port = PortOf(State);
    // The write's total time-out is the driver's; the read part is set
    // again by the next read.
    COMMTIMEOUTS driver{};
    driver.ReadIntervalTimeout = MAXDWORD;
    driver.WriteTotalTimeoutConstant = timeouts_.WriteTotalTimeoutConstant;
    driver.WriteTotalTimeoutMultiplier = timeouts_.WriteTotalTimeoutMultiplier;
    if (!SetCommTimeouts(port, &driver))
        throw Exception(Win32ErrorText(GetLastError()));
    State.DriverReadWait = -2;
    int32_t written = 0;
    while (written < count) {
        CheckCancelled();
        OVERLAPPED overlapped{};
        overlapped.hEvent = static_cast<HANDLE>(State.WriteEvent);
        ResetEvent(overlapped.hEvent);
        DWORD done = 0;
        const BOOL ok = WriteFile(port, bytes + written, static_cast<DWORD>(count - written), &done, &overlapped);
        if (!ok && GetLastError() != ERROR_IO_PENDING)
            ThrowDeviceError(GetLastError());
        if (!ok && !Finish(port, overlapped, done, [this] { CheckCancelled(); }))
            ThrowDeviceError(GetLastError());
        if (done == 0)
            break; // the total time-out passed
        written += static_cast<int32_t>(done);
    }
    if (written < count)
        throw EOSError(EIO);
    // Returns when the driver has handed every byte to the line.
    FlushFileBuffers(port);
}

int32_t ComPort::ReadOnce(uint8_t* buffer, int32_t capacity, int64_t totalLimitMs)
{
    const int64_t start = NowMs();
    const ComReadWaits waits(timeouts_, capacity, totalLimitMs, start);
    int32_t got = 0;
    int64_t lastByte = start;
    while (got < capacity) {
        int64_t wait = -1;
        if (!waits.Next(NowMs(), got, lastByte, wait))
            break;
        CheckCancelled();
        // The driver returns as soon as a byte is there, or with none after
        // the slice: interval MAXDWORD with a total multiplier of MAXDWORD.
        const int64_t slice = (wait < 0 || wait > kCancelPollMs) ? kCancelPollMs : wait;
        const int32_t done = ReadSlice(State, timeouts_, buffer + got, capacity - got, slice,
                                       [this] { CheckCancelled(); });
        if (done < 0)
            return got > 0 ? got : -1;
        if (done > 0) {
            got += done;
            lastByte = NowMs();
            continue;
        }
        // Only a whole wait ends the read; a slice asks the probe again.
        if (slice != wait)
            continue;
        break;
    }
    return got;
}

void ComPort::Read(uint8_t* buffer, int32_t capacity, int32_t& received)
{
    CheckOpen();
    Lock guard(ReadGuard);
    received = 0;
    const int32_t n = ReadOnce(buffer, capacity, -1);
    if (n < 0)
        ThrowDeviceError(State.LastError);
    if (n == 0)
        throw Exception(kNoAnswerText);
    received = n;
}

void ComPort::ReadResponse(uint8_t* buffer, int32_t capacity, int32_t& received)
{
    CheckOpen();
    received = 0;
    const int64_t total = timeouts_.ReadTotalTimeoutConstant;
    const int64_t start = NowMs();
    for (;;) {
        int32_t n;
        DWORD error = 0;
        {
            Lock guard(ReadGuard);
            // Each read gets what is left of the total, so the whole wait
            // never exceeds it.
            const int64_t left = total > 0 ? std::max<int64_t>(1, total - (NowMs() - start)) : -1;
            n = ReadOnce(buffer, capacity, left);
            if (n < 0)
                error = State.LastError;
        }
        if (n > 0) {
            received = n;
            return;
        }
        const bool expired = NowMs() - start > total || total == 0;
        if (n == 0 && expired)
            throw Exception(kNoAnswerText);
        if (n < 0) {
            if (expired || DeviceGone(error))
                ThrowDeviceError(error);
            // A failing device answers at once; do not spin on it.
            Sleep(5u);
        }
    }
}

int32_t ComPort::ReadAvailable(uint8_t* buffer, int32_t capacity, int64_t waitMs)
{
    CheckOpen();
    Lock guard(ReadGuard);
    const int64_t deadline = NowMs() + std::max<int64_t>(waitMs, 0);
    for (;;) {
        CheckCancelled();
        const int64_t left = std::max<int64_t>(0, deadline - NowMs());
        const int64_t slice = std::min<int64_t>(left, kCancelPollMs);
        const int32_t n = ReadSlice(State, timeouts_, buffer, capacity, slice, [this] { CheckCancelled(); });
        if (n < 0)
            ThrowDeviceError(State.LastError);
        if (n > 0 || left <= slice)
            return n;
    }
}

void ComPort::SetModemLine(int line, bool on)
{
    // A device without modem-control lines (Wine's port on a
    // pseudo-terminal) refuses; nothing else depends on the lines.
    EscapeCommFunction(PortOf(State), static_cast<DWORD>(line == 0 ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS)));
}

void ComPort::SetDtr(bool on)
{
    CheckOpen();
    SetModemLine(0, on);
}

void ComPort::SetRts(bool on)
{
    CheckOpen();
    SetModemLine(1, on);
}

void ComPort::PurgeReceive()
{
    CheckOpen();
    if (!PurgeComm(PortOf(State), PURGE_RXCLEAR | PURGE_RXABORT))
        throw Exception(Win32ErrorText(GetLastError()));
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

std::string PortPath(const std::string& name)
{
    // COM10 and above are reached only through the device namespace.
    if (name.rfind("\\\\", 0) == 0)
        return name;
    return "\\\\.\\" + name;
}

// Windows keeps a USB adapter's COM number with the adapter (the number is
// tied to its serial number), so the port's own name is already the stable
// one: there is no folder of other names to look in.
const char* const kStablePortFolder = "";

std::string StablePortName(const std::string&, const std::string&)
{
    return {};
}

namespace {

// The friendly names of the Ports device class by port name ("COM3" ->
// "USB Serial Port (COM3)").
std::vector<ComPortDescription> FriendlyNames()
{
    std::vector<ComPortDescription> names;
    const HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &info); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(devices, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t port[256] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        DWORD type = 0;
        const bool named = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                                            &size) == ERROR_SUCCESS && type == REG_SZ;
        RegCloseKey(key);
        wchar_t friendly[512] = {};
        if (named && SetupDiGetDeviceRegistryPropertyW(devices, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                       reinterpret_cast<BYTE*>(friendly),
                                                       sizeof friendly - sizeof(wchar_t), nullptr))
            names.push_back({Narrow(std::wstring(port)), Narrow(std::wstring(friendly))});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}

} // namespace

void RefreshPortList(std::vector<ComPortDescription>& list)
{
    list.clear();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        const std::vector<ComPortDescription> friendly = FriendlyNames();
        for (DWORD index = 0;; ++index) {
            // Value name: the driver's device ("\Device\Serial0"); data:
            // the port name ("COM1").
            wchar_t device[512];
            DWORD deviceLength = static_cast<DWORD>(std::size(device));
            wchar_t port[256] = {};
            DWORD size = sizeof port - sizeof(wchar_t);
            DWORD type = 0;
            const LONG rc = RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(port), &size);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS || type != REG_SZ)
                continue;
            const std::string name = Narrow(std::wstring(port));
            std::string description = Narrow(device, deviceLength);
            for (const auto& entry : friendly) {
                if (entry.Name == name)
                    description = entry.Description;
            }
            if (std::none_of(list.begin(), list.end(), [&](const ComPortDescription& e) { return e.Name == name; }))
                list.push_back({name, description});
        }
        RegCloseKey(key);
    }
    SortPortList(list);
}

} // namespace comprt
