/*
 * Serves Modbus RTU requests for one or more simulated meters on a single line. Serve reads bytes
 * into a buffer, cuts complete frames out of it with RequestLength and checks their CRC, then
 * passes each frame to HandleFrame; while an enabled modem is not connected, it hands the buffer
 * to HandleModemText instead. HandleFrame picks the addressed meter, applies the configured faults
 * and paces the reply against the steady clock with WaitUntil. Behaviour, modem setup and the
 * trace callback are shared with the controlling thread under mutex_, while stop_ and
 * modemConnected_ are atomics read without it.
 */
#include "sim/metersim.h"

#include "modbus/crc16.h"
#include "util/sysutil.h"

#include <cerrno>
#include <chrono>
#include <climits>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zt_sim {

namespace {

// True when the last two bytes hold the CRC of the rest, low byte first. Anything shorter than
// four bytes (address, function, CRC) never matches.
bool CrcMatches(const uint8_t* f, size_t n)
{
    if (n < 4)
        return false;
    uint16_t crc = Crc16(f, int32_t(n - 2));
    return f[n - 2] == uint8_t(crc) && f[n - 1] == uint8_t(crc >> 8);
}

// The time `bytes` take on the line at 10 bit times per byte.
std::chrono::nanoseconds WireTime(size_t bytes, int baud)
{
    // A speed of 0 or less turns pacing off. For 8 bytes at 9600 bit/s the time is 8 * 10 * 1e9 /
    // 9600 = 8,333,333 ns.
    if (baud <= 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::nanoseconds(int64_t(bytes) * 10 * 1000000000LL / baud);
}

// Bytes as upper-case hex pairs separated by single spaces, such as "01 03 00", for the trace
// lines.
std::string Hex(const uint8_t* data, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += Format(i ? " %02X" : "%02X", data[i]);
    return text;
}

} // namespace

// Fixed-size requests need only the function code; the others need enough bytes to reach their
// length field.
long RequestLength(const uint8_t* b, size_t n)
{
    if (n < 2)
        return -1;
    switch (b[1]) {
    case 0x03:
    case 0x04:
    case 0x42:
        return 8;
    case 0x10:
        // Address, function, start and count (4 bytes), the byte count at b[6], its data and the
        // CRC: a count of 4 gives 9 + 4 = 13.
        return n < 7 ? -1 : 9 + long(b[6]);
    case 0x11:
        return 4;
    case 0x41:
        return 9;
    case 0x45:
        return 5;
    case 0x46:
        // The first poll carries no stamp; the others carry four bytes.
        if (n < 4)
            return -1;
        return CrcMatches(b, 4) ? 4 : 8;
    default:
        // Tries each prefix from 4 bytes up to at most 256, so the shortest CRC match wins; no
        // match yet means more bytes are awaited.
        for (size_t len = 4; len <= std::min<size_t>(n, 256); ++len)
            if (CrcMatches(b, len))
                return long(len);
        return -1;
    }
}

MeterSimulator::MeterSimulator(const MeterConfig& config) : device_(config) {}

// The meter is owned through a unique_ptr, so the returned reference stays valid as others_ grows.
MeterDevice& MeterSimulator::AddMeter(const MeterConfig& config)
{
    if (Running())
        throw Exception("Meters are added before the start");
    others_.push_back(std::make_unique<MeterDevice>(config));
    return *others_.back();
}

MeterSimulator::~MeterSimulator()
{
    Stop();
}

void MeterSimulator::SetBehaviour(const SimBehaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = behaviour;
}

SimBehaviour MeterSimulator::Behaviour()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return behaviour_;
}

void MeterSimulator::SetModem(const ModemSetup& modem)
{
    std::lock_guard<std::mutex> lock(mutex_);
    modem_ = modem;
    // Disabling the modem drops a connection made earlier, so enabling it again starts in command
    // mode.
    if (!modem.enabled)
        modemConnected_ = false;
}

ModemSetup MeterSimulator::Modem()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return modem_;
}

void MeterSimulator::SetTrace(std::function<void(const std::string&)> trace)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trace_ = std::move(trace);
}

void MeterSimulator::Trace(const char* what, const uint8_t* data, size_t length)
{
    // The callback is copied under the lock and called outside it, so a trace callback may call
    // the setters without deadlocking on mutex_.
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trace = trace_;
    }
    if (trace)
        trace(std::string(what) + " " + Hex(data, length));
}

bool MeterSimulator::WaitMs(int ms)
{
    // Nothing to wait for; only reports whether the simulator is still running.
    if (ms <= 0)
        return !stop_;
    return WaitUntil(Clock::now() + std::chrono::milliseconds(ms));
}

bool MeterSimulator::WaitUntil(Clock::time_point due)
{
    // A sleeping thread wakes some tens of microseconds late even without
    // timer slack; the last stretch is spun so that a reply at 115200 bit/s
    // is not lengthened by a tenth of its wire time.
    constexpr auto kSpin = std::chrono::microseconds(150);
    // Sleeps on wake_ until 150 µs before due; Stop sets stop_ and notifies, which ends the sleep
    // at once.
    if (due - Clock::now() > kSpin) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_until(lock, due - kSpin, [this] { return stop_.load(); });
    }
    // Busy-waits the remaining stretch, checking stop_ on each turn.
    while (!stop_ && Clock::now() < due) {
    }
    return !stop_;
}

void MeterSimulator::Serve(int fd, bool socket)
{
    std::vector<uint8_t> buffer;
    Clock::time_point lastByte = Clock::now();
    while (!stop_) {
        // With nothing buffered the read waits up to 200 ms. With a partial frame it waits only
        // until the gap would expire: 30 ms idle gives 50 - 30 = 20 ms, and never less than 1 ms.
        int timeout = 200;
        if (!buffer.empty()) {
            auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
            timeout = std::max<int>(1, kGapMs - int(idle));
        }
        uint8_t chunk[512];
        const long n = ReadLine(fd, socket, chunk, sizeof chunk, timeout);
        if (n == kLineEnded)
            return;
        if (n == kLineRetry)
            continue;
        if (n > 0) {
            buffer.insert(buffer.end(), chunk, chunk + n);
            lastByte = Clock::now();
        }

        // Until a dial connects, every byte is modem text, not RTU.
        ModemSetup modem = Modem();
        if (modem.enabled && !modemConnected_) {
            HandleModemText(fd, socket, buffer);
            continue;
        }
        // A request queued behind another is taken as arriving when the
        // reply before it has gone out.
        Clock::time_point arrived = lastByte;
        while (!buffer.empty()) {
            long need = RequestLength(buffer.data(), buffer.size());
            // An unknown length, or a frame still arriving, leaves the buffer for the next read.
            if (need < 0 || size_t(need) > buffer.size())
                break;
            if (!CrcMatches(buffer.data(), size_t(need))) {
                buffer.erase(buffer.begin()); // resynchronise on the next byte
                continue;
            }
            std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + need);
            buffer.erase(buffer.begin(), buffer.begin() + need);
            // Drop returns from Serve, ending the service of this connection or line.
            if (HandleFrame(fd, socket, frame, arrived) == Outcome::Drop)
                return;
            arrived = std::max(lastByte, Clock::now());
        }
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte).count();
        // Bytes left after a silence of kGapMs cannot become a frame and are discarded. Exactly
        // "+++" after that guard time returns an enabled modem to command mode with an OK.
        if (!buffer.empty() && idle >= kGapMs) {
            static const uint8_t escape[3] = {'+', '+', '+'};
            if (modem.enabled && buffer.size() == 3 && std::equal(buffer.begin(), buffer.end(), escape)) {
                modemConnected_ = false;
                static const char ok[] = "\r\nOK\r\n";
                WriteAll(fd, socket, reinterpret_cast<const uint8_t*>(ok), sizeof ok - 1);
            }
            buffer.clear();
        }
    }
}

void MeterSimulator::HandleModemText(int fd, bool socket, std::vector<uint8_t>& buffer)
{
    for (;;) {
        // Commands end at CR or LF; the empty piece between CR and LF has no AT and is skipped.
        auto end =
            std::find_if(buffer.begin(), buffer.end(), [](uint8_t c) { return c == '\r' || c == '\n'; });
        if (end == buffer.end()) {
            // More than 256 bytes without a line end are thrown away.
            if (buffer.size() > 256)
                buffer.clear();
            return;
        }
        std::string line(buffer.begin(), end);
        buffer.erase(buffer.begin(), end + 1);
        line = Trim(line);
        for (char& c : line)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // A modem waits for "AT" and passes over whatever came before it.
        size_t at = line.find("AT");
        if (at == std::string::npos)
            continue;
        line = line.substr(at);
        auto say = [&](const std::string& text) {
            std::string out = "\r\n" + text + "\r\n";
            WriteAll(fd, socket, reinterpret_cast<const uint8_t*>(out.data()), out.size());
        };
        if (line.rfind("ATD", 0) == 0) {
            ModemSetup modem = Modem();
            // The dial waits connectDelayMs and gives up silently if the simulator stops
            // meanwhile.
            if (!WaitMs(modem.connectDelayMs))
                return;
            switch (modem.dial) {
            case ModemSetup::Dial::Connect:
                modemConnected_ = true;
                say(modem.connectText);
                // Bytes after the dial command are discarded, and returning lets Serve treat what
                // follows as RTU frames.
                buffer.clear();
                return;
            case ModemSetup::Dial::Busy:
                say("BUSY");
                break;
            case ModemSetup::Dial::NoCarrier:
                say("NO CARRIER");
                break;
            case ModemSetup::Dial::Silence:
                break;
            }
        } else {
            // Every other AT command, whatever it is, is answered OK.
            say("OK");
        }
    }
}

MeterSimulator::Outcome MeterSimulator::HandleFrame(int fd, bool socket, const std::vector<uint8_t>& frame,
                                                    Clock::time_point arrived)
{
    Trace("<-", frame.data(), frame.size());
    // The main meter is asked first, then the added ones in order; the first that answers the
    // address takes the request.
    MeterDevice* meter = device_.Addresses(frame[0]) ? &device_ : nullptr;
    for (size_t i = 0; !meter && i < others_.size(); ++i)
        if (others_[i]->Addresses(frame[0]))
            meter = others_[i].get();
    if (!meter)
        return Outcome::Keep; // another slave on the bus
    SimBehaviour b = Behaviour();
    // On a line other than a socket, a request sent at another speed than lineBaud is ignored like
    // noise, before it is counted for dropEvery.
    if (!socket && b.lineBaud > 0 && !LineAt(fd, b.lineBaud))
        return Outcome::Keep;
    bool fault = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read again under the lock so that the counter and times are updated against the current
        // settings.
        b = behaviour_;
        // Counts only requests that reached a meter while dropEvery is set; with dropEvery 3, the
        // 3rd, 6th, 9th and so on go unanswered.
        if (b.dropEvery > 0 && ++answerable_ % uint32_t(b.dropEvery) == 0)
            return Outcome::Keep;
        bool any = b.noReply || b.badCrc || b.exceptionCode != 0 || b.dropConnection;
        // A times of 0 disables the faults, -1 leaves them unlimited, and a positive count is used
        // up one faulted request at a time.
        fault = any && (b.onlyFunction == 0 || b.onlyFunction == frame[1]) && b.times != 0;
        if (fault && behaviour_.times > 0)
            --behaviour_.times;
    }
    // The request is processed before the faults apply, even when its reply is then replaced or
    // withheld.
    std::vector<uint8_t> reply = meter->Process(frame.data(), frame.size());
    if (fault) {
        // On a socket the connection is closed; on a line with a connected modem the client gets
        // NO CARRIER and the modem returns to commands; otherwise the request just goes
        // unanswered.
        if (b.dropConnection) {
            if (socket)
                return Outcome::Drop;
            if (modemConnected_) {
                modemConnected_ = false;
                static const char lost[] = "\r\nNO CARRIER\r\n";
                WriteAll(fd, socket, reinterpret_cast<const uint8_t*>(lost), sizeof lost - 1);
            }
            return Outcome::Keep;
        }
        if (b.noReply)
            return Outcome::Keep;
        if (b.exceptionCode != 0) {
            // An exception reply: address, function with its top bit set, the code, then a fresh
            // CRC.
            reply = {frame[0], uint8_t(frame[1] | 0x80), uint8_t(b.exceptionCode)};
            uint16_t crc = Crc16(reply.data(), int32_t(reply.size()));
            reply.push_back(uint8_t(crc));
            reply.push_back(uint8_t(crc >> 8));
        }
        // Corrupts the last CRC byte, which also spoils an exception reply built above.
        if (b.badCrc && !reply.empty())
            reply.back() ^= 0x5A;
    }
    if (reply.empty())
        return Outcome::Keep;

    // Every due time is counted from the request's arrival, so the time
    // taken to build the reply and to write each piece is absorbed instead
    // of added.
    Clock::time_point due =
        arrived + WireTime(frame.size(), b.wireBaud) + std::chrono::milliseconds(b.latencyMs);
    // Example: an 8-byte request and a 7-byte reply at 9600 bit/s, latency 10 ms, pieces of 3
    // bytes with 5 ms pauses; the pieces go out 21.46, 29.58 and 35.63 ms after arrival.
    size_t piece = b.splitBytes > 0 ? size_t(b.splitBytes) : reply.size();
    for (size_t at = 0; at < reply.size(); at += piece) {
        size_t n = std::min(piece, reply.size() - at);
        if (at > 0)
            due += std::chrono::milliseconds(b.splitPauseMs);
        due += WireTime(n, b.wireBaud);
        if (!WaitUntil(due))
            return Outcome::Drop;
        // A failed write ends a socket connection but leaves a serial or pty line served.
        if (!WriteAll(fd, socket, reply.data() + at, n))
            return socket ? Outcome::Drop : Outcome::Keep;
    }
    // Counted only once the whole reply has been written.
    ++replies_;
    Trace("->", reply.data(), reply.size());
    return Outcome::Keep;
}

} // namespace zt_sim
