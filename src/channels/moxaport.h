#pragma once
// comprt::ComPort: the serial port driver under the serial channel, over
// termios and poll() (moxaport.cpp) or the Win32 communications API
// (moxaport_win32.cpp). It keeps the read semantics of a total read time-out
// and a read interval time-out between bytes, so a reply ends at its first
// silence of the interval. The port list comes from libserialport's
// enumeration plus the stable /dev/serial/by-id names.

#include "util/sysutil.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include "comportstate.h"
#include <vector>

namespace comprt {

// The five time-outs of a port, in ms. A read returns when the buffer is
// full, when ReadIntervalTimeout passed after a byte without another (0: no
// interval limit), or when the total (constant + multiplier * capacity) has
// passed (0 in both: no total limit). A write is bounded by its total the
// same way.
struct ComTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
};

// The waits of one read under the timeouts: the whole read's time (the
// total constant plus the multiplier per byte asked for, or the caller's own
// limit) and, once bytes have come, the longest gap allowed after the last
// one. An interval of all ones with no total returns at once with what is
// there. The same on every platform; only the waiting itself differs.
class ComReadWaits {
public:
    ComReadWaits(const ComTimeouts& timeouts, int32_t capacity, int64_t totalLimitMs, int64_t start)
        : start_(start),
          total_(totalLimitMs >= 0 ? totalLimitMs
                                   : int64_t(timeouts.ReadTotalTimeoutConstant) +
                                         int64_t(timeouts.ReadTotalTimeoutMultiplier) * capacity),
          interval_(timeouts.ReadIntervalTimeout), immediate_(interval_ == UINT32_MAX && total_ == 0)
    {
    }
    // How long to wait at `now` for more bytes (-1: without a limit), after
    // `got` bytes of which the last came at `lastByte`; false when the read's
    // whole time is over.
    bool Next(int64_t now, int32_t got, int64_t lastByte, int64_t& wait) const
    {
        wait = -1;
        if (immediate_) {
            wait = 0;
            return true;
        }
        if (total_ > 0)
            wait = std::max<int64_t>(0, start_ + total_ - now);
        if (got > 0 && interval_ > 0 && interval_ != UINT32_MAX) {
            const int64_t gap = std::max<int64_t>(0, lastByte + interval_ - now);
            wait = wait < 0 ? gap : std::min<int64_t>(wait, gap);
        }
        return !(total_ > 0 && wait == 0 && now - start_ >= total_);
    }

private:
    int64_t start_;
    int64_t total_;
    uint32_t interval_;
    bool immediate_;
};

struct ComPortDescription {
    std::string Name;
    std::string Description;
};

using Lock = std::lock_guard<std::mutex>;

class ComPort {
public:
    ComPort() = default;
    ~ComPort();
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // `name` without "/" means "/dev/" + name; a path is taken as is. Opens
    // exclusively: a port held by another program fails with
    // "COM-порт не открыт". Parity code: 0 none, 1 odd, 2 even, 3 mark, 4 space.
    void Open(const std::string& name, int32_t speed, uint32_t readTimeoutMs, uint8_t parity);
    void Close();
    bool IsOpen() const { return Handle >= 0; }

    // Waits until every byte has been handed to the line.
    void Write(const uint8_t* bytes, int32_t count);
    // One read under the port's time-outs; no byte gives "Прибор не отвечает".
    void Read(uint8_t* buffer, int32_t capacity, int32_t& received);
    // Repeats reads until one brings a byte or the total read time-out has
    // passed since the call began.
    void ReadResponse(uint8_t* buffer, int32_t capacity, int32_t& received);
    // Waits up to `waitMs` for bytes and takes what has arrived, at most
    // `capacity`; 0 when none came. A device that vanished raises
    // "Устройство отключено".
    int32_t ReadAvailable(uint8_t* buffer, int32_t capacity, int64_t waitMs);
    // A device without modem-control lines (a pseudo-terminal) ignores these.
    void SetDtr(bool on);
    void SetRts(bool on);
    void PurgeReceive();
    ComTimeouts GetTimeouts() const;
    void SetTimeouts(const ComTimeouts& timeouts);

    // The speed the port was opened with, bit/s.
    int32_t Speed() const { return speed_; }
    // The device path of the open port.
    const std::string& Path() const { return path_; }

    // Asked during every wait of a read or a write at least every 50 ms;
    // when it says yes the call raises "Выполнение процесса прервано".
    std::function<bool()> Cancelled;

private:
    void CheckOpen() const;
    void CheckCancelled() const;
    // The part of `waitMs` (-1: no limit) to poll before the probe is asked
    // again.
    int PollSlice(int64_t waitMs) const;
    void SetModemLine(int line, bool on);
    // Reads under the time-outs (the total replaced by totalLimitMs when it
    // is not negative); returns the bytes read, or -1
    // with errno set when the device refused.
    int32_t ReadOnce(uint8_t* buffer, int32_t capacity, int64_t totalLimitMs);

    int Handle = -1;
    std::mutex ReadGuard;
    ComPortState State{};
    ComTimeouts timeouts_;
    std::string path_;
    int32_t speed_ = 0;
};

// The text of a device that has gone from the system.
extern const char* const kDeviceGoneText; // "Устройство отключено"

// Raised by the reads and writes of a device that has gone (unplugged, or
// the other side of a pseudo-terminal closed), with kDeviceGoneText.
class EDeviceGone : public Exception {
public:
    EDeviceGone();
};

// The device path a port name means.
std::string PortPath(const std::string& name);
// The folder of the names that stay with an adapter when it is plugged in
// again under another number.
extern const char* const kStablePortFolder; // "/dev/serial/by-id"
// The name that finds the device at `path` again after a replug: `path`
// itself when it is a symbolic link (the user chose a stable name), else the
// link in `folder` that points at the same device; empty when there is none.
std::string StablePortName(const std::string& path, const std::string& folder = kStablePortFolder);
// The sort key of a name: its trailing decimal number, -1 without one.
int64_t PortNumber(const std::string& name);
// Sorts by trailing number; names without one after those, by name.
void SortPortList(std::vector<ComPortDescription>& list);
// Rebuilds the list of the serial ports present.
void RefreshPortList(std::vector<ComPortDescription>& list);

} // namespace comprt
