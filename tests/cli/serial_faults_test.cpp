// zt-cli on a serial line at its worst: the real binary through a fault
// proxy of our own on a pseudo-terminal pair in front of the simulated
// meter (an echoing RS-485 converter, noise, gaps, lost and flipped bits,
// late and doubled replies, a device that vanishes, a dead line, a modem
// with its result codes and its lost carrier), each case with its exit
// status, a text its standard error must hold and a time bound; and full
// dumps at 1200 and 2400 bit/s against the meter pacing its replies at
// wire speed.

#include "serialproxy.h"
#include "sim/metersim.h"
#include "tests/support/clirunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The configuration blocks of a dump (holding registers), without the
// meter's clock: what must come back the same from every reading.
std::string HoldingSections(const std::string& dump)
{
    std::istringstream in(dump);
    std::string line, kept;
    bool keep = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            const size_t range = line.find("] ");
            keep = range != std::string::npos && line.compare(range + 2, 1, "4") == 0 &&
                   line.rfind("[DateTimeBlock]", 0) != 0;
        }
        if (keep)
            kept += line + "\n";
    }
    return kept;
}

SerialPlan Pass(const ProxyBytes& reply)
{
    return SerialPlan{reply};
}

SerialPlan Honest(int, const ProxyBytes&, const ProxyBytes& reply)
{
    return Pass(reply);
}

// The fault hits the replies to the requests that `pick` chooses (those
// without a reply pass).
SerialRule When(std::function<bool(int index, const ProxyBytes& request)> pick,
                std::function<SerialPlan(const ProxyBytes& reply)> fault)
{
    return [pick, fault](int index, const ProxyBytes& request, const ProxyBytes& reply) {
        return reply.size() >= 5 && pick(index, request) ? fault(reply) : Pass(reply);
    };
}

bool Every(int, const ProxyBytes&)
{
    return true;
}

// The dump's read of holding registers 40128..40254, the first time it is
// sent: the read after it asks for as many registers.
std::function<bool(int, const ProxyBytes&)> SecondHoldingRead()
{
    auto seen = std::make_shared<int>(0);
    return [seen](int, const ProxyBytes& request) {
        return request.size() == 8 && request[1] == 3 && request[2] == 0 && request[3] == 127 &&
               request[5] == 127 && (*seen)++ == 0;
    };
}

std::function<bool(int, const ProxyBytes&)> Once(int at)
{
    return [at](int index, const ProxyBytes&) { return index == at; };
}

// The reply to the second holding read of a dump held back once: the meter
// answers it after its wire time, the proxy `delayMs` later.
SerialRule Late(int delayMs)
{
    return When(SecondHoldingRead(), [delayMs](const ProxyBytes& r) {
        SerialPlan plan{r};
        plan.DelayMs = delayMs;
        return plan;
    });
}

zt_sim::SimBehaviour AtWireSpeed(int baud)
{
    zt_sim::SimBehaviour paced;
    paced.wireBaud = baud;
    paced.splitBytes = 1;
    return paced;
}

ProxyBytes Noise(size_t size)
{
    ProxyBytes data(size);
    uint32_t state = 4711;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return data;
}

struct SerialCase {
    std::string Name;
    SerialRule Rule;
    std::vector<std::string> Command;
    int Status;
    const char* Message; // in standard error; empty: any
    int BoundMs;
    bool SameHolding = false;     // the dump's configuration blocks as read without faults
    zt_sim::ModemSetup Modem = {}; // a modem in front of the meter when enabled
    zt_sim::SimBehaviour Meter = {};
    const char* NeverSent = nullptr; // text the program must not send
};

const std::vector<std::string> kIdentify{"identify"};
const std::vector<std::string> kRead{"read", "40001", "20"};
const std::vector<std::string> kDump{"dump"};

zt_sim::ModemSetup Modem(const std::string& connectText = "CONNECT 19200")
{
    zt_sim::ModemSetup modem;
    modem.enabled = true;
    modem.connectDelayMs = 50;
    modem.connectText = connectText;
    return modem;
}

std::vector<SerialCase> Cases()
{
    std::vector<SerialCase> cases{
        {"honest line", Honest, kIdentify, 0, "", 2000},
        {"converter echoes every request", When(Every,
                                                [](const ProxyBytes& r) {
                                                    SerialPlan plan{r};
                                                    plan.Echo = true;
                                                    return plan;
                                                }),
         kDump, 0, "", 6000, true},
        {"noise, a pause beyond the inter-byte time-out, the reply",
         When(Every,
              [](const ProxyBytes& r) {
                  SerialPlan plan{r};
                  plan.Before = Noise(7);
                  plan.BeforePauseMs = 150;
                  return plan;
              }),
         kRead, 0, "", 2000},
        {"noise right before the reply", When(Every,
                                              [](const ProxyBytes& r) {
                                                  SerialPlan plan{r};
                                                  plan.Before = Noise(5);
                                                  return plan;
                                              }),
         kRead, 0, "", 2000},
        {"gap beyond the inter-byte time-out, once", When(Once(0),
                                                          [](const ProxyBytes& r) {
                                                              SerialPlan plan{r};
                                                              plan.PieceBytes = int(r.size() / 2);
                                                              plan.PieceGapMs = 300;
                                                              return plan;
                                                          }),
         kRead, 0, "", 4000},
        {"lost byte, once", When(Once(0), [](ProxyBytes r) { return r.erase(r.begin() + 4), Pass(r); }), kRead, 0,
         "", 4000},
        {"flipped bit, once", When(Once(0), [](ProxyBytes r) { return r[5] ^= 0x10, Pass(r); }), kRead, 0, "",
         4000},
        {"flipped bit, always", When(Every, [](ProxyBytes r) { return r[5] ^= 0x10, Pass(r); }), kRead, 1,
         "Ошибка CRC в ответе прибора", 6000},
        {"reply 1.3 s late, once, in a dump", Late(1000), kDump, 0, "", 12000, true, {}, AtWireSpeed(9600)},
        {"reply 1.6 s late, once, in a dump", Late(1300), kDump, 0, "", 12000, true, {}, AtWireSpeed(9600)},
        {"every reply twice", When(Every,
                                   [](const ProxyBytes& r) {
                                       SerialPlan plan{r};
                                       plan.Twice = true;
                                       return plan;
                                   }),
         kDump, 0, "", 8000, true},
        {"reply of another slave", When(Every, [](ProxyBytes r) { return r[0] = 9, Pass(Recrc(r)); }), kRead, 1,
         "Ответ прибора не соответствует запросу", 6000},
        {"device gone during a dump", [](int index, const ProxyBytes&, const ProxyBytes& reply) {
             SerialPlan plan{reply};
             plan.Gone = index == 3;
             return plan;
         },
         kDump, 1, "Устройство отключено", 3000},
        {"dead line", When(Every, [](const ProxyBytes&) { return SerialPlan{}; }), kRead, 1,
         "Прибор не отвечает", 5000},
    };
    // Through a modem.
    SerialCase intermediate{"modem: CARRIER and PROTOCOL before CONNECT", Honest, kIdentify, 0, "", 4000};
    intermediate.Modem = Modem("CARRIER 28800\r\n\r\nPROTOCOL: LAPM\r\n\r\nCONNECT 28800");
    cases.push_back(intermediate);
    SerialCase busy{"modem: BUSY", Honest, kIdentify, 1, "BUSY", 3000};
    busy.Modem = Modem();
    busy.Modem.dial = zt_sim::ModemSetup::Dial::Busy;
    cases.push_back(busy);
    SerialCase lost{"modem: carrier lost in a reading", Honest, kRead, 1, "Связь с модемом потеряна", 3000};
    lost.Modem = Modem();
    lost.Meter.dropConnection = true;
    lost.Meter.onlyFunction = 3;
    lost.Meter.times = 1;
    lost.NeverSent = "+++";
    cases.push_back(lost);
    SerialCase gone{"modem: device gone while dialling",
                    [](int index, const ProxyBytes&, const ProxyBytes& reply) {
                        SerialPlan plan{reply};
                        plan.Gone = index == 1;
                        return plan;
                    },
                    kIdentify, 1, "Устройство отключено", 3000};
    gone.Modem = Modem();
    gone.Modem.dial = zt_sim::ModemSetup::Dial::Silence;
    cases.push_back(gone);
    return cases;
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(SerialFaults, EveryCaseEndsWithItsStatusAndMessageInTime)
{
    zt_sim::MeterSimulator sim;
    sim.StartPty();
    const CliResult reference = RunCli({"--serial", sim.PtyPath(), "dump"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string holding = HoldingSections(reference.out);
    ASSERT_NE(holding.find("[WorkSetupBlock]"), std::string::npos);

    std::printf("| case | command | exit | ms | message |\n|---|---|---|---|---|\n");
    for (const SerialCase& c : Cases()) {
        sim.SetModem(c.Modem);
        sim.SetBehaviour(c.Meter);
        SerialFaultProxy proxy(sim.PtyPath(), c.Rule);
        std::vector<std::string> args{"--serial", proxy.Path()};
        if (c.Modem.enabled)
            args.insert(args.end(), {"--modem", "8 800 12"});
        args.insert(args.end(), c.Command.begin(), c.Command.end());
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = RunCli(args, c.BoundMs + 10000);
        const long long ms = MsSince(start);
        const std::string firstLine = r.err.substr(0, r.err.find('\n'));
        std::printf("| %s | %s | %d | %lld | %s |\n", c.Name.c_str(), Joined(c.Command).c_str(), r.status, ms,
                    firstLine.c_str());
        EXPECT_EQ(r.status, c.Status) << c.Name << ": " << r.err;
        EXPECT_NE(r.err.find(c.Message), std::string::npos) << c.Name << ": " << r.err;
        EXPECT_LT(ms, c.BoundMs) << c.Name;
        if (c.SameHolding) {
            EXPECT_EQ(HoldingSections(r.out), holding) << c.Name;
        }
        if (c.Command == kRead && c.Status == 0) {
            EXPECT_NE(r.out.find("40001 "), std::string::npos) << c.Name;
        }
        if (c.NeverSent) {
            EXPECT_EQ(proxy.Sent().find(c.NeverSent), std::string::npos) << c.Name;
        }
    }
}

// The full dump at low speeds, the meter answering byte by byte at the
// wire's pace: every reply takes its wire time, 2.2 s for 127 registers at
// 1200 bit/s.
TEST(SerialFaults, DumpAtLowSpeeds_CompletesWithTheMetersValues)
{
    zt_sim::MeterSimulator sim;
    sim.StartPty();
    const CliResult reference = RunCli({"--serial", sim.PtyPath(), "dump"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (int baud : {1200, 2400}) {
        sim.SetBehaviour(AtWireSpeed(baud));
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = RunCli({"--serial", sim.PtyPath(), "--baud", std::to_string(baud), "dump"}, 60000);
        std::printf("dump at %d bit/s: exit %d, %lld ms\n", baud, r.status, MsSince(start));
        ASSERT_EQ(r.status, 0) << baud << ": " << r.err;
        EXPECT_EQ(HoldingSections(r.out), HoldingSections(reference.out)) << baud;
    }
}
