// The link statistics as the device helper counts them over a real TCP
// channel against the simulated meter that leaves every third request
// unanswered, breaks a CRC and answers an exception.

#include "channels/chanelhelper.h"
#include "channels/tcpchanel.h"
#include "device/zt_helper.h"
#include "sim/metersim.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

namespace {

class LinkStats : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.StartTcp(0);
        chanel.Params.TcpAddress = "127.0.0.1";
        chanel.Params.TcpPort = sim.Port();
        chanel.Params.NetAddr = 1;
        chanel.Params.TcpTimeout = 0;
        OpenChanelAlgorithm(&chanel, nullptr).Execute();
        device.SetChanel(&chanel);
        device.RetryPauseMs = 10;
    }
    // Reads one register `times` times with two tries each; the failures.
    int Reads(int times)
    {
        int failed = 0;
        for (int i = 0; i < times; ++i) {
            try {
                device.ReadRegisters(40001, 1, nullptr, 2);
            } catch (const Exception&) {
                ++failed;
            }
        }
        return failed;
    }

    zt_sim::MeterSimulator sim;
    TcpChanelHelper chanel;
    ZT_Helper device;
};

TEST_F(LinkStats, EveryThirdReplyDropped_CountsTimeoutsRetriesAndResponseTimes)
{
    zt_sim::SimBehaviour drop;
    drop.dropEvery = 3;
    drop.wireBaud = 19200; // 8 + 7 bytes: 7.8 ms
    sim.SetBehaviour(drop);
    // Requests 3 and 6 go unanswered and are tried again: 8 requests.
    EXPECT_EQ(Reads(6), 0);
    const TLinkStatisticsStruct s = chanel.Stats.Get();
    EXPECT_EQ(s.Requests, 8u);
    EXPECT_EQ(s.Replies, 6u);
    EXPECT_EQ(s.Timeouts, 2u);
    EXPECT_EQ(s.Retries, 2u);
    EXPECT_EQ(s.CrcErrors + s.Exceptions, 0u);
    EXPECT_GE(s.LastResponseMs, 7.8);
    EXPECT_LT(s.LastResponseMs, 50.0);
    EXPECT_GE(s.MeanResponseMs, 7.8);
    EXPECT_NE(LinkStatisticsText(s).find("Запросов 8, ответов 6, таймаутов 2, ошибок CRC 0, исключений 0, повторов 2, "
                                         "отклик "),
              std::string::npos)
        << LinkStatisticsText(s);
}

TEST_F(LinkStats, BrokenCrcAndException_CountedApartAndClearedByTheNextOpen)
{
    zt_sim::SimBehaviour fault;
    fault.badCrc = true;
    fault.times = 1;
    sim.SetBehaviour(fault);
    EXPECT_EQ(Reads(1), 0);
    fault = {};
    fault.exceptionCode = 2;
    fault.times = 2;
    sim.SetBehaviour(fault);
    EXPECT_EQ(Reads(1), 1); // both tries answered with the exception
    TLinkStatisticsStruct s = chanel.Stats.Get();
    EXPECT_EQ(s.Requests, 4u);
    EXPECT_EQ(s.Replies, 4u);
    EXPECT_EQ(s.CrcErrors, 1u);
    EXPECT_EQ(s.Exceptions, 2u);
    EXPECT_EQ(s.Retries, 2u);
    EXPECT_EQ(s.Timeouts, 0u);

    chanel.Close(nullptr);
    OpenChanelAlgorithm(&chanel, nullptr).Execute();
    s = chanel.Stats.Get();
    EXPECT_EQ(s.Requests, 0u);
    EXPECT_EQ(LinkStatisticsText(s), "Запросов 0, ответов 0, таймаутов 0, ошибок CRC 0, исключений 0, повторов 0");
}

} // namespace
