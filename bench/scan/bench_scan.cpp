// The scan for a meter against its limit: the real serial channel on a
// pseudo-terminal to the simulated meter, which hears only its own speed and
// paces every byte at that speed. The limit of a scan is what it cannot
// avoid: the fitted time-out of every point that stays silent before the
// meter is found, the wire time of the meter's identification and
// serial-number exchanges, and the system's own pauses (the quiet line of
// four character times before every request, 1 ms after every exchange in
// the channel, 1 ms after each close and each open of the port when the
// speed changes).
//
//   bench_scan [--reps N] [--quick]    (--quick leaves out the whole grid)

#include "channels/comportchanel.h"
#include "device/zt_scan.h"
#include "sim/metersim.h"
#include "util/sysutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double WireMs(int32_t bytes, int32_t speed)
{
    return bytes * 10 * 1000.0 / speed;
}

// The quiet line the serial channel waits for before a request: four
// character times, in whole ms.
double QuietMs(int32_t speed)
{
    return double((40 * 1000 + speed - 1) / speed);
}

// The limit of a scan of `setup` that ends after the point `meter` (or after
// every point when the scan goes on), in ms.
double LimitMs(const ZT_ScanSetup& setup, const ZT_ScanPoint& meter)
{
    const std::vector<ZT_ScanPoint> order = ScanOrder(setup);
    double limit = 0;
    int32_t openSpeed = -1;
    for (const ZT_ScanPoint& point : order) {
        if (point.Speed != openSpeed) {
            limit += openSpeed < 0 ? 1 : 2;
            openSpeed = point.Speed;
        }
        if (point == meter) {
            limit += WireMs(4 + 13, point.Speed) + WireMs(8 + 9, point.Speed) + 2 + 2 * QuietMs(point.Speed);
            if (setup.StopAtFirst)
                break;
        } else {
            // The channel waits the wire time of the reply on top of what
            // the scan asks, which is the request's wire time and the
            // turnaround: together ScanReplyTimeoutMs of both frames.
            limit += ScanReplyTimeoutMs(point.Speed, 4, 13) + 1 + QuietMs(point.Speed);
        }
    }
    return limit;
}

struct Case {
    std::string Name;
    ZT_ScanPoint Meter;
    int32_t LastSpeed;
    bool All;
    double TargetS;
};

// One scan; its time in ms, negative when the meter was not found.
double RunOnce(const Case& c)
{
    zt_sim::MeterConfig config;
    config.address = uint8_t(c.Meter.Address);
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    zt_sim::SimBehaviour line;
    line.lineBaud = c.Meter.Speed;
    line.wireBaud = c.Meter.Speed;
    sim.SetBehaviour(line);
    sim.StartPty();
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = sim.PtyPath();
    ZT_ScanSetup setup;
    setup.LastSpeed = c.LastSpeed;
    setup.StopAtFirst = !c.All;
    auto state = std::make_shared<ZT_ScanState>();
    ZT_ScanAlgorithm scan(&chanel, setup, state, nullptr);
    const auto start = Clock::now();
    scan.Execute();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    chanel.Close(nullptr);
    const auto found = state->Get().Found;
    const bool ok = found.size() == 1 && found[0].Speed == c.Meter.Speed && found[0].Address == c.Meter.Address;
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    ReduceTimerSlack();
    int reps = 3;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reps" && i + 1 < argc)
            reps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: bench_scan [--reps N] [--quick]\n");
            return 2;
        }
    }
    std::vector<Case> cases{{"factory settings 19200/1", {19200, 1}, 19200, false, 1}};
    for (int32_t speed : kScanSpeeds)
        cases.push_back({Format("address 1 at %d", int(speed)), {speed, 1}, 19200, false, 5});
    cases.push_back({"address 247 at known 19200", {19200, 247}, 19200, false, 20});
    if (!quick)
        cases.push_back({"whole grid (1976 points)", {1200, 247}, 19200, true, 180});

    std::printf("%-30s %5s %10s %10s %7s %8s\n", "case", "runs", "median s", "limit s", "ratio", "target s");
    for (const Case& c : cases) {
        const int runs = c.All ? 1 : reps;
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const double ms = RunOnce(c);
            if (ms < 0) {
                std::printf("%-30s: the meter was not found\n", c.Name.c_str());
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        ZT_ScanSetup setup;
        setup.LastSpeed = c.LastSpeed;
        setup.StopAtFirst = !c.All;
        const double limit = LimitMs(setup, c.Meter);
        std::printf("%-30s %5d %10.3f %10.3f %7.4f %8.0f\n", c.Name.c_str(), runs, median / 1000, limit / 1000,
                    median / limit, c.TargetS);
        std::fflush(stdout);
    }
    return 0;
}
