/*
 * Drives TDeviceModbusHelper's register reads and writes over a real serial channel. The first
 * fixture opens a ComPortChanelHelper on one end of a pseudo-terminal pair while a ScriptedPeer
 * answers on the other with silence, bad CRCs, exceptions or ill-fitting replies, checking how
 * many requests were sent, the error text reported and that failed reads leave the images alone.
 * The second joins the channel through a relay thread to a libmodbus RTU slave on another pair,
 * checking values, 32-bit conversion and exceptions end to end.
 */
#include "channels/comportchanel.h"
#include "modbus/devicehelper.h"
#include "modbus/modbus.h"
#include "tests/support/ptypair.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <cstring>
// The library's own header (its include directory is on the path).
#include <modbus.h>

namespace {

// Images of 50 input and 100 holding registers; holding registers 4-5 hold
// one 32-bit value, everything else is 16-bit.
class TestDevice : public TDeviceModbusHelper {
public:
    TestDevice()
    {
        // 0xAAAA marks registers no reply has written, so the tests can tell what a read stored.
        std::fill(std::begin(input), std::end(input), 0xAAAA);
        std::fill(std::begin(holding), std::end(holding), 0xAAAA);
    }
    uint16_t* InputImage() override { return input; }
    uint16_t* HoldingImage() override { return holding; }
    uint16_t* InputRaw() override { return inputRaw; }
    uint16_t* HoldingRaw() override { return holdingRaw; }
    int32_t InputCount() override { return 50; }
    int32_t HoldingCount() override { return 100; }
    void ConvertInput(uint16_t* image) override
    {
        const TLayoutEntry layout[] = {{kLayoutWord, 50}};
        ConvertByLayout(image, 50, layout, 1);
    }
    void ConvertHolding(uint16_t* image) override
    {
        // Words 0-3 are 16-bit, 4 and 5 form one 32-bit value, then 94 more 16-bit words: 4 + 2 +
        // 94 = 100.
        const TLayoutEntry layout[] = {{kLayoutWord, 4}, {kLayoutDword, 1}, {kLayoutWord, 94}};
        ConvertByLayout(image, 100, layout, 3);
    }
    uint16_t input[50], holding[100], inputRaw[50] = {}, holdingRaw[100] = {};
};

class DeviceOnLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        chanel.Params.ComPortName = line.SlavePath();
        chanel.Params.NetAddr = 1;
        chanel.Open(nullptr);
        device.SetChanel(&chanel);
        device.RetryPauseMs = 100;
        container.Assign(std::make_unique<TInteract>());
    }
    PtyPair line;
    ComPortChanelHelper chanel;
    TestDevice device;
    TInteractContainer container;
};

} // namespace

TEST_F(DeviceOnLine, FailingMeters_TriedThenReportedWithTheLastText)
{
    const struct {
        const char* Name;
        std::function<void(const Bytes&, const PtyPair&)> Script;
        const char* Expected;
    } cases[] = {
        {"silent", [](const Bytes&, const PtyPair&) {}, "Прибор не отвечает"},
        {"bad CRC",
         [](const Bytes& request, const PtyPair& pair) {
             Bytes reply = ReadReply(request);
             // Flips bits in the last byte, which belongs to the CRC, so the reply fails its
             // check.
             reply.back() ^= 0x55;
             pair.Write(reply);
         },
         "Ошибка CRC в ответе прибора"},
        {"exception",
         [](const Bytes&, const PtyPair& pair) {
             // Function 0x83 is the exception form of read function 3, here with exception code 4.
             pair.Write(WithCrc({0x01, 0x83, 0x04}));
         },
         "Внутренняя ошибка прибора"},
        {"too short",
         [](const Bytes&, const PtyPair& pair) {
             pair.Write(Bytes{0x01, 0x03, 0x00});
         },
         "Недопустимый ответ от прибора"},
    };
    for (const auto& c : cases) {
        ScriptedPeer meter(line, c.Script);
        // The last argument allows two tries, and the peer's Requests below shows both were sent
        // before the error was reported.
        EXPECT_EQ(ErrorOf([&] { device.ReadRegisters(40001, 2, &container, 2); }), c.Expected) << c.Name;
        EXPECT_EQ(meter.Requests().size(), 2u) << c.Name;
        EXPECT_EQ(device.holding[0], 0xAAAA) << "a failed read stores nothing";
    }
}

TEST_F(DeviceOnLine, CancelDuringFailedTry_EndsBeforeTheNextTry)
{
    ScriptedPeer meter(line, [](const Bytes&, const PtyPair&) {});
    // After 200 ms, while the first try still waits on the silent peer, another thread sets the
    // cancel flag through the container's Acquire and Release.
    std::thread user([&] {
        PauseMs(200);
        TInteract* record = container.Acquire();
        record->SetCancel(true);
        container.Release(false);
    });
    EXPECT_EQ(ErrorOf([&] { device.ReadRegisters(40001, 2, &container, 5); }),
              "Выполнение процесса прервано");
    user.join();
    // Five tries were allowed but only one request was sent, so the cancel took effect before a
    // second try.
    EXPECT_EQ(meter.Requests().size(), 1u);
}

TEST_F(DeviceOnLine, ReplyNotMatchingItsRequest_FailsAsWrongLengthAndStoresNothing)
{
    // Each with a good CRC, to a read of 3 input registers from 30001.
    const struct {
        const char* Name;
        Bytes Reply;
    } cases[] = {
        {"byte count and data of one register", WithCrc({0x01, 0x04, 0x02, 0x11, 0x22})},
        {"byte count 254, one register of data", WithCrc({0x01, 0x04, 0xFE, 0x11, 0x22})},
        {"byte count 8, three registers of data",
         WithCrc({0x01, 0x04, 0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66})},
        {"odd byte count", WithCrc({0x01, 0x04, 0x05, 0x11, 0x22, 0x33, 0x44, 0x55})},
        {"no byte count", WithCrc({0x01, 0x04})},
    };
    // A read of three registers expects a byte count of 6 followed by 6 data bytes; each case
    // breaks that while its CRC still holds.
    for (const auto& c : cases) {
        ScriptedPeer meter(line, [&](const Bytes&, const PtyPair& pair) { pair.Write(c.Reply); });
        EXPECT_EQ(ErrorOf([&] { device.ReadRegisters(30001, 3, &container, 2); }), kBadReplyLengthText)
            << c.Name;
        EXPECT_EQ(meter.Requests().size(), 2u) << c.Name << ": tried again like any failed reply";
        // input[3] lies just past the three registers read, so the check also covers writes beyond
        // the range.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(device.input[i], 0xAAAA) << c.Name << ", register " << i;
    }
}

TEST_F(DeviceOnLine, OutOfBlockNumbersGiveFalse_ForeignEchoIsNoAnswer)
{
    ScriptedPeer meter(line, [](const Bytes&, const PtyPair& pair) {
        pair.Write(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    });
    // 30000 lies below the input registers, 30001 is an input register rather than a holding one,
    // and 40100 with five registers runs past the 100-entry holding image; each returns false
    // before anything is sent.
    EXPECT_FALSE(device.ReadRegisters(30000, 1, nullptr, 1));
    EXPECT_FALSE(device.WriteRegisters(30001, 1, nullptr, 1));
    EXPECT_FALSE(device.WriteRegisters(40100, 5, nullptr, 1)) << "range beyond the image";
    EXPECT_TRUE(meter.Requests().empty()) << "nothing is sent";
    // On a serial line a reply of another function is no answer to the
    // write: the wait goes on, and ends without a confirmation.
    EXPECT_EQ(ErrorOf([&] { device.WriteRegisters(40001, 1, nullptr, 1); }),
              "Ответ прибора не соответствует запросу");
    // One request only, as one try was allowed.
    EXPECT_EQ(meter.Requests().size(), 1u);
}

// An independent RTU slave: libmodbus on its own pseudo-terminal, joined to
// the channel's by a relay that copies bytes both ways.
class LibmodbusSlave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // libmodbus takes counts of coils, discrete inputs, holding and input registers: 100
        // holding and 50 input here, matching TestDevice's images.
        mapping = modbus_mapping_new(0, 0, 100, 50);
        ASSERT_NE(mapping, nullptr);
        // Values 0x1000+i and 0x2000+i let each word read show the register it came from.
        for (int i = 0; i < 100; ++i)
            mapping->tab_registers[i] = static_cast<uint16_t>(0x1000 + i);
        for (int i = 0; i < 50; ++i)
            mapping->tab_input_registers[i] = static_cast<uint16_t>(0x2000 + i);
        // 3.14159274 as a float, high word first.
        mapping->tab_registers[4] = 0x4049;
        mapping->tab_registers[5] = 0x0FDB;
        ctx = modbus_new_rtu(slaveLine.SlavePath().c_str(), 19200, 'N', 8, 1);
        ASSERT_NE(ctx, nullptr);
        modbus_set_slave(ctx, 1);
        ASSERT_EQ(modbus_connect(ctx), 0);
        // A 100 ms receive timeout makes modbus_receive return regularly, so the loop sees stop
        // and can end.
        modbus_set_indication_timeout(ctx, 0, 100000);
        slave = std::thread([this] {
            uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
            while (!stop) {
                const int rc = modbus_receive(ctx, query);
                if (rc > 0)
                    modbus_reply(ctx, query, rc, mapping);
            }
        });
        relay = std::thread([this] {
            while (!stop) {
                // Waits up to 50 ms on both master ends and copies whatever arrives on one to the
                // other pair, so bytes pass both ways between channel and slave.
                pollfd pfd[2] = {{chanelLine.Master(), POLLIN, 0}, {slaveLine.Master(), POLLIN, 0}};
                if (::poll(pfd, 2, 50) <= 0)
                    continue;
                for (int side = 0; side < 2; ++side) {
                    if (!(pfd[side].revents & POLLIN))
                        continue;
                    uint8_t buffer[512];
                    const ssize_t n = ::read(pfd[side].fd, buffer, sizeof buffer);
                    if (n > 0)
                        (side == 0 ? slaveLine : chanelLine).Write(Bytes(buffer, buffer + n));
                }
            }
        });
        chanel.Params.ComPortName = chanelLine.SlavePath();
        chanel.Params.NetAddr = 1;
        chanel.Open(nullptr);
        device.SetChanel(&chanel);
    }
    void TearDown() override
    {
        // The threads are joined before ctx and mapping are freed, since both threads use them.
        stop = true;
        if (slave.joinable())
            slave.join();
        if (relay.joinable())
            relay.join();
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
        modbus_mapping_free(mapping);
    }
    PtyPair chanelLine, slaveLine;
    modbus_mapping_t* mapping = nullptr;
    modbus_t* ctx = nullptr;
    std::atomic<bool> stop{false};
    std::thread slave, relay;
    ComPortChanelHelper chanel;
    TestDevice device;
};

TEST_F(LibmodbusSlave, ReadWriteAndException_ThroughChanelAndHelper)
{
    // Ten holding registers from 40001 fill holding[0..9]; the layout turns words 4 and 5, sent
    // high word first, into a native float, and holding[10] stays untouched.
    ASSERT_TRUE(device.ReadRegisters(40001, 10, nullptr, 2));
    EXPECT_EQ(device.holding[0], 0x1000);
    EXPECT_EQ(device.holding[9], 0x1009);
    float value = 0;
    std::memcpy(&value, &device.holding[4], sizeof value);
    EXPECT_FLOAT_EQ(value, 3.14159274f);
    EXPECT_EQ(device.holding[10], 0xAAAA);

    ASSERT_TRUE(device.ReadRegisters(30011, 5, nullptr, 2));
    EXPECT_EQ(device.input[10], 0x200A);
    EXPECT_EQ(device.input[14], 0x200E);
    EXPECT_EQ(device.input[9], 0xAAAA);

    {
        TDeviceHelperLocker locker(device);
        device.holding[20] = 0xBEEF;
        device.holding[21] = 0x0102;
        const float pi2 = 6.28318548f;
        std::memcpy(&device.holding[4], &pi2, sizeof pi2);
    }
    EXPECT_TRUE(device.WriteRegisters(40021, 2, nullptr, 2));
    EXPECT_EQ(mapping->tab_registers[20], 0xBEEF);
    EXPECT_EQ(mapping->tab_registers[21], 0x0102);
    // 40005 covers the 32-bit value at indexes 4-5; writing converts it back to high word first,
    // 0x40C9 then 0x0FDB.
    EXPECT_TRUE(device.WriteRegisters(40005, 2, nullptr, 2));
    EXPECT_EQ(mapping->tab_registers[4], 0x40C9);
    EXPECT_EQ(mapping->tab_registers[5], 0x0FDB);

    // Ten registers from index 95 run past the slave's 100; the slave answers with an exception,
    // and the text for code 2 comes back as the error.
    EXPECT_EQ(ErrorOf([&] { device.ReadRegisters(40096, 10, nullptr, 1); }),
              "Недопустимый(неверный) номер регистра");
}
