/*
 * Checks the frame functions byte for byte, mostly through tables of cases: the Modbus CRC, the
 * request builders and their capacity rules, the order of CheckResponse's checks, the exception
 * texts, ConvertByLayout's conversions and MatchReply's verdict on whether received bytes answer
 * the outstanding request. Hex renders bytes as spaced uppercase pairs to compare with expected
 * frames, and CheckText turns CheckResponse's thrown Exception into its message.
 */
#include "modbus/modbus.h"
#include "tests/support/frames.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* data, int32_t length)
{
    std::string text;
    for (int32_t i = 0; i < length; ++i)
        text += Format("%02X ", data[i]);
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string CheckText(const Bytes& response)
{
    try {
        CheckResponse(response.data(), static_cast<int32_t>(response.size()));
    } catch (const Exception& error) {
        return error.Message();
    }
    return "accepted";
}

} // namespace

TEST(Crc16, KnownVectors_MatchModbusCrc)
{
    const char* check = "123456789";
    // 0x4B37 is the standard CRC-16/MODBUS check value for "123456789"; with no bytes the result
    // is the start value 0xFFFF.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x4B37);
    EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
    EXPECT_EQ(Crc16Update(0, 1), 0xC0C1);
    EXPECT_EQ(Crc16Update(0, 2), 0xC181);
}

struct ReadCase {
    uint8_t Address;
    uint16_t Register;
    uint16_t Count;
    const char* Frame; // without CRC
};

TEST(BuildReadRegistersRequest, RegisterNumbers_PickFunctionAndAddress)
{
    // Registers from 40001 up use function 03 at register − 40001; lower numbers use function 04
    // at register − 30001, kept to 16 bits: 40000 gives 9999 (0x270F), 30000 gives −1 (0xFFFF),
    // 65535 gives 25534 (0x63BE).
    const ReadCase cases[] = {
        {1, 40001, 2, "01 03 00 00 00 02"}, {1, 40000, 1, "01 04 27 0F 00 01"},
        {1, 30001, 1, "01 04 00 00 00 01"}, {7, 40027, 2, "07 03 00 1A 00 02"},
        {0, 30000, 1, "00 04 FF FF 00 01"}, {254, 65535, 127, "FE 03 63 BE 00 7F"},
    };
    for (const auto& c : cases) {
        uint8_t frame[16];
        int32_t length = sizeof frame;
        ASSERT_TRUE(BuildReadRegistersRequest(frame, length, c.Address, c.Register, c.Count)) << c.Register;
        ASSERT_EQ(length, 8);
        EXPECT_EQ(Hex(frame, 6), c.Frame) << c.Register;
        // The CRC is appended low byte first, so the CRC of the whole frame including it comes out
        // 0.
        EXPECT_EQ(Crc16(frame, 8), 0) << "CRC low byte first";
    }
    uint8_t frame[8];
    int32_t length = 8;
    BuildReadRegistersRequest(frame, length, 1, 40001, 2);
    EXPECT_EQ(Hex(frame, 8), "01 03 00 00 00 02 C4 0B");
}

TEST(Builders, CapacityAndLengthRules_TableOfCases)
{
    // Too small a capacity reports the needed length and leaves the buffer alone.
    uint8_t frame[300];
    std::memset(frame, 0xEE, sizeof frame);
    int32_t length = 7;
    EXPECT_FALSE(BuildReadRegistersRequest(frame, length, 1, 40001, 2));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(frame[0], 0xEE);

    length = 3;
    EXPECT_FALSE(BuildReportSlaveIdRequest(frame, length, 1));
    EXPECT_EQ(length, 4);
    length = 4;
    ASSERT_TRUE(BuildReportSlaveIdRequest(frame, length, 1));
    EXPECT_EQ(Hex(frame, 4), "01 11 C0 2C");

    Bytes data(2 * 124, 0x5A);
    length = sizeof frame;
    // A write frame is 9 bytes plus two per register: 123 registers give 255 bytes.
    ASSERT_TRUE(BuildWriteRegistersRequest(frame, length, 1, data.data(), 40001, 123));
    EXPECT_EQ(length, 255);
    EXPECT_EQ(Crc16(frame, 255), 0);
    length = sizeof frame;
    // 124 registers would need 257 bytes and are refused although the buffer holds 300, so the
    // frame length is limited as well as the capacity.
    EXPECT_FALSE(BuildWriteRegistersRequest(frame, length, 1, data.data(), 40001, 124));
    EXPECT_EQ(length, 257);
    length = 10;
    EXPECT_FALSE(BuildWriteRegistersRequest(frame, length, 1, data.data(), 40001, 2));
    // 9 + 2·2 = 13 bytes are needed, more than the 10 given.
    EXPECT_EQ(length, 13);

    const uint8_t payload[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    length = sizeof frame;
    // Address, function, the payload as given and two CRC bytes: 2 + 5 + 2 = 9.
    ASSERT_TRUE(BuildRequest(frame, length, 3, kFnArchiveRead, payload, 5));
    EXPECT_EQ(length, 9);
    EXPECT_EQ(Hex(frame, 7), "03 41 12 34 56 78 9A");
    length = sizeof frame;
    ASSERT_TRUE(BuildRequest(frame, length, 3, kFnObservation, nullptr, 0));
    // With no payload only address, function and CRC remain.
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Crc16(frame, 4), 0);
}

TEST(BuildWriteRegistersRequest, Layout_CopiesValuesAsGiven)
{
    const uint8_t values[] = {0x12, 0x34, 0xAB, 0xCD};
    uint8_t frame[32];
    int32_t length = sizeof frame;
    ASSERT_TRUE(BuildWriteRegistersRequest(frame, length, 1, values, 40101, 2));
    ASSERT_EQ(length, 13);
    // 40101 becomes start 100 (0x0064); the values follow the byte count 4 in the order given,
    // with no byte swapping.
    EXPECT_EQ(Hex(frame, 11), "01 10 00 64 00 02 04 12 34 AB CD");
    EXPECT_EQ(Crc16(frame, 13), 0);
}

TEST(CheckResponse, Order_LengthThenCrcThenException)
{
    // Four bytes, address and function plus a correct CRC, is the shortest frame the cases accept.
    Bytes goodCrc4 = WithCrc({0x01, 0x03});
    Bytes badCrc = WithCrc({0x01, 0x03, 0x02, 0x00, 0x01});
    badCrc.back() ^= 0xFF;
    Bytes badCrcException = WithCrc({0x01, 0x83, 0x02});
    // Byte 3 is the first CRC byte of the 5-byte exception frame; with it damaged, the CRC error
    // is reported instead of the exception.
    badCrcException[3] ^= 0x01;
    const struct {
        Bytes Response;
        const char* Expected;
    } cases[] = {
        {{0x01, 0x03, 0x00}, "Недопустимый ответ от прибора"},
        {{}, "Недопустимый ответ от прибора"},
        {goodCrc4, "accepted"},
        {badCrc, "Ошибка CRC в ответе прибора"},
        {badCrcException, "Ошибка CRC в ответе прибора"},
        {WithCrc({0x01, 0x83, 0x02}), "Недопустимый(неверный) номер регистра"},
        {WithCrc({0x01, 0x90, 0x05}), "Неизвестная ошибка"},
        {WithCrc({0x01, 0x84, 0x06}), "Устройство занято"},
        // Address and function are not compared here.
        {WithCrc({0x09, 0x04, 0x02, 0x12, 0x34}), "accepted"},
    };
    // Order shown by the cases: 3 or 0 bytes fail on length before any CRC is looked at, a bad CRC
    // wins over an exception code, and only then is the code turned into its text (0x83 with code
    // 2, 0x90 with 5, 0x84 with 6).
    for (const auto& c : cases)
        EXPECT_EQ(CheckText(c.Response), c.Expected)
            << Hex(c.Response.data(), static_cast<int32_t>(c.Response.size()));
}

TEST(ExceptionText, EveryCode_HasItsText)
{
    const char* known[] = {
        "Общая ошибка(без конкретизации причины)",
        "Недопустимый(неподдерживаемый) номер функции",
        "Недопустимый(неверный) номер регистра",
        "Недопустимое значение в поле данных",
        "Внутренняя ошибка прибора",
        "Неизвестная ошибка",
        "Устройство занято",
        "Доступ к регистру закрыт",
    };
    // Codes 0 to 7 have the texts in known; every other code gives the same text as code 5.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(ExceptionText(static_cast<uint8_t>(code)), code < 8 ? known[code] : "Неизвестная ошибка")
            << code;
}

TEST(ConvertByLayout, Kinds_ConvertAndInvert)
{
    auto bytesOf = [](const std::vector<uint16_t>& words) {
        return Hex(reinterpret_cast<const uint8_t*>(words.data()), static_cast<int32_t>(2 * words.size()));
    };
    auto wordsOf = [](const Bytes& bytes) {
        std::vector<uint16_t> words(bytes.size() / 2);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    };
    // Each entry is a kind and a count: in these cases kind 0 swaps the bytes of each word, kind 1
    // reverses all four bytes of a 32-bit item, and kind 2 leaves words as they are.
    const struct {
        std::vector<TLayoutEntry> Layout;
        Bytes Input;
        const char* Output;
    } cases[] = {
        {{{1, 1}}, {0x12, 0x34, 0x56, 0x78}, "78 56 34 12"},
        {{{0, 2}}, {0x12, 0x34, 0x56, 0x78}, "34 12 78 56"},
        {{{2, 1}}, {0x41, 0x42}, "41 42"},
        {{{0, 1}, {0, 0}, {2, 1}, {1, 1}}, {1, 2, 'A', 'B', 3, 4, 5, 6}, "02 01 41 42 06 05 04 03"},
        // An unknown kind stops; a 32-bit item with one word left is not touched.
        {{{0, 1}, {9, 1}, {0, 1}}, {1, 2, 3, 4}, "02 01 03 04"},
        {{{1, 2}}, {1, 2, 3, 4, 5, 6}, "04 03 02 01 05 06"},
        // Counts beyond the image end with the image.
        {{{0, 10}}, {1, 2}, "02 01"},
    };
    // Trace of the mixed case: kind 0 turns 01 02 into 02 01, the zero count does nothing, kind 2
    // leaves 'A' 'B', and kind 1 turns 03 04 05 06 into 06 05 04 03. Each kind is its own inverse,
    // so a second pass gives back the input.
    for (const auto& c : cases) {
        std::vector<uint16_t> words = wordsOf(c.Input);
        ConvertByLayout(words.data(), static_cast<int32_t>(words.size()), c.Layout.data(),
                        static_cast<int32_t>(c.Layout.size()));
        EXPECT_EQ(bytesOf(words), c.Output);
        ConvertByLayout(words.data(), static_cast<int32_t>(words.size()), c.Layout.data(),
                        static_cast<int32_t>(c.Layout.size()));
        EXPECT_EQ(words, wordsOf(c.Input)) << "applied twice";
    }
    // The flat form of the layout, and a layout whose counts are used up
    // by one call is reusable by the next (it works on a copy).
    const uint16_t flat[] = {0, 1, 1, 1};
    std::vector<uint16_t> words = wordsOf({1, 2, 3, 4, 5, 6});
    // The flat array is read as two pairs, kind 0 count 1 then kind 1 count 1, over three words.
    ConvertByLayout(words.data(), 3, flat, 2);
    EXPECT_EQ(bytesOf(words), "02 01 06 05 04 03");
    // The second call restores the input, so the first did not use up the counts.
    ConvertByLayout(words.data(), 3, flat, 2);
    EXPECT_EQ(bytesOf(words), "01 02 03 04 05 06");
    EXPECT_EQ(Swap16(0x1234), 0x3412);
}

TEST(MatchReply, OnlyTheAnswerToTheRequestOutstandingIsAccepted)
{
    // The requests each reply is matched against: reading two registers at 0x1A, writing two at
    // 0x2A, identification, an archive read and observation.
    const Bytes readTwo = WithCrc({0x01, 0x03, 0x00, 0x1A, 0x00, 0x02});
    const Bytes writeTwo = WithCrc({0x01, 0x10, 0x00, 0x2A, 0x00, 0x02, 0x04, 0, 1, 0, 2});
    const Bytes identify = WithCrc({0x01, 0x11});
    const Bytes archive = WithCrc({0x01, 0x41, 0x01, 0x00, 0x0A, 0x00, 0x02}); // kind 1 from record 10
    const Bytes observe = WithCrc({0x01, 0x46});
    const Bytes goodRead = WithCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
    Bytes flipped = goodRead;
    // One data bit changed, so the CRC no longer holds.
    flipped[4] ^= 0x10;
    const Bytes id = WithCrc({0x01, 0x11, 0x08, 'Z', 'T', '-', 'A', 1, 0, 1, 12});
    const struct {
        const char* Name;
        Bytes Request;
        Bytes Reply;
        TReplyState State;
        int32_t Length; // of an answer
        const char* Reason;
    } cases[] = {
        {"read, whole", readTwo, goodRead, TReplyState::Answer, 9, ""},
        {"read, more bytes after it", readTwo, [&] { Bytes b = goodRead; b.push_back(0x55); return b; }(),
         TReplyState::Answer, 9, ""},
        {"read, first bytes", readTwo, Bytes(goodRead.begin(), goodRead.begin() + 5), TReplyState::Partial, 0,
         "Неверная длина ответа прибора"},
        {"read, flipped bit", readTwo, flipped, TReplyState::Foreign, 0, "Ошибка CRC в ответе прибора"},
        {"read, another byte count", readTwo, WithCrc({0x01, 0x03, 0x02, 0x00, 0x01}), TReplyState::Foreign, 0,
         "Неверная длина ответа прибора"},
        {"read, another slave", readTwo, WithCrc({0x02, 0x03, 0x04, 0, 1, 0, 2}), TReplyState::Foreign, 0,
         "Ответ прибора не соответствует запросу"},
        {"read, another function", readTwo, WithCrc({0x01, 0x04, 0x04, 0, 1, 0, 2}), TReplyState::Foreign, 0,
         "Ответ прибора не соответствует запросу"},
        {"read, exception", readTwo, WithCrc({0x01, 0x83, 0x02}), TReplyState::Answer, 5, ""},
        {"read, its own echo", readTwo, readTwo, TReplyState::Foreign, 0, "Неверная длина ответа прибора"},
        {"write, echoed start and count", writeTwo, WithCrc({0x01, 0x10, 0x00, 0x2A, 0x00, 0x02}),
         TReplyState::Answer, 8, ""},
        {"write, another start register", writeTwo, WithCrc({0x01, 0x10, 0x00, 0x2B, 0x00, 0x02}),
         TReplyState::Foreign, 0, "Ответ прибора не соответствует запросу"},
        {"identification, whole", identify, id, TReplyState::Answer, 13, ""},
        {"identification, its own echo", identify, identify, TReplyState::Partial, 0,
         "Неверная длина ответа прибора"},
        {"archive, index after the records", archive, WithCrc({0x01, 0x41, 0, 0, 0x0C, 0x00, 0x02, 7, 7}),
         TReplyState::Answer, 11, ""},
        {"archive, index wrapped to the ring's start", archive, WithCrc({0x01, 0x41, 0, 0, 0x01, 0x00, 0x02, 7, 7}),
         TReplyState::Answer, 11, ""},
        {"archive, records of another index", archive, WithCrc({0x01, 0x41, 0, 0, 0x10, 0x00, 0x02, 7, 7}),
         TReplyState::Foreign, 0, "Ответ прибора не соответствует запросу"},
        {"observation, ends where its CRC holds after whole records", observe, WithCrc([] {
             // 32 bytes of records after address and function; with its CRC the answer is 36
             // bytes.
             Bytes b{0x01, 0x46};
             b.resize(2 + 32, 0x33);
             return b;
         }()),
         TReplyState::Answer, 36, ""},
        {"observation, CRC holding inside a record", observe, WithCrc({0x01, 0x46, 1, 2, 3}),
         TReplyState::Partial, 0, "Ошибка CRC в ответе прибора"},
        {"observation, CRC does not hold yet", observe, Bytes{0x01, 0x46, 1, 2, 3, 4, 5}, TReplyState::Partial, 0,
         "Ошибка CRC в ответе прибора"},
    };
    // Some verdicts traced: a read of two registers is answered by 3 + 4 + 2 = 9 bytes, any bytes
    // after them left out; the archive read from record 10 for 2 records accepts index 12 (0x0C),
    // the one after them; the identification reply with byte count 8 is 3 + 8 + 2 = 13 bytes.
    for (const auto& c : cases) {
        const TReplyVerdict verdict = MatchReply(c.Request.data(), static_cast<int32_t>(c.Request.size()),
                                                 c.Reply.data(), static_cast<int32_t>(c.Reply.size()));
        EXPECT_EQ(verdict.State, c.State) << c.Name;
        // Length is compared only for an answer, and Reason only for partial or foreign replies.
        if (c.State == TReplyState::Answer)
            EXPECT_EQ(verdict.Length, c.Length) << c.Name;
        else
            EXPECT_STREQ(verdict.Reason, c.Reason) << c.Name;
    }
}
