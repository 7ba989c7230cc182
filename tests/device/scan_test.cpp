// Finding a meter: the order of the points and the time-outs, then the scan
// end to end against simulated meters on a pseudo-terminal at their own
// speed with wire-speed pacing, and on a TCP "bus" of several meters.

#include "channels/comportchanel.h"
#include "channels/tcpchanel.h"
#include "device/zt_scan.h"
#include "sim/metersim.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// With LastSpeed 57600 and LastAddressUsed 12, the order opens with address 1 at 19200 and 9600,
// then the last used point {57600, 12}, then address 1 at the other six speeds, and only then
// 57600's remaining addresses from 2.
TEST(ScanOrder, LikelyPointsFirstThenEveryPointOnce)
{
    ZT_ScanSetup setup;
    setup.LastSpeed = 57600;
    setup.LastAddressUsed = 12;
    const std::vector<ZT_ScanPoint> order = ScanOrder(setup);
    // 8 speeds × 247 addresses = 1976 points, so no point is dropped or added.
    ASSERT_EQ(order.size(), 8u * 247u);
    const std::vector<ZT_ScanPoint> head(order.begin(), order.begin() + 10);
    const std::vector<ZT_ScanPoint> expected{{19200, 1}, {9600, 1},  {57600, 12}, {115200, 1}, {57600, 1},
                                             {38400, 1}, {4800, 1},  {2400, 1},    {1200, 1},   {57600, 2}};
    EXPECT_EQ(head, expected);
    // Every address of the last used speed before any other speed's.
    for (size_t i = 9; i < 9 + 245; ++i)
        EXPECT_EQ(order[i].Speed, 57600) << i;
    // Inserting each (speed, address) pair into a set fails on a repeat, so with the size check
    // every point appears exactly once.
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const ZT_ScanPoint& point : order)
        EXPECT_TRUE(seen.insert({point.Speed, point.Address}).second) << point.Speed << " " << point.Address;
}

TEST(ScanOrder, KeepsToTheGivenSpeedsAndAddresses)
{
    ZT_ScanSetup setup;
    setup.Speeds = {4800, 9600};
    setup.FirstAddress = 5;
    setup.LastAddress = 7;
    setup.LastSpeed = 19200; // not offered: its points are left out
    // 9600 is tried before 4800 though listed after it, each speed runs addresses 5 to 7 in order,
    // and nothing at 19200 appears.
    const std::vector<ZT_ScanPoint> expected{{9600, 5}, {9600, 6}, {9600, 7}, {4800, 5}, {4800, 6}, {4800, 7}};
    EXPECT_EQ(ScanOrder(setup), expected);

    // Behind a gateway: addresses only, address 1 and the last one first.
    ZT_ScanSetup gateway;
    // An empty speed list gives one Speed-0 point per address: 247 points, with address 1, then
    // LastAddressUsed 30, then 2 onwards.
    gateway.Speeds.clear();
    gateway.LastAddressUsed = 30;
    const std::vector<ZT_ScanPoint> order = ScanOrder(gateway);
    ASSERT_EQ(order.size(), 247u);
    EXPECT_EQ(order[0], (ZT_ScanPoint{0, 1}));
    EXPECT_EQ(order[1], (ZT_ScanPoint{0, 30}));
    EXPECT_EQ(order[2], (ZT_ScanPoint{0, 2}));
}

TEST(ScanTimeouts, FitTheWireTimeOfEachSpeed)
{
    // 17 bytes of request and reply: 142 ms at 1200 bit/s, 1.5 ms at 115200.
    EXPECT_EQ(ScanReplyTimeoutMs(1200, 4, 13), 142 + 25);
    EXPECT_EQ(ScanReplyTimeoutMs(115200, 4, 13), 2 + 25);
    EXPECT_EQ(ScanIntervalMs(1200), 34);
    EXPECT_EQ(ScanIntervalMs(115200), 10);
}

// Outcome of one scan: the text of the Exception it ended with (empty if none), the meters in the
// shared state, and the wall time.
struct TScanRun {
    std::string Error;
    std::vector<ZT_FoundMeter> Found;
    double Seconds = 0;
};

// Runs the scan on the caller's thread with a fresh state. An Exception is recorded rather than
// failing here, so each test checks Error itself.
TScanRun RunScan(TChanelHelperBase& chanel, const ZT_ScanSetup& setup, TInteractContainer* container = nullptr)
{
    auto state = std::make_shared<ZT_ScanState>();
    ZT_ScanAlgorithm scan(&chanel, setup, state, container);
    TScanRun run;
    const auto start = Clock::now();
    try {
        scan.Execute();
    } catch (const Exception& error) {
        run.Error = error.what();
    }
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read even after an error, so meters found before it are kept.
    run.Found = state->Get().Found;
    // Closing lets ScanTcpBus run a second scan through the same helper.
    chanel.Close(nullptr);
    return run;
}

struct TPtyCase {
    int MeterSpeed;
    int MeterAddress;
    int LastSpeed;
    int LastAddress; // of the range scanned: keeps a miss short
    double WithinSeconds;
};

class ScanPty : public ::testing::TestWithParam<TPtyCase> {};

TEST_P(ScanPty, FindsTheMeterAtItsSpeedAndAddress)
{
    // The meter answers only at MeterSpeed and MeterAddress while the channel opens at LastSpeed.
    // The value stored at 40027 must come back as the serial number.
    const TPtyCase c = GetParam();
    zt_sim::MeterConfig config;
    config.address = uint8_t(c.MeterAddress);
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    sim.Device().SetHoldingU32(40027, 31415926);
    zt_sim::SimBehaviour line;
    line.lineBaud = c.MeterSpeed;
    line.wireBaud = c.MeterSpeed;
    sim.SetBehaviour(line);
    sim.StartPty();

    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = sim.PtyPath();
    chanel.Params.Speed = c.LastSpeed;
    ZT_ScanSetup setup;
    setup.LastSpeed = c.LastSpeed;
    setup.LastAddress = c.LastAddress;
    const TScanRun run = RunScan(chanel, setup);

    EXPECT_EQ(run.Error, "");
    ASSERT_EQ(run.Found.size(), 1u);
    const ZT_FoundMeter& meter = run.Found[0];
    EXPECT_EQ(meter.Speed, c.MeterSpeed);
    EXPECT_EQ(meter.Address, c.MeterAddress);
    EXPECT_TRUE(meter.Known);
    EXPECT_EQ(meter.Model, "ZT-A");
    EXPECT_TRUE(meter.HasSerialNumber);
    EXPECT_EQ(meter.SerialNumber, 31415926u);
    EXPECT_LT(run.Seconds, c.WithinSeconds);
}

// Address 1 at 19200 is the first point, and address 1 at 1200 is among the first nine. At 38400
// the scan reaches 42 right after those nine. The last case's range is cut to 20 addresses to keep
// its misses short.
INSTANTIATE_TEST_SUITE_P(Speeds, ScanPty,
                         ::testing::Values(TPtyCase{19200, 1, 19200, 247, 1.0}, // factory settings
                                           TPtyCase{1200, 1, 19200, 247, 2.0},  // address 1, slowest speed
                                           TPtyCase{38400, 42, 38400, 247, 3.0}, // known speed only
                                           TPtyCase{4800, 9, 19200, 20, 6.0}));  // neither known

// Three meters share one TCP simulator at addresses 3, 7 and 30, with serials 300, 700 and 3000.
// LastAddress 40 covers them all.
TEST(ScanTcpBus, AllFindsEveryMeterAndFirstStopsAtOne)
{
    zt_sim::MeterConfig config;
    config.address = 7;
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    sim.Device().SetHoldingU32(40027, 700);
    for (uint8_t address : {3, 30}) {
        zt_sim::MeterConfig other = config;
        other.address = address;
        other.identity.modelCode = address == 30 ? "ZT-E" : "ZT-A";
        sim.AddMeter(other).SetHoldingU32(40027, address * 100u);
    }
    sim.StartTcp(0);

    TcpChanelHelper chanel;
    chanel.Params.TcpAddress = "127.0.0.1";
    chanel.Params.TcpPort = sim.Port();
    chanel.Params.TcpTimeout = 20;
    ZT_ScanSetup setup;
    setup.LastAddress = 40;
    setup.StopAtFirst = false;
    TScanRun run = RunScan(chanel, setup);
    EXPECT_EQ(run.Error, "");
    // Without StopAtFirst every meter is found, in ascending address order, each with Speed 0.
    ASSERT_EQ(run.Found.size(), 3u);
    const std::vector<std::tuple<int, std::string, uint32_t>> expected{{3, "ZT-A", 300}, {7, "ZT-A", 700},
                                                                       {30, "ZT-E", 3000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.Found[i].Speed, 0);
        EXPECT_EQ(std::make_tuple(run.Found[i].Address, run.Found[i].Model, run.Found[i].SerialNumber), expected[i]);
    }

    // With StopAtFirst the same bus yields only address 3.
    setup.StopAtFirst = true;
    run = RunScan(chanel, setup);
    ASSERT_EQ(run.Found.size(), 1u);
    EXPECT_EQ(run.Found[0].Address, 3);
}

TEST(ScanCancel, EndsWithinAProbeOfTheRequest)
{
    // Only 1200 is offered while the simulator runs at 115200, so every probe times out. The
    // thread sets the cancel flag after 400 ms, and the scan must end within 300 ms more with
    // kCancelText.
    zt_sim::MeterSimulator sim; // at address 1, but never heard: its speed is not offered
    zt_sim::SimBehaviour line;
    line.lineBaud = 115200;
    sim.SetBehaviour(line);
    sim.StartPty();
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = sim.PtyPath();
    ZT_ScanSetup setup;
    setup.Speeds = {1200};
    TInteractContainer container;
    container.Assign(std::make_unique<TInteract>());
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        container.Acquire()->SetCancel(true);
        container.Release(false);
    });
    const TScanRun run = RunScan(chanel, setup, &container);
    // Joined before the container, which the thread uses, leaves scope.
    canceller.join();
    EXPECT_EQ(run.Error, kCancelText);
    EXPECT_TRUE(run.Found.empty());
    EXPECT_LT(run.Seconds, 0.4 + 0.3);
}

TEST(ScanLineFailure, APortThatCannotOpenEndsTheScanWithItsError)
{
    // A port that cannot open must end the scan with a non-empty error within a second instead of
    // moving on through the other points.
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = "/dev/zt-no-such-port";
    const TScanRun run = RunScan(chanel, ZT_ScanSetup{});
    EXPECT_NE(run.Error, "");
    EXPECT_LT(run.Seconds, 1.0);
}

} // namespace
