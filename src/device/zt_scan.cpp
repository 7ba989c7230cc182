/*
 * Scans a line for meters: it builds an ordered list of speed and address points, probes each with
 * a report-slave-id request and then a two-register serial number read, and records each answering
 * meter in a mutex-guarded state that another thread can poll. `ZT_ScanAlgorithm::Execute` drives
 * the loop and reopens a direct serial port whenever the next point's speed differs from the open
 * one. `Ask` wraps every exchange, counts its outcome and turns repeated quick failures into an
 * error. Reply time-outs and inter-character gaps come from `ScanReplyTimeoutMs` and
 * `ScanIntervalMs`.
 */
#include "device/zt_scan.h"

#include "channels/comportchanel.h"
#include "device/zt_helper.h"
#include "device/zt_registers.h"
#include "modbus/devicehelper.h"
#include "modbus/modbus.h"
#include "util/sysutil.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// Identification: request 4 bytes, reply 5 + 8 data bytes.
constexpr int32_t kIdRequestBytes = 4;
constexpr int32_t kIdReplyBytes = 13;
// The serial number: two registers, reply 5 + 4 bytes.
constexpr int32_t kReadRequestBytes = 8;
constexpr int32_t kSerialReplyBytes = 9;
// The meter's turnaround and a USB adapter's latency.
constexpr int32_t kTurnaroundMs = 25;
// Failures that come this many times in a row well before their time-out
// mean the line itself is failing.
constexpr int32_t kFastFailureLimit = 3;

// The common speeds first; any other speed of the setup after them.
constexpr std::array<int32_t, 8> kLikelySpeeds{19200, 9600, 115200, 57600, 38400, 4800, 2400, 1200};

} // namespace

// With no setup speeds the list holds only 0, meaning the line keeps its own speed. Otherwise the
// setup's speeds that appear in `kLikelySpeeds` come first, in that array's order, followed by the
// setup's other positive speeds in setup order. For example, setup {4800, 9600, 14400} gives 9600,
// 4800, 14400.
std::vector<ZT_ScanPoint> ScanOrder(const ZT_ScanSetup& setup)
{
    std::vector<int32_t> speeds;
    if (setup.Speeds.empty()) {
        speeds.push_back(0);
    } else {
        for (int32_t speed : kLikelySpeeds)
            if (std::find(setup.Speeds.begin(), setup.Speeds.end(), speed) != setup.Speeds.end())
                speeds.push_back(speed);
        for (int32_t speed : setup.Speeds)
            if (speed > 0 && std::find(speeds.begin(), speeds.end(), speed) == speeds.end())
                speeds.push_back(speed);
    }
    // With no setup speeds, every requested speed maps to 0, so the fixed 19200 and 9600 tries
    // below collapse into one point.
    const auto speedOf = [&](int32_t speed) { return setup.Speeds.empty() ? 0 : speed; };
    const int32_t first = std::max(setup.FirstAddress, kScanFirstAddress);
    const int32_t last = std::min(setup.LastAddress, kScanLastAddress);

    std::vector<ZT_ScanPoint> order;
    std::set<std::pair<int32_t, int32_t>> seen;
    // Drops points outside the address range or at a speed not in the list; the set keeps each
    // pair once, at its earliest position.
    const auto add = [&](int32_t speed, int32_t address) {
        speed = speedOf(speed);
        if (address < first || address > last || std::find(speeds.begin(), speeds.end(), speed) == speeds.end())
            return;
        if (seen.insert({speed, address}).second)
            order.push_back({speed, address});
    };
    // Points are tried in this priority: address 1 at 19200 and 9600, the last point used, address
    // 1 at every speed, every address at the last speed, then the full grid. With speeds {9600,
    // 19200}, addresses 1..3 and last point (9600, 2), the order is (19200,1) (9600,1) (9600,2)
    // (9600,3) (19200,2) (19200,3).
    add(19200, 1);
    add(9600, 1);
    add(setup.LastSpeed, setup.LastAddressUsed);
    for (int32_t speed : speeds)
        add(speed, 1);
    for (int32_t address = first; address <= last; ++address)
        add(setup.LastSpeed, address);
    for (int32_t speed : speeds)
        for (int32_t address = first; address <= last; ++address)
            add(speed, address);
    return order;
}

int32_t ScanReplyTimeoutMs(int32_t speed, int32_t requestBytes, int32_t replyBytes)
{
    // Ten bits per byte on the wire, rounded up to whole milliseconds. At 9600 baud, 4 + 13 bytes
    // give 170 bits, so 18 ms plus 25 is 43 ms; speed 0 gives just the 25 ms turnaround.
    const int64_t bits = int64_t(requestBytes + replyBytes) * 10;
    const int64_t wireMs = speed > 0 ? (bits * 1000 + speed - 1) / speed : 0;
    return int32_t(wireMs) + kTurnaroundMs;
}

int32_t ScanIntervalMs(int32_t speed)
{
    // Four characters' time, at least 10 ms: 9600 baud gives 5 ms, so 10 ms is used; 1200 baud
    // gives 34 ms.
    const int32_t fourCharacters = speed > 0 ? (40 * 1000 + speed - 1) / speed : 0;
    return std::max(fourCharacters, 10);
}

ZT_ScanState::Snapshot ZT_ScanState::Get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void ZT_ScanState::Begin(int32_t total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Resets the found list and the progress counts before a new scan.
    snapshot_ = {};
    snapshot_.Total = total;
}

void ZT_ScanState::Step(int32_t done, const ZT_ScanPoint& current)
{
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.Done = done;
    snapshot_.Current = current;
}

void ZT_ScanState::Add(const ZT_FoundMeter& meter)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        snapshot_.Found.push_back(meter);
    }
    // The callback runs after the lock is released, so it may call `Get` without deadlocking on
    // the non-recursive mutex.
    if (OnFound)
        OnFound(meter);
}

ZT_ScanAlgorithm::ZT_ScanAlgorithm(TChanelHelperBase* chanel, const ZT_ScanSetup& setup,
                                   std::shared_ptr<ZT_ScanState> state, TInteractContainer* container)
    : ProcessAlgorithm(container), Chanel(chanel), Setup(setup), State(std::move(state))
{
    // With no state given, the scan keeps its own, so `Execute` can always report progress.
    if (!State)
        State = std::make_shared<ZT_ScanState>();
}

int32_t ZT_ScanAlgorithm::Ask(const uint8_t* request, int32_t length, uint8_t* reply, int32_t capacity,
                              int32_t timeoutMs)
{
    const uint64_t started = GetTickCount64();
    const auto startedAt = std::chrono::steady_clock::now();
    // The judge passes over bytes that do not answer this request (a late
    // reply of another address, noise at a wrong speed).
    const TReplyJudge judge = [request, length](const uint8_t* bytes, int32_t count) {
        return MatchReply(request, length, bytes, count);
    };
    try {
        // The byte count is clamped to 0..capacity, so callers can index `reply` up to the
        // returned count.
        const int32_t received =
            std::clamp(Chanel->ExchangeFrame(request, reply, length, capacity, Container, judge), 0, capacity);
        fastFailures_ = 0;
        Chanel->Stats.CountExchange(
            ReplyOutcome(reply, received),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count());
        return received;
    } catch (const EChanelLost&) {
        throw; // the port went away or the gateway closed: nothing more to scan
    } catch (const std::exception&) {
        if (CancelRequested(Container))
            throw Exception(kCancelText);
        // Any other failure counts as no reply and returns 0 bytes, unless it is the third quick
        // failure in a row, which is rethrown.
        Chanel->Stats.CountExchange(TLinkStatistics::TOutcome::NoReply, 0);
        // Silence ends at the time-out; a line that refuses at once again
        // and again has gone away.
        if (GetTickCount64() - started >= uint64_t(timeoutMs) / 2)
            fastFailures_ = 0;
        else if (++fastFailures_ >= kFastFailureLimit)
            throw;
        return 0;
    }
}

bool ZT_ScanAlgorithm::Probe(const ZT_ScanPoint& point, ZT_FoundMeter& found)
{
    // A point speed of 0 means the line's own speed; it is used here only to size the time-outs.
    const int32_t speed = point.Speed > 0 ? point.Speed : Setup.LineSpeed;
    const uint8_t address = static_cast<uint8_t>(point.Address);
    uint8_t request[kMaxRequestLength];
    uint8_t reply[256];
    int32_t length = sizeof request;
    if (!BuildReportSlaveIdRequest(request, length, address))
        return false;
    // The serial channel adds the wire time of the reply it waits for.
    const int32_t idReply = lineTimesReply_ ? 0 : kIdReplyBytes;
    const int32_t serialReply = lineTimesReply_ ? 0 : kSerialReplyBytes;
    int32_t timeout = ScanReplyTimeoutMs(speed, kIdRequestBytes, idReply);
    Chanel->SetTimeouts(timeout, ScanIntervalMs(speed), Container);
    // The capacity caps the read at the 13 bytes of an 8-byte identification.
    const int32_t received = Ask(request, length, reply, kIdReplyBytes, timeout);
    try {
        CheckResponse(reply, received);
    } catch (const Exception&) {
        return false; // noise, a broken frame or a slave without function 17
    }
    // `reply[2]` is the data byte count; the frame must come from this address with function 17,
    // carry at least 4 data bytes and hold all of them.
    if (reply[0] != address || reply[1] != kFnReportSlaveId || reply[2] < 4 || received < 5 + reply[2])
        return false;

    found = {};
    found.Speed = point.Speed;
    found.Address = point.Address;
    ZT_IdentityStruct identity;
    // Only an 8-byte identification is decoded; otherwise the first four data bytes become the
    // model, with '?' for each non-printable byte.
    found.Known = reply[2] == 8 && DecodeIdentification(reply + 3, identity);
    if (found.Known) {
        found.Model = identity.ModelName;
        found.Modification = identity.Modification;
        found.Version = identity.Version;
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            const char c = static_cast<char>(reply[3 + i]);
            found.Model += c >= 0x20 && c < 0x7F ? c : '?';
        }
    }

    length = sizeof request;
    // If the serial request cannot be built, the meter still counts as found, just without a
    // serial number.
    if (!BuildReadRegistersRequest(request, length, address,
                                   static_cast<uint16_t>(ZT_namespace::ZT_Fields::SerialNumber.Register), 2))
        return true;
    timeout = ScanReplyTimeoutMs(speed, kReadRequestBytes, serialReply);
    // Two attempts at most. The serial number is big-endian, so bytes 00 01 E2 40 give 123456.
    for (int32_t attempt = 0; attempt < 2 && !found.HasSerialNumber; ++attempt) {
        Chanel->SetTimeouts(timeout, ScanIntervalMs(speed), Container);
        const int32_t n = Ask(request, length, reply, kSerialReplyBytes, timeout);
        try {
            CheckResponse(reply, n);
        } catch (const Exception&) {
            continue;
        }
        if (n >= kSerialReplyBytes && reply[0] == address && reply[1] == kFnReadHolding && reply[2] == 4) {
            found.SerialNumber = uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 |
                                 uint32_t(reply[6]);
            found.HasSerialNumber = true;
        }
    }
    return true;
}

void ZT_ScanAlgorithm::Execute()
{
    // Only a channel of kind `ckComPort` is treated as a serial port.
    auto* serial = Chanel->ChanelKind() == ckComPort ? static_cast<ComPortChanelHelper*>(Chanel) : nullptr;
    // Only a direct serial line changes speed; behind a gateway or a modem
    // the line keeps its own.
    if (!serial || serial->Params.ModemConnection)
        Setup.Speeds.clear();
    if (serial) {
        // Recorded before probing changes `Params.Speed`; the port is left at the speed of the
        // last point that reopened it.
        Setup.LineSpeed = serial->Params.Speed;
        serial->QuietMs = 0;
        serial->QuietAfterFailure = false;
        lineTimesReply_ = true;
    }
    const std::vector<ZT_ScanPoint> order = ScanOrder(Setup);
    State->Begin(int32_t(order.size()));
    ProgressTotal = int32_t(order.size());
    // -1 matches no speed, so the first point with a real speed always reopens the port.
    int32_t openSpeed = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        CheckCancel();
        const ZT_ScanPoint& point = order[i];
        State->Step(int32_t(i), point);
        ProgressDone = int32_t(i);
        UpdateProgress();
        if (serial && point.Speed > 0 && point.Speed != openSpeed) {
            Chanel->Close(Container);
            serial->Params.Speed = point.Speed;
            Chanel->Open(Container);
            openSpeed = point.Speed;
        } else if (!Chanel->IsOpen()) {
            Chanel->Open(Container);
        }
        ZT_FoundMeter found;
        if (Probe(point, found)) {
            State->Add(found);
            if (Setup.StopAtFirst)
                break;
        }
    }
    // An empty point with done equal to total marks the end, also when `StopAtFirst` ended the
    // loop early.
    State->Step(int32_t(order.size()), {});
    ProgressDone = ProgressTotal;
    UpdateProgress();
}
