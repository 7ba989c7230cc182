// Keeping the link against the simulated meter: a gateway that restarts, a
// serial adapter plugged in again under another number (a pseudo-terminal
// behind a fixed link standing for /dev/serial/by-id) and a modem whose
// carrier dropped are opened again and polling goes on with the same meter;
// another meter on the line ends the reconnect, and an interrupted write
// stays interrupted.

#include "channels/comportchanel.h"
#include "channels/moxaport.h"
#include "channels/tcpchanel.h"
#include "device/zt_algorithm.h"
#include "device/zt_reconnect.h"
#include "sim/metersim.h"
#include "tests/support/ptypair.h"
#include "tests/support/tempdir.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// Bounded, so that a fault fails the test instead of holding it.
const ZT_ReconnectSetup kQuickSchedule{{100, 200, 300}, 8, 0};

// The hooks' lines, gathered from the worker.
struct THeard {
    std::mutex Mutex;
    std::vector<std::string> Countdown, Said;
    ZT_ReconnectHooks Hooks()
    {
        return {[this](const std::string& text) {
                    std::lock_guard<std::mutex> guard(Mutex);
                    Countdown.push_back(text);
                },
                [this](const std::string& text) {
                    std::lock_guard<std::mutex> guard(Mutex);
                    Said.push_back(text);
                }};
    }
};

std::string Failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}

void IdentifyAndPoll(ZT_Helper& device)
{
    IdentifyForRead(&device, nullptr);
    device.ReadRegisters(ZT_namespace::ZT_Blocks::CurrentParamsBlock.First,
                         ZT_namespace::ZT_Blocks::CurrentParamsBlock.Count, nullptr, 1);
}

class TcpReconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<zt_sim::MeterSimulator>();
        sim->StartTcp(0);
        port = sim->Port();
        chanel.Params = {"127.0.0.1", port, 1, 300, 0, {}};
        OpenChanelAlgorithm(&chanel, nullptr).Execute();
        device.SetChanel(&chanel);
        device.RetryPauseMs = 50;
        IdentifyAndPoll(device);
    }
    // The gateway restarts with `serial` behind it, `afterMs` later.
    std::thread RestartLater(uint32_t serial, int afterMs)
    {
        return std::thread([this, serial, afterMs] {
            PauseMs(afterMs);
            auto next = std::make_unique<zt_sim::MeterSimulator>();
            next->Device().SetHoldingU32(40027, serial);
            next->StartTcp(port);
            sim = std::move(next);
        });
    }

    std::unique_ptr<zt_sim::MeterSimulator> sim;
    uint16_t port = 0;
    TcpChanelHelper chanel;
    ZT_Helper device;
    THeard heard;
};

TEST_F(TcpReconnect, GatewayRestart_FailedThenOpenedAgainWithTheSameMeterAndPollingGoesOn)
{
    const ZT_MeterKeyStruct meter = CurrentMeterKey(device);
    ASSERT_TRUE(meter.Known);
    sim->Stop();
    EXPECT_NE(Failure([&] { IdentifyAndPoll(device); }), "");
    EXPECT_TRUE(chanel.LinkLost);
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_EQ(chanel.LostReason(), TcpChanelHelper::LostText(Format("127.0.0.1:%u", unsigned(port))));

    // The first attempts find nobody listening; the gateway is back later.
    std::thread gateway = RestartLater(12345678, 250);
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(Failure([&] { ReconnectMeter(&device, meter, kQuickSchedule, nullptr, heard.Hooks()); }), "");
    gateway.join();
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_TRUE(chanel.IsOpen());
    EXPECT_FALSE(chanel.LinkLost);
    EXPECT_EQ(CurrentMeterKey(device), meter);
    ASSERT_FALSE(heard.Said.empty());
    EXPECT_EQ(heard.Said.back(), "Связь восстановлена: ZT-A, заводской номер 12345678");
    EXPECT_NE(heard.Said.front().find("Попытка 1: Ошибка - 111"), std::string::npos) << heard.Said.front();
    EXPECT_EQ(heard.Countdown.front(), "Повторное открытие канала через 1 с (попытка 1)");
    // Polling goes on with the meter as it was.
    EXPECT_EQ(Failure([&] { IdentifyAndPoll(device); }), "");
}

TEST_F(TcpReconnect, AnotherMeterAnswers_TheInterruptedWriteIsNotContinuedOnIt)
{
    const ZT_MeterKeyStruct meter = CurrentMeterKey(device);
    // The write-all breaks on its first block: reported as interrupted.
    zt_sim::SimBehaviour drop;
    drop.dropConnection = true;
    drop.onlyFunction = 16;
    sim->SetBehaviour(drop);
    ZT_MultiReadWriteAlgorithm writeAll(kWriteAllOperation, &device, nullptr, false);
    const std::string interrupted = Failure([&] { writeAll.Execute(); });
    EXPECT_EQ(
        interrupted.rfind("Запись прервана на блоке \"Параметры идентификации\": Соединение с 127.0.0.1:", 0),
        0u)
        << interrupted;
    ASSERT_TRUE(chanel.LinkLost);
    sim->Stop();

    std::thread gateway = RestartLater(777, 0);
    gateway.join();
    const uint16_t before = sim->Device().Holding(40001);
    const std::string refused =
        Failure([&] { ReconnectMeter(&device, meter, kQuickSchedule, nullptr, heard.Hooks()); });
    EXPECT_EQ(refused, OtherMeterText(meter, {true, "ZT-A", 777}));
    EXPECT_NE(
        refused.find("другой прибор: ZT-A, заводской номер 00000777 (был ZT-A, заводской номер 12345678)"),
        std::string::npos);
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_FALSE(device.IsIdentified());
    // Nothing of the first meter's session reaches the other one.
    EXPECT_NE(Failure([&] { WriteConfirmed(&device, 40001, 1, nullptr, 1); }), "");
    EXPECT_EQ(sim->Device().Holding(40001), before);
}

TEST(SerialReconnect, AdapterPluggedInAgainUnderAnotherNumber_FoundByItsStableName)
{
    // Opened by the device's own name with the stable names in a folder, and
    // opened by the stable name itself: both find the pty again.
    for (const bool byLink : {false, true}) {
        SCOPED_TRACE(byLink ? "opened by the link" : "opened by the device");
        TempDir folder;
        const std::string link = folder.File("usb-ZT_Converter_A1-if00-port0");
        auto sim = std::make_unique<zt_sim::MeterSimulator>();
        sim->StartPty(link);
        const std::string firstPath = sim->PtyPath();

        ComPortChanelHelper chanel;
        chanel.Params.ComPortName = byLink ? link : firstPath;
        chanel.Params.NetAddr = 1;
        chanel.StableFolder = folder.Path;
        OpenChanelAlgorithm(&chanel, nullptr).Execute();
        EXPECT_EQ(chanel.StableName, link);
        ZT_Helper device;
        device.SetChanel(&chanel);
        device.RetryPauseMs = 50;
        IdentifyAndPoll(device);
        const ZT_MeterKeyStruct meter = CurrentMeterKey(device);

        sim->Stop(); // unplugged
        EXPECT_EQ(Failure([&] { IdentifyAndPoll(device); }), "Устройство отключено");
        EXPECT_TRUE(chanel.LinkLost);
        // Another device takes the number the adapter had.
        PtyPair other;
        sim = std::make_unique<zt_sim::MeterSimulator>();
        sim->StartPty(link);
        EXPECT_NE(sim->PtyPath(), firstPath);

        THeard heard;
        EXPECT_EQ(Failure([&] { ReconnectMeter(&device, meter, kQuickSchedule, nullptr, heard.Hooks()); }),
                  "");
        EXPECT_TRUE(chanel.IsOpen());
        EXPECT_EQ(Failure([&] { IdentifyAndPoll(device); }), "");
        // The settings stay as the user gave them.
        EXPECT_EQ(chanel.Params.ComPortName, byLink ? link : firstPath);
        chanel.Close(nullptr);
    }
}

TEST(SerialReconnect, ModemCarrierLost_DialledAgainAndTheSameMeterGoesOn)
{
    zt_sim::MeterSimulator sim;
    zt_sim::ModemSetup modem;
    modem.enabled = true;
    modem.connectDelayMs = 50;
    sim.SetModem(modem);
    sim.StartPty();
    ComPortChanelHelper chanel;
    chanel.Params.ComPortName = sim.PtyPath();
    chanel.Params.NetAddr = 1;
    chanel.Params.ModemConnection = true;
    chanel.Params.PhoneNumber = "123";
    chanel.EscapeGuardMs = 100;
    OpenChanelAlgorithm(&chanel, nullptr).Execute();
    ASSERT_TRUE(chanel.IsOpen());
    ZT_Helper device;
    device.SetChanel(&chanel);
    device.RetryPauseMs = 50;
    IdentifyAndPoll(device);
    const ZT_MeterKeyStruct meter = CurrentMeterKey(device);

    zt_sim::SimBehaviour drop; // the carrier drops instead of a reply
    drop.dropConnection = true;
    drop.times = 1;
    sim.SetBehaviour(drop);
    EXPECT_EQ(Failure([&] { IdentifyAndPoll(device); }), "Связь с модемом потеряна");
    EXPECT_TRUE(chanel.LinkLost);
    EXPECT_FALSE(sim.ModemConnected());

    THeard heard;
    EXPECT_EQ(Failure([&] { ReconnectMeter(&device, meter, kQuickSchedule, nullptr, heard.Hooks()); }), "");
    EXPECT_TRUE(sim.ModemConnected()); // dialled again
    EXPECT_EQ(Failure([&] { IdentifyAndPoll(device); }), "");
    chanel.Close(nullptr);
}

TEST(SerialReconnect, StableName_TheLinkOfTheSameDeviceOrNone)
{
    TempDir folder;
    PtyPair line, other;
    ASSERT_EQ(::symlink(other.SlavePath().c_str(), folder.File("b-other").c_str()), 0);
    ASSERT_EQ(::symlink(line.SlavePath().c_str(), folder.File("c-line").c_str()), 0);
    ASSERT_EQ(::symlink(line.SlavePath().c_str(), folder.File("d-line").c_str()), 0);
    EXPECT_EQ(comprt::StablePortName(line.SlavePath(), folder.Path), folder.File("c-line"));
    EXPECT_EQ(comprt::StablePortName(folder.File("d-line"), folder.Path), folder.File("d-line"));
    EXPECT_EQ(comprt::StablePortName(line.SlavePath(), folder.File("missing")), "");
    EXPECT_EQ(comprt::StablePortName(folder.File("missing"), folder.Path), "");
}

TEST(ReconnectSchedule, DelaysGrowAndTheLastRepeats)
{
    const ZT_ReconnectSetup setup;
    std::vector<int32_t> delays;
    for (int attempt = 1; attempt <= 8; ++attempt)
        delays.push_back(ReconnectDelayMs(setup, attempt));
    EXPECT_EQ(delays, (std::vector<int32_t>{1000, 2000, 4000, 8000, 15000, 30000, 30000, 30000}));
}

} // namespace
