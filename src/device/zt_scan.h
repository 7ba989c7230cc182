#pragma once
// Finding a meter whose speed or address nobody remembers: the order in
// which speeds and addresses are tried (the likely ones first), the reply
// time-outs fitted to each speed, and the operation that probes each point
// with the identification request (function 17) and reads the serial number
// of every meter that answers. The window's "Поиск прибора" and
// `zt-cli scan` share it.

#include "channels/chanelhelper.h"
#include "engine/processthread.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The speeds a meter may be set to, slowest first.
inline constexpr std::array<int32_t, 8> kScanSpeeds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int32_t kScanFirstAddress = 1;
inline constexpr int32_t kScanLastAddress = 247;
// The end of a scan that found nothing.
inline constexpr const char* kScanNothingFoundText = "Прибор не найден";

// One point of the scan. Speed 0: the line's own speed, which the scan does
// not change (a TCP gateway, a modem connection).
struct ZT_ScanPoint {
    int32_t Speed = 0;
    int32_t Address = 0;
    bool operator==(const ZT_ScanPoint&) const = default;
};

struct ZT_ScanSetup {
    // The speeds to try; empty keeps the line's speed (points of speed 0).
    std::vector<int32_t> Speeds{kScanSpeeds.begin(), kScanSpeeds.end()};
    int32_t FirstAddress = kScanFirstAddress;
    int32_t LastAddress = kScanLastAddress;
    // The settings used last; tried early.
    int32_t LastSpeed = 19200;
    int32_t LastAddressUsed = 1;
    // The line's speed behind a gateway or modem, for the time-outs of the
    // points of speed 0.
    int32_t LineSpeed = 19200;
    bool StopAtFirst = true;
};

struct ZT_FoundMeter {
    int32_t Speed = 0;
    int32_t Address = 0;
    // "ZT-A", "ZT-E", or the model code as received from another slave.
    std::string Model;
    std::string Modification;
    std::string Version;
    bool Known = false;          // a ZT meter by its model code
    bool HasSerialNumber = false; // the serial number was read
    uint32_t SerialNumber = 0;
};

// The points in the order they are tried: address 1 at 19200 and 9600 bit/s
// (the factory settings and the old default), the last used settings,
// address 1 at every other speed, every address at the last used speed,
// then the rest speed by speed (the common speeds first). Each point once;
// only the speeds and addresses of the setup.
std::vector<ZT_ScanPoint> ScanOrder(const ZT_ScanSetup& setup);

// The wait for a reply of `replyBytes` to a request of `requestBytes` at
// `speed`: both frames' wire time at 10 bit times per byte plus the
// meter's turnaround and the adapter's latency.
int32_t ScanReplyTimeoutMs(int32_t speed, int32_t requestBytes, int32_t replyBytes);
// The silence that ends a reply at `speed`: four character times, at least
// 10 ms (the latency of USB adapters).
int32_t ScanIntervalMs(int32_t speed);

// What a running scan has done, shared between its worker and whoever
// shows it; every call is thread-safe.
class ZT_ScanState {
public:
    struct Snapshot {
        int32_t Done = 0;
        int32_t Total = 0;
        ZT_ScanPoint Current;
        std::vector<ZT_FoundMeter> Found;
    };
    Snapshot Get() const;
    // Called on the worker for each meter as it is found.
    std::function<void(const ZT_FoundMeter&)> OnFound;

    void Begin(int32_t total);
    void Step(int32_t done, const ZT_ScanPoint& current);
    void Add(const ZT_FoundMeter& meter);

private:
    mutable std::mutex mutex_;
    Snapshot snapshot_;
};

// The scan on its own channel (never the one the program works through:
// the scan reopens a serial port at each speed). The channel is left as the
// last point had it; the caller closes it. Ends with the cancel text when
// cancelled; a line that keeps failing at once (a port that went away)
// ends it with the line's error. Progress goes into the container.
class ZT_ScanAlgorithm : public ProcessAlgorithm {
public:
    ZT_ScanAlgorithm(TChanelHelperBase* chanel, const ZT_ScanSetup& setup, std::shared_ptr<ZT_ScanState> state,
                     TInteractContainer* container);
    void Execute() override;

    TChanelHelperBase* Chanel;
    ZT_ScanSetup Setup;
    std::shared_ptr<ZT_ScanState> State;

private:
    // One exchange of `request`; the reply length, 0 when nothing usable came.
    int32_t Ask(const uint8_t* request, int32_t length, uint8_t* reply, int32_t capacity, int32_t timeoutMs);
    bool Probe(const ZT_ScanPoint& point, ZT_FoundMeter& found);
    int32_t fastFailures_ = 0;
    bool lineTimesReply_ = false; // the channel adds the reply's wire time to the wait

};
