/*
 * Builds Modbus RTU request frames, judges incoming bytes against the request they answer, checks
 * finished replies and converts register words between wire and host order. MatchReply is the
 * judge a channel is given while bytes arrive. It tells the channel to wait for more, to reject
 * the bytes, or to take a given length as the answer. CheckResponse then raises on a broken or
 * exception reply. Register numbers are 1-based on the bases 30001 and 40001 and go out as
 * zero-based big-endian offsets, while the CRC goes low byte first.
 */
#include "modbus/modbus.h"

#include "util/sysutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

const char* const kBadReplyLengthText = "Неверная длина ответа прибора";
const char* const kNotAnAnswerText = "Ответ прибора не соответствует запросу";

namespace {

const char* const kShortReplyText = "Недопустимый ответ от прибора";
const char* const kCrcText = "Ошибка CRC в ответе прибора";

bool CrcHolds(const uint8_t* frame, int32_t length)
{
    // The CRC over every byte but the last two must equal those two, read low byte first. A frame
    // of fewer than four bytes (address, function, CRC) never holds.
    if (length < 4)
        return false;
    const uint16_t crc = Crc16(frame, length - 2);
    return (frame[length - 2] | (frame[length - 1] << 8)) == crc;
}

// Bytes too few to be any reply are said to be that, whatever else is wrong.
TReplyVerdict Foreign(const char* reason, int32_t length)
{
    return {TReplyState::Foreign, 0, length < 4 ? kShortReplyText : reason};
}

} // namespace

namespace {

void PutWord(uint8_t* at, uint16_t value)
{
    // Big-endian, the order Modbus uses for register offsets, counts and values.
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

void AppendCrc(uint8_t* frame, int32_t length)
{
    // The CRC is written low byte first after `length` bytes, so the frame needs two bytes of room
    // beyond them.
    const uint16_t crc = Crc16(frame, length);
    frame[length] = static_cast<uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<uint8_t>(crc >> 8);
}

} // namespace

uint16_t Swap16(uint16_t word)
{
    return static_cast<uint16_t>((word << 8) | (word >> 8));
}

bool BuildReportSlaveIdRequest(uint8_t* frame, int32_t& length, uint8_t address)
{
    // The request is four bytes: address, function and CRC.
    return BuildRequest(frame, length, address, kFnReportSlaveId, nullptr, 0);
}

bool BuildReadRegistersRequest(uint8_t* frame, int32_t& length, uint8_t address, uint16_t reg, uint16_t count)
{
    const int32_t capacity = length;
    // `length` is set to the 8 bytes needed before the capacity test, so on false the caller still
    // learns the size wanted.
    length = 8;
    if (capacity < 8)
        return false;
    frame[0] = address;
    // Any number up to 40000 is taken as an input register. Example: 40011 with count 2 goes out
    // as the holding function with start 0x000A and count 0x0002; 30001 goes out as the input
    // function with start 0.
    if (reg <= 40000) {
        frame[1] = kFnReadInput;
        PutWord(frame + 2, static_cast<uint16_t>(reg - 30001));
    } else {
        frame[1] = kFnReadHolding;
        PutWord(frame + 2, static_cast<uint16_t>(reg - 40001));
    }
    PutWord(frame + 4, count);
    AppendCrc(frame, 6);
    return true;
}

bool BuildWriteRegistersRequest(uint8_t* frame, int32_t& length, uint8_t address, const uint8_t* data,
                                uint16_t reg, uint16_t count)
{
    const int32_t capacity = length;
    // The frame is address, function, start, count, byte count, the data and CRC, so 3 registers
    // need 15 bytes. A request beyond kMaxRequestLength is refused even when the buffer could hold
    // it.
    const int32_t needed = 2 * static_cast<int32_t>(count) + 9;
    length = needed;
    if (capacity < needed || needed > kMaxRequestLength)
        return false;
    frame[0] = address;
    frame[1] = kFnWriteMultiple;
    PutWord(frame + 2, static_cast<uint16_t>(reg - 40001));
    PutWord(frame + 4, count);
    frame[6] = static_cast<uint8_t>(2 * count);
    // The data bytes are copied as given, so the caller supplies them already in wire order.
    if (count != 0)
        std::memcpy(frame + 7, data, 2 * static_cast<size_t>(count));
    AppendCrc(frame, needed - 2);
    return true;
}

bool BuildRequest(uint8_t* frame, int32_t& length, uint8_t address, uint8_t function, const uint8_t* data,
                  uint16_t dataLength)
{
    const int32_t capacity = length;
    // The frame is address and function, the data, then the CRC.
    const int32_t needed = static_cast<int32_t>(dataLength) + 4;
    length = needed;
    if (capacity < needed)
        return false;
    frame[0] = address;
    frame[1] = function;
    if (dataLength != 0)
        std::memcpy(frame + 2, data, dataLength);
    AppendCrc(frame, needed - 2);
    return true;
}

TReplyVerdict MatchReply(const uint8_t* request, int32_t requestLength, const uint8_t* reply, int32_t length)
{
    // With no bytes yet, or no request to match against, the verdict is to wait.
    if (requestLength < 2 || length <= 0)
        return {TReplyState::Partial, 0, kShortReplyText};
    // The address byte alone is enough to reject bytes from another slave.
    if (reply[0] != request[0])
        return Foreign(kNotAnAnswerText, length);
    if (length < 2)
        return {TReplyState::Partial, 0, kShortReplyText};
    const uint8_t function = request[1];
    // The length of the whole answer when its head tells it, else -1: the
    // answer then ends where its CRC holds.
    int32_t expected = -1;
    // An exception reply is address, function with the high bit set, code and CRC: five bytes.
    if (reply[1] == (function | 0x80)) {
        expected = 5;
    } else if (reply[1] != function) {
        return Foreign(kNotAnAnswerText, length);
    } else {
        switch (function) {
        case kFnReadHolding:
        case kFnReadInput: {
            if (length < 3 || requestLength < 6)
                break;
            // The count comes from the request's big-endian count field. For 2 registers the byte
            // count must be 4, and the reply is 9 bytes in all.
            const int32_t count = request[4] << 8 | request[5];
            if (reply[2] != static_cast<uint8_t>(2 * count))
                return Foreign(kBadReplyLengthText, length);
            expected = 5 + 2 * count;
            break;
        }
        // Only the bytes arrived so far are compared, so a wrong echo is rejected as soon as one
        // byte differs.
        case kFnWriteMultiple:
            // The start register and the count come back as they were sent.
            for (int32_t i = 2; i < std::min<int32_t>(length, 6) && i < requestLength; ++i)
                if (reply[i] != request[i])
                    return Foreign(kNotAnAnswerText, length);
            expected = 8;
            break;
        case kFnReportSlaveId:
            // The expected length is address, function, byte count, that many bytes and CRC.
            if (length >= 3)
                expected = 5 + reply[2];
            break;
        case kFnArchiveSearch:
            expected = 10;
            break;
        case kFnAdcSignal:
            if (length < 3 || requestLength < 3)
                break;
            // Example: request[2] of 0 with reply[3] of 10 expects 6 + 40 = 46 bytes; any other
            // request[2] with 10 expects 26.
            if (reply[2] != request[2])
                return Foreign(kNotAnAnswerText, length);
            if (length >= 4)
                expected = 6 + reply[3] * (request[2] == 0 ? 4 : 2);
            break;
        case kFnArchiveRead: {
            if (length < 7 || requestLength < 7)
                break;
            // The index after the records must follow from the index asked
            // for, or have wrapped to the start of the ring.
            const uint16_t start = static_cast<uint16_t>(request[4] | request[5] << 8);
            // The archive indexes are little-endian, unlike the register fields. Example: asking
            // from 100 and getting 5 records must end at 105. A next index below the count
            // returned, such as 3, is taken as a wrap and let through.
            const uint16_t next = static_cast<uint16_t>(reply[4] | reply[5] << 8);
            // Records fill what is left after nine bytes of frame, so 5 records of 20 bytes make
            // 109 bytes; a length that does not divide evenly is waited on.
            const uint8_t returned = reply[6];
            if (next != static_cast<uint16_t>(start + returned) && next >= returned)
                return Foreign(kNotAnAnswerText, length);
            // The records are all of one size.
            if (returned > 0 && (length - 9) % returned != 0)
                return {TReplyState::Partial, 0, kCrcText};
            // No length is set here, so the CRC over every byte received decides below.
            break;
        }
        // Example: 4 + 2 × 32 = 68 bytes passes the size test, and then the CRC decides.
        case kFnObservation:
            // Records of 32 bytes follow the function code.
            if ((length - 4) % 32 != 0)
                return {TReplyState::Partial, 0, length < 4 ? kShortReplyText : kCrcText};
            break;
        default:
            break;
        }
    }
    // With the length known, only the first `expected` bytes form the answer and any extra bytes
    // are left out. A CRC failure over them rejects the bytes, since more bytes cannot change
    // them.
    if (expected >= 0) {
        if (length < expected)
            return {TReplyState::Partial, 0, length < 4 ? kShortReplyText : kBadReplyLengthText};
        if (!CrcHolds(reply, expected))
            return Foreign(kCrcText, length);
        return {TReplyState::Answer, expected, ""};
    }
    // With no length known, the frame is taken as ended at the first length where the CRC holds.
    if (CrcHolds(reply, length))
        return {TReplyState::Answer, length, ""};
    return {TReplyState::Partial, 0, length < 4 ? kShortReplyText : kCrcText};
}

void CheckResponse(const uint8_t* response, int32_t length)
{
    if (length < 4)
        throw Exception("Недопустимый ответ от прибора");
    const uint16_t crc = Crc16(response, length - 2);
    const uint16_t received =
        static_cast<uint16_t>(response[length - 2] | (static_cast<uint16_t>(response[length - 1]) << 8));
    if (crc != received)
        throw Exception("Ошибка CRC в ответе прибора");
    // An exception reply raises with the text for its code byte.
    if (response[1] & 0x80)
        throw Exception(ExceptionText(response[2]));
}

std::string ExceptionText(uint8_t code)
{
    // Code 5 and any unlisted code give the unknown-error text.
    switch (code) {
    case 0:
        return "Общая ошибка(без конкретизации причины)";
    case 1:
        return "Недопустимый(неподдерживаемый) номер функции";
    case 2:
        return "Недопустимый(неверный) номер регистра";
    case 3:
        return "Недопустимое значение в поле данных";
    case 4:
        return "Внутренняя ошибка прибора";
    case 6:
        return "Устройство занято";
    case 7:
        return "Доступ к регистру закрыт";
    default:
        return "Неизвестная ошибка";
    }
}

void ConvertByLayout(uint16_t* words, int32_t wordCount, const TLayoutEntry* layout, int32_t entryCount)
{
    if (!words || !layout || entryCount <= 0)
        return;
    // The counts are consumed as the items are converted.
    std::vector<TLayoutEntry> entries(layout, layout + entryCount);
    // `position` is the next word to convert and `remaining` the words left after it.
    int32_t position = 0;
    int32_t remaining = wordCount;
    size_t entry = 0;
    // The loop stops when the entries or the words run out. A Dword with one word left, or an
    // unknown kind, ends the conversion where it stands.
    while (entry < entries.size() && remaining > 0) {
        TLayoutEntry& current = entries[entry];
        if (current.Count == 0) {
            ++entry;
            continue;
        }
        int32_t words_per_item = 1;
        switch (current.Kind) {
        case kLayoutWord:
            words[position] = Swap16(words[position]);
            break;
        case kLayoutDword: {
            if (remaining < 2)
                return;
            words_per_item = 2;
            // A Dword reverses all four bytes by swapping the two words and the bytes in each.
            // Example: the layout {Word 2, Dword 1} over AABB CCDD 1122 3344 gives BBAA DDCC 4433
            // 2211.
            const uint16_t high = words[position];
            words[position] = Swap16(words[position + 1]);
            words[position + 1] = Swap16(high);
            break;
        }
        // A Raw word is left as it is but still uses up one word.
        case kLayoutRaw:
            break;
        default:
            return;
        }
        position += words_per_item;
        remaining -= words_per_item;
        --current.Count;
    }
}

void ConvertByLayout(uint16_t* words, int32_t wordCount, const uint16_t* layout, int32_t entryCount)
{
    if (!layout || entryCount <= 0)
        return;
    // The flat table holds pairs of words; the first and second of each pair fill the entry's
    // fields in declaration order.
    std::vector<TLayoutEntry> entries(static_cast<size_t>(entryCount));
    for (int32_t i = 0; i < entryCount; ++i)
        entries[static_cast<size_t>(i)] = TLayoutEntry{layout[2 * i], layout[2 * i + 1]};
    // The words pointer is checked in the overload called here.
    ConvertByLayout(words, wordCount, entries.data(), entryCount);
}
