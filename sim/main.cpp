// zt-meter-sim: a simulated ZT meter on TCP, a pseudo-terminal or a serial
// device, for end-to-end checks, benchmarks and demonstrations.

#include "sim/metersim.h"
#include "util/console.h"
#include "util/sysutil.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using namespace zt_sim;

namespace {

// A command-line front end that reads options into a meter configuration, a fault profile and a
// modem profile, then runs a MeterSimulator over one transport until a stop is requested. Options
// are applied in order, so a later option overrides an earlier one that sets the same field. The
// main meter and any extra meters are created first, then the fault, modem and trace settings are
// installed, and only after that is the transport started. The ready line printed to stdout is the
// signal to a controlling process that requests can be sent.
const char kHelp[] = R"(Usage: zt-meter-sim [transport] [options]

A simulated ZT flow meter: a Modbus RTU slave with the meter's register map
(280 input, 416 holding registers), identification (function 17), archives
and journals (functions 65 and 66), ADC signal (69) and observation (70).
It answers its own address (register 40322, default 1) and address 0.

Transport (one of):
  --port N            TCP listener, RTU frames in the stream (default 4001;
                      0 picks a free port); one connection at a time
  --host ADDR         address to listen on (default 127.0.0.1)
  --pty               create a pseudo-terminal and serve its master side
  --pty-link PATH     with --pty: a symbolic link PATH to the pty while it
                      is served (a stable name, as /dev/serial/by-id gives)
  --serial DEV        serve an existing serial device
  --baud N            speed of the serial device (default 19200)
Prints "listening on HOST:PORT" or "pty PATH" once ready.

Meter:
  --address N         own Modbus address, 1..247 (default 1)
  --no-address-zero   do not answer address 0
  --model CODE        model code of the identification (default ZT-A; also
                      KLVA, KLVB, ZT-E or any four characters)
  --modification A.B  hardware modification (default 1.0)
  --version A.B       software version (default 1.12)
  --id-bytes N        number of identification bytes sent (default 8)
  --flow Q            flow set point, m3/h (default 12.5)
  --noise N           noise amplitude around it, m3/h (default 0.15)
  --no-flags          no occasional alarm flags
  --serial-number N   factory number (register 40027, default 12345678)
  --also-address N    another meter on the same line at address N (one
                      more each time the option is given), serial number
                      one more than the meter before it
  --capacity K=N      capacity of ring K (0 hourly 1024, 1 daily 512,
                      2 monthly 64, 3 alarm journal 256, 4 operator journal
                      256, 5 interval 512, 6 system 64)

Misbehaviours:
  --no-reply          never answer
  --bad-crc           answer with a broken CRC
  --exception N       answer with exception code N
  --drop              close the connection instead of answering (modem:
                      NO CARRIER)
  --only-function F   faults above hit only function F
  --times N           faults above hit only N requests
  --latency MS        wait MS before each reply
  --split K           send replies in pieces of K bytes
  --split-pause MS    pause between the pieces
  --wire-speed BAUD   each byte takes 10 bit times at BAUD
  --line-speed BAUD   on --pty: the meter's own speed; requests sent at
                      another speed go unanswered
  --drop-every N      leave every N-th request unanswered
  --modem             a Hayes modem in front: ATE0 -> OK, ATD<n> -> CONNECT,
                      "+++" and ATH0 -> OK
  --dial RESULT       connect (default), busy, no-carrier or silence
  --connect-delay MS  delay before the dial result (default 200)

Other:
  --trace             print every request and reply to stderr
  --help              this text
)";

// Parses through a 64-bit value so that out-of-range input is rejected rather than truncated. For
// example "3000000000" fails the INT32_MAX check and throws, naming the option. A null text,
// meaning the option had no value, throws the same error.
int ToInt(const std::string& option, const char* text)
{
    int64_t value = 0;
    if (!text || !TryStrToInt(text, value) || value < INT32_MIN || value > INT32_MAX)
        throw Exception("Bad value for " + option);
    return int(value);
}

// Reads two unsigned numbers separated by a dot, each 0..255. "1.12" gives a=1 and b=12, while "1"
// or "1.300" throws. The outputs are written only after both numbers pass the checks.
void ParsePair(const std::string& option, const char* text, uint8_t& a, uint8_t& b)
{
    unsigned x = 0, y = 0;
    if (!text || std::sscanf(text, "%u.%u", &x, &y) != 2 || x > 255 || y > 255)
        throw Exception("Bad value for " + option + " (want A.B)");
    a = uint8_t(x);
    b = uint8_t(y);
}

} // namespace

int main(int argc, char** argv)
{
    ReduceTimerSlack();
    try {
        MeterConfig config;
        SimBehaviour behaviour;
        ModemSetup modem;
        // Several options set the transport, and the last one given wins. "--serial X --port 5"
        // serves TCP, and --pty-link has an effect only when the final transport is Pty.
        enum { Tcp, Pty, Serial } transport = Tcp;
        int port = 4001, baud = 19200;
        std::string host = "127.0.0.1", device, ptyLink;
        bool trace = false;
        // Kept apart from config because it is written into register 40027 after construction. It
        // is also the base from which each extra meter's number is counted.
        uint32_t serialNumber = 12345678;
        std::vector<uint8_t> alsoAddresses;
        for (int i = 1; i < argc; ++i) {
            std::string o = argv[i];
            // Points at the next argument, or is null when the option is last. It is consumed only
            // when the value lambda below is called.
            const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
            // Advances i past the value so the loop does not treat it as an option. Flags that
            // take no value never call this, so their following argument is parsed as its own
            // option.
            auto value = [&]() {
                if (!v)
                    throw Exception("Missing value for " + o);
                ++i;
                return v;
            };
            if (o == "--help" || o == "-h") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (o == "--port") {
                port = ToInt(o, value());
                // Zero is accepted here, so the simulator can pick a free port.
                if (port < 0 || port > 65535)
                    throw Exception("Bad port");
                transport = Tcp;
            } else if (o == "--host") {
                host = value();
            } else if (o == "--pty") {
                transport = Pty;
            } else if (o == "--pty-link") {
                ptyLink = value();
            } else if (o == "--serial") {
                device = value();
                transport = Serial;
            } else if (o == "--baud") {
                baud = ToInt(o, value());
            } else if (o == "--address") {
                int a = ToInt(o, value());
                if (a < 1 || a > 247)
                    throw Exception("The address must be 1..247");
                config.address = uint8_t(a);
            } else if (o == "--serial-number") {
                serialNumber = uint32_t(ToInt(o, value()));
            } else if (o == "--also-address") {
                int a = ToInt(o, value());
                if (a < 1 || a > 247)
                    throw Exception("The address must be 1..247");
                alsoAddresses.push_back(uint8_t(a));
            } else if (o == "--line-speed") {
                behaviour.lineBaud = ToInt(o, value());
            } else if (o == "--drop-every") {
                behaviour.dropEvery = ToInt(o, value());
            } else if (o == "--no-address-zero") {
                config.answerAddressZero = false;
            } else if (o == "--model") {
                // Pads or truncates to exactly four characters. "AB" becomes "AB" followed by two
                // spaces, and "ZT-ABC" becomes "ZT-A".
                config.identity.modelCode = value();
                config.identity.modelCode.resize(4, ' ');
            } else if (o == "--modification") {
                // The modification fills identity bytes 0 and 1, and --version fills bytes 2 and
                // 3. With the defaults, "1.12" gives bytes 1 and 12.
                ParsePair(o, value(), config.identity.bytes[0], config.identity.bytes[1]);
            } else if (o == "--version") {
                ParsePair(o, value(), config.identity.bytes[2], config.identity.bytes[3]);
            } else if (o == "--id-bytes") {
                config.identity.byteCount = ToInt(o, value());
            } else if (o == "--flow") {
                config.flowSetPoint = float(StrToReal(value()));
            } else if (o == "--noise") {
                config.flowNoise = float(StrToReal(value()));
            } else if (o == "--no-flags") {
                config.occasionalFlags = false;
            } else if (o == "--capacity") {
                unsigned k = 0, n = 0;
                // K must index one of kArchiveKinds rings. N must be 2..65535 so it fits in
                // uint16_t, and the ring keeps at least one slot.
                if (std::sscanf(value(), "%u=%u", &k, &n) != 2 || k >= kArchiveKinds || n < 2 || n > 65535)
                    throw Exception("Bad value for --capacity (want K=N, K 0..6, N 2..65535)");
                RingSetup& s = config.rings[k];
                s.capacity = uint16_t(n);
                // Keeps the ring's existing state consistent with the new size: count stays below
                // capacity and head stays inside it. For example, a head of 10 with capacity 8
                // becomes 2, and a count of 20 becomes 7.
                s.count = std::min<uint16_t>(s.count, uint16_t(n - 1));
                s.head = uint16_t(s.head % n);
            } else if (o == "--no-reply") {
                behaviour.noReply = true;
            } else if (o == "--bad-crc") {
                behaviour.badCrc = true;
            } else if (o == "--exception") {
                // Only the low byte is kept, so 258 becomes exception code 2.
                behaviour.exceptionCode = ToInt(o, value()) & 0xFF;
            } else if (o == "--drop") {
                behaviour.dropConnection = true;
            } else if (o == "--only-function") {
                behaviour.onlyFunction = uint8_t(ToInt(o, value()));
            } else if (o == "--times") {
                behaviour.times = ToInt(o, value());
            } else if (o == "--latency") {
                behaviour.latencyMs = ToInt(o, value());
            } else if (o == "--split") {
                behaviour.splitBytes = ToInt(o, value());
            } else if (o == "--split-pause") {
                behaviour.splitPauseMs = ToInt(o, value());
            } else if (o == "--wire-speed") {
                behaviour.wireBaud = ToInt(o, value());
            } else if (o == "--modem") {
                modem.enabled = true;
            } else if (o == "--dial") {
                std::string d = value();
                if (d == "connect")
                    modem.dial = ModemSetup::Dial::Connect;
                else if (d == "busy")
                    modem.dial = ModemSetup::Dial::Busy;
                else if (d == "no-carrier")
                    modem.dial = ModemSetup::Dial::NoCarrier;
                else if (d == "silence")
                    modem.dial = ModemSetup::Dial::Silence;
                else
                    throw Exception("Bad value for --dial");
            } else if (o == "--connect-delay") {
                modem.connectDelayMs = ToInt(o, value());
            } else if (o == "--trace") {
                trace = true;
            } else {
                // Every string not matched above ends parsing with an error. This includes a stray
                // value following a flag that takes none.
                throw Exception("Unknown option " + o + " (see --help)");
            }
        }

        // Prepare for the stop requests before any thread starts, then wait for one.
        SetUpConsole(nullptr);
        BeginStopWait();

        // The simulator is built from config before register 40027 is written, so the factory
        // number overrides whatever the configuration put there.
        MeterSimulator sim(config);
        sim.Device().SetHoldingU32(40027, serialNumber);
        for (uint8_t address : alsoAddresses) {
            // Each extra meter copies the main meter's configuration, including identification,
            // flow and rings, and differs only in its address. It never answers address 0, so only
            // the main meter replies to broadcasts on 0.
            MeterConfig other = config;
            other.address = address;
            other.answerAddressZero = false;
            // The pre-increment gives each extra meter the previous meter's number plus one. With
            // the default 12345678 and two --also-address options, the extra meters get 12345679
            // and 12345680.
            sim.AddMeter(other).SetHoldingU32(40027, ++serialNumber);
        }
        // Fault, modem and trace settings are installed before the transport starts, so the very
        // first request already sees them.
        sim.SetBehaviour(behaviour);
        sim.SetModem(modem);
        if (trace)
            sim.SetTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        switch (transport) {
        case Tcp:
            sim.StartTcp(uint16_t(port), host);
            // The port is read back from the simulator rather than taken from the option. With
            // --port 0 this reports the port the system actually chose.
            std::printf("listening on %s:%u\n", host.c_str(), unsigned(sim.Port()));
            break;
        case Pty:
            sim.StartPty(ptyLink);
            // Prints the pty path that was created, not the --pty-link name.
            std::printf("pty %s\n", sim.PtyPath().c_str());
            break;
        case Serial:
            sim.StartSerial(device, baud);
            std::printf("serial %s %d\n", device.c_str(), baud);
            break;
        }
        // When stdout is a pipe it is fully buffered. Without this flush, a parent waiting for the
        // ready line could block until exit.
        std::fflush(stdout);
        WaitForStopRequest();
        // The transport is stopped only after a stop request, and main then returns 0.
        sim.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zt-meter-sim: %s\n", e.what());
        return 1;
    }
}
