// A TCP link that breaks under an exchange shows as broken: the exchange
// fails with "Соединение с HOST:PORT потеряно" and advice, the channel is
// closed and posts kIndicatorLost; once the gateway is back the same channel
// opens again and the meter answers.

#include "channels/tcpchanel.h"
#include "device/zt_helper.h"
#include "engine/notifywindow.h"
#include "sim/metersim.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class LinkLost : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<zt_sim::MeterSimulator>();
        sim->StartTcp(0);
        port = sim->Port();
        chanel.Params.TcpAddress = "127.0.0.1";
        chanel.Params.TcpPort = port;
        chanel.Params.NetAddr = 1;
        chanel.Params.TcpTimeout = 300;
        window = TNotifyWindow::Create([this](uint32_t, intptr_t code, intptr_t) { codes.push_back(code); });
        chanel.SetIndicatorWindow(window);
        OpenChanelAlgorithm(&chanel, nullptr).Execute();
        device.SetChanel(&chanel);
    }
    void TearDown() override { window.Destroy(); }
    std::string ReadError()
    {
        try {
            device.ReadRegisters(40001, 2, nullptr, 1);
        } catch (const Exception& error) {
            return error.what();
        }
        return "";
    }
    bool Posted(intptr_t code)
    {
        dispatcher.ProcessMessages();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    TQueueDispatcher dispatcher;
    TDispatcherScope scope{&dispatcher};
    std::unique_ptr<zt_sim::MeterSimulator> sim;
    uint16_t port = 0;
    TcpChanelHelper chanel;
    ZT_Helper device;
    TNotifyWindow window;
    std::vector<intptr_t> codes;
};

TEST_F(LinkLost, GatewayRestart_BrokenAtOnceThenTheSameChannelOpensAgain)
{
    ASSERT_EQ(ReadError(), "");
    sim->Stop(); // the gateway restarts: the connection is gone
    const std::string lost = Format("Соединение с 127.0.0.1:%u потеряно", unsigned(port));
    EXPECT_EQ(ReadError(), lost + ". Проверьте сеть и питание шлюза, затем откройте канал снова");
    EXPECT_FALSE(chanel.IsOpen());
    EXPECT_TRUE(Posted(kIndicatorLost));
    // Nothing more goes out on the broken link.
    EXPECT_NE(ReadError(), "");

    sim = std::make_unique<zt_sim::MeterSimulator>();
    sim->StartTcp(port);
    OpenChanelAlgorithm(&chanel, nullptr).Execute();
    EXPECT_TRUE(chanel.IsOpen());
    EXPECT_EQ(ReadError(), "");
}

TEST_F(LinkLost, ConnectionDroppedInsteadOfAReply_SaidAsLost)
{
    zt_sim::SimBehaviour drop;
    drop.dropConnection = true;
    drop.times = 1;
    sim->SetBehaviour(drop);
    EXPECT_EQ(ReadError().rfind("Соединение с 127.0.0.1:", 0), 0u);
    EXPECT_FALSE(chanel.IsOpen());
    OpenChanelAlgorithm(&chanel, nullptr).Execute();
    EXPECT_EQ(ReadError(), "");
}

} // namespace
