// The meters' history against the line and against its own size.
//
// 1. A revisit of the hourly ring one day after the full ring was read
//    against that full reading, each as a program started afresh does it
//    (identification, serial number, ring pointers, then the records),
//    over loopback TCP to the simulated meter paced at wire speed. The wire
//    time is every request and reply byte the simulator saw at 10 bit times
//    per byte; the measured time is the whole operation.
// 2. Opening the history of a meter with 100 visits and 10 full rings of
//    hourly records: the store opened, the time line with its words, every
//    held hourly record and their rows in the archive table.
//
//   bench_history [--quick]   (--quick: 115200 bit/s instead of 19200)

#include "channels/tcpchanel.h"
#include "device/zt_archivetable.h"
#include "engine/processwrapper.h"
#include "history/zt_historyarchive.h"
#include "sim/metersim.h"
#include "util/sysutil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

using namespace ZT_namespace;
using namespace ZT_History;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Bytes that crossed the line, counted at the simulator.
class TWireCount {
public:
    explicit TWireCount(zt_sim::MeterSimulator& sim)
    {
        sim.SetTrace([this](const std::string& line) {
            // "<- 01 41 ..." or "-> ...": three characters a byte after the arrow.
            std::lock_guard<std::mutex> guard(mutex_);
            bytes_ += (line.size() - 2) / 3;
        });
    }
    size_t Take()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::exchange(bytes_, 0);
    }

private:
    std::mutex mutex_;
    size_t bytes_ = 0;
};

struct TVisitResult {
    double Ms = 0;
    size_t WireBytes = 0;
    uint32_t RecordReads = 0;
    int32_t Shown = 0;
};

// One visit as a program started afresh: a new device model on a new
// connection, the history reading of the hourly ring.
TVisitResult Visit(zt_sim::MeterSimulator& sim, TWireCount& wire, ZT_HistoryStore& store)
{
    TcpChanelHelper chanel;
    chanel.Params.TcpAddress = "127.0.0.1";
    chanel.Params.TcpPort = sim.Port();
    chanel.Params.NetAddr = 1;
    chanel.Open(nullptr);
    ZT_Helper device;
    device.SetChanel(&chanel);
    wire.Take();
    const uint32_t reads = sim.Device().RequestCount(65);
    TQueueDispatcher dispatcher;
    TDispatcherScope scope(&dispatcher);
    TProcessWrapper wrapper(7);
    bool done = false, failed = false;
    wrapper.OnComplete = [&](int32_t, int32_t) { done = true; };
    wrapper.OnError = [&](int32_t, int32_t, int32_t) { done = failed = true; };
    ZT_ReadArchiveDataSetup setup;
    setup.Kinds = {kHourlyArchive};
    setup.KindMask = 1 << kHourlyArchive;
    TArchiveResultStruct result;
    const auto start = Clock::now();
    wrapper.Start(std::make_unique<ZT_HistoryArchiveAlgorithm>(setup, &device, nullptr, &store,
                                                               TVisitStruct{"bench", "tcp", 1}, true, &result),
                  0);
    while (!done)
        dispatcher.WaitUntil([&] { return done; }, 1000);
    TVisitResult r;
    r.Ms = Ms(start);
    r.WireBytes = wire.Take();
    r.RecordReads = sim.Device().RequestCount(65) - reads;
    r.Shown = result.Kinds[kHourlyArchive].Shown;
    chanel.Close(nullptr);
    if (failed || !result.Recorded)
        throw Exception("the reading failed: " + result.Problem);
    return r;
}

void AddHours(zt_sim::MeterSimulator& sim, int count)
{
    const zt_sim::ArchiveRing ring = sim.Device().Ring(0);
    const uint8_t* newest = ring.Slot(uint16_t((ring.Head() + ring.LastIndex()) % ring.Capacity()));
    const zt_sim::CivilTime t{2000 + newest[0], newest[1], newest[2], newest[3], newest[4], newest[5]};
    for (int i = 1; i <= count; ++i)
        sim.Device().AppendRecord(
            0, zt_sim::BuildArchiveRecord(zt_sim::SecondsToCivil(zt_sim::CivilToSeconds(t) + 3600 * i), {}));
}

void Revisit(int baud, const std::string& folder)
{
    zt_sim::MeterSimulator sim;
    zt_sim::SimBehaviour behaviour;
    behaviour.wireBaud = baud;
    sim.Device().SetOccasionalFlags(false);
    sim.SetBehaviour(behaviour);
    sim.StartTcp(0);
    TWireCount wire(sim);
    ZT_HistoryStore store(folder + "/revisit.sqlite");
    const TVisitResult full = Visit(sim, wire, store);
    AddHours(sim, 24);
    const TVisitResult again = Visit(sim, wire, store);
    const auto wireMs = [&](size_t bytes) { return double(bytes) * 10 * 1000 / baud; };
    std::printf("%-34s %6s %8s %10s %12s %8s\n", "case", "bit/s", "reads", "wire ms", "measured ms", "shown");
    std::printf("%-34s %6d %8u %10.1f %12.1f %8d\n", "full hourly ring (first visit)", baud, full.RecordReads,
                wireMs(full.WireBytes), full.Ms, full.Shown);
    std::printf("%-34s %6d %8u %10.1f %12.1f %8d\n", "revisit one day later", baud, again.RecordReads,
                wireMs(again.WireBytes), again.Ms, again.Shown);
    std::printf("ratio full / revisit: wire %.1fx, measured %.1fx\n\n",
                double(full.WireBytes) / double(again.WireBytes), full.Ms / again.Ms);
}

void OpenHistory(const std::string& folder)
{
    const std::string path = folder + "/big.sqlite";
    const TMeterKeyStruct key{"ZT-A", "1.0", 777};
    {
        ZT_HistoryStore store(path);
        const int64_t meter = store.MeterId(key);
        ZT_RegisterImages images;
        for (int visit = 0; visit < 100; ++visit) {
            images.Set(ZT_Fields::Du, uint16_t(visit));
            TEventStruct e;
            e.Meter = meter;
            e.Kind = TEventKind::Identify;
            store.AddEvent(e);
            e.Kind = TEventKind::Snapshot;
            e.Blocks = SnapshotWords(images);
            store.AddEvent(e);
        }
        // Ten generations of a full ring of 1023 records, each hour stamped.
        for (int ring = 0; ring < 10; ++ring) {
            std::vector<std::string> records;
            for (int i = 0; i < 1023; ++i) {
                const int64_t hour = int64_t(ring) * 1023 + i;
                const zt_sim::CivilTime t = zt_sim::SecondsToCivil(
                    zt_sim::CivilToSeconds({2020, 1, 1, 0, 0, 0}) + 3600 * hour);
                const std::vector<uint8_t> r = zt_sim::BuildArchiveRecord(t, {});
                records.emplace_back(r.begin(), r.end());
            }
            store.AddRecords(meter, 0, 0, 1023, records, TRingStateStruct{1023, 0, 1023, 0}, 0);
        }
    }
    std::vector<double> times;
    size_t events = 0, rows = 0;
    for (int run = 0; run < 7; ++run) {
        const auto start = Clock::now();
        ZT_HistoryStore store(path);
        const auto meter = store.FindMeter(key.Serial);
        const std::vector<TEventStruct> line = store.Events(meter->Id, true);
        const std::vector<THeldRecordStruct> held = store.Records(meter->Id, 0);
        std::vector<ArchiveStruct> records(held.size());
        for (size_t i = 0; i < held.size(); ++i)
            std::copy_n(held[i].Bytes.begin(), std::min(held[i].Bytes.size(), records[i].Bytes.size()),
                        records[i].Bytes.begin());
        const TArchiveTableStruct table = ArchiveTable(kHourlyArchive, records);
        times.push_back(Ms(start));
        events = line.size();
        rows = table.Rows.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("open a history of %zu events and %zu hourly records (10 rings): median %.1f ms, max %.1f ms "
                "(target < 200 ms)\n",
                events, rows, times[times.size() / 2], times.back());
}

} // namespace

int main(int argc, char** argv)
{
    ReduceTimerSlack();
    int baud = 19200;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick") {
            baud = 115200;
        } else {
            std::fprintf(stderr, "usage: bench_history [--quick]\n");
            return 2;
        }
    }
    char pattern[] = "/tmp/zt-bench-history-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        return 1;
    int status = 0;
    try {
        Revisit(baud, folder);
        OpenHistory(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_history: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
