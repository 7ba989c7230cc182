/*
 * Runs register reads and writes for a device model over its channel. ReadRegisters and
 * WriteRegisters build a request in TxBuffer under the helper's Lock. Transact sends it with
 * tries, pauses and cancel checks, and feeds the channel's link statistics. Received words pass
 * through the raw image and the model's conversion before they reach the working image. The data
 * lock is held only while the images are copied or converted, never across the exchange itself.
 */
#include "modbus/devicehelper.h"

#include "modbus/modbus.h"
#include "util/sysutil.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Classifies a reply for the statistics without raising. An empty reply is no reply. Fewer than
// four bytes, or a CRC mismatch (low byte first, then high), is a broken frame. A set high bit on
// the function byte marks an exception reply.
TLinkStatistics::TOutcome ReplyOutcome(const uint8_t* reply, int32_t length)
{
    if (length <= 0)
        return TLinkStatistics::TOutcome::NoReply;
    if (length < 4)
        return TLinkStatistics::TOutcome::BadFrame;
    const uint16_t crc = Crc16(reply, length - 2);
    if (reply[length - 2] != uint8_t(crc) || reply[length - 1] != uint8_t(crc >> 8))
        return TLinkStatistics::TOutcome::BadFrame;
    return reply[1] & 0x80 ? TLinkStatistics::TOutcome::ExceptionReply : TLinkStatistics::TOutcome::Reply;
}

int32_t TDeviceHelper::GetAddress()
{
    return Chanel ? Chanel->GetAddress() : 0;
}

void TDeviceModbusHelper::CheckResponse(const uint8_t* reply, int32_t length)
{
    ::CheckResponse(reply, length);
}

int32_t TDeviceModbusHelper::Transact(int32_t requestLength, int32_t replyCapacity,
                                      TInteractContainer* container, int32_t attempts,
                                      const std::function<void(int32_t length)>& check)
{
    if (!Chanel)
        throw Exception("Канал связи не выбран");
    // The capacity is clamped to RxBuffer's 512 bytes, so no caller can make the exchange write
    // past it.
    replyCapacity = std::min<int32_t>(replyCapacity, sizeof RxBuffer);
    // The judge lets the channel tell, as bytes arrive, whether they form the answer to the
    // request held in TxBuffer.
    const TReplyJudge judge = [this, requestLength](const uint8_t* bytes, int32_t count) {
        return MatchReply(TxBuffer, requestLength, bytes, count);
    };
    // The first pass is not a retry; each later pass counts one retry in the channel's statistics.
    for (bool retry = false;; retry = true) {
        if (retry)
            Chanel->Stats.CountRetry();
        try {
            int32_t length = 0;
            // The time measured covers only the exchange, not the checks after it.
            const auto started = std::chrono::steady_clock::now();
            try {
                length = std::clamp(
                    Chanel->ExchangeFrame(TxBuffer, RxBuffer, requestLength, replyCapacity, container, judge), 0,
                    replyCapacity);
            } catch (const Exception&) {
                // A failed exchange counts as no reply with zero time, unless a cancel was
                // requested, in which case nothing is counted.
                if (!CancelRequested(container))
                    Chanel->Stats.CountExchange(TLinkStatistics::TOutcome::NoReply, 0);
                throw;
            }
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            // The outcome is counted before CheckResponse, so an exception reply or a bad CRC is
            // recorded even though it then fails the try.
            Chanel->Stats.CountExchange(ReplyOutcome(RxBuffer, length), ms);
            CheckResponse(RxBuffer, length);
            // `check` runs only on a reply that passed CheckResponse; what it raises is caught
            // below like any other failed try.
            if (check)
                check(length);
            return length;
        } catch (const EChanelLost& error) {
            // The channel closed itself: another try cannot reach the meter.
            throw Exception(error.Message());
        } catch (const Exception& error) {
            // A cancelled wait is not a failed try.
            if (container)
                ::CheckCancel(container, kCancelText);
            // `attempts` is decremented before the test, so zero or a negative count still gives
            // one try. With 3 there are three tries and two pauses. The last error is raised again
            // with its message only.
            if (--attempts <= 0)
                throw Exception(error.Message());
        }
        Sleep(RetryPauseMs);
        if (container)
            ::CheckCancel(container, "Выполнение процесса прервано");
    }
}

bool TDeviceModbusHelper::ReadRegisters(int32_t reg, int32_t count, TInteractContainer* container,
                                        int32_t attempts)
{
    bool result = false;
    try {
        TCriticalSectionEx::CAuto guard(Lock);
        // The reply is address, function, byte count, two bytes per register and two CRC bytes, so
        // 10 registers need 25 bytes. With RxBuffer at 512, a count above 253 returns false
        // without sending.
        const int32_t replyCapacity = 2 * count + 5;
        // A number at or below 30000 names no register block: nothing is sent.
        if (reg <= 30000 || reg > 0xFFFF || count <= 0 ||
            replyCapacity > static_cast<int32_t>(sizeof RxBuffer)) {
            result = false;
        } else {
            // `length` goes in as the buffer's capacity and comes back as the request's length.
            int32_t length = sizeof TxBuffer;
            if (BuildReadRegistersRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()),
                                          static_cast<uint16_t>(reg), static_cast<uint16_t>(count))) {
                if (Chanel)
                    Chanel->SetTimeouts(500, 100, container);
                // A reply that does not carry exactly the registers asked
                // for is a failed try: none of it reaches the images.
                const int32_t received = Transact(length, replyCapacity, container, attempts, [&](int32_t n) {
                    // The byte count must be twice the registers asked for, and the frame exactly
                    // that plus five bytes; otherwise the try fails and is repeated.
                    if (RxBuffer[2] != 2 * count || n != RxBuffer[2] + 5)
                        throw Exception(kBadReplyLengthText);
                });

                const bool holding = reg > 40000;
                // Register numbers are 1-based in each bank: 40001 is offset 0 of the holding
                // image, 30005 offset 4 of the input image.
                const int32_t offset = holding ? reg - 40001 : reg - 30001;
                {
                    TDeviceHelperLocker locker(*this);
                    uint8_t* raw = reinterpret_cast<uint8_t*>(holding ? HoldingRaw() : InputRaw());
                    uint8_t* image = reinterpret_cast<uint8_t*>(holding ? HoldingImage() : InputImage());
                    const int32_t imageBytes = 2 * (holding ? HoldingCount() : InputCount());
                    // The data copied are bounded by the byte count, by the
                    // room left in the image and by what actually arrived.
                    int32_t n = RxBuffer[2];
                    // Example: with a holding image of 100 registers, reg 40096 and count 10 bring
                    // 20 bytes, but only 10 bytes are left from offset 95, so 5 words are copied.
                    n = std::min(n, imageBytes - 2 * offset);
                    n = std::min(n, received - 5);
                    if (raw && image && n > 0) {
                        std::memcpy(raw + 2 * offset, RxBuffer + 3, static_cast<size_t>(n));
                        // The bytes land in the raw image in wire order, and the model's
                        // conversion runs over the whole raw image. Only the received range is
                        // then copied to the working image, so words outside it keep their values
                        // there.
                        if (holding)
                            ConvertHolding(reinterpret_cast<uint16_t*>(raw));
                        else
                            ConvertInput(reinterpret_cast<uint16_t*>(raw));
                        std::memcpy(image + 2 * offset, raw + 2 * offset, static_cast<size_t>(n));
                    }
                }
                Sleep(10);
                result = true;
            }
        }
    } catch (...) {
        // The one-millisecond pause follows every call, whether it returns or raises; a stored
        // read adds 10 ms before it.
        Sleep(1);
        throw;
    }
    Sleep(1);
    return result;
}

bool TDeviceModbusHelper::WriteRegisters(int32_t reg, int32_t count, TInteractContainer* container,
                                         int32_t attempts)
{
    bool result = false;
    try {
        TCriticalSectionEx::CAuto guard(Lock);
        const int32_t offset = reg - 40001;
        int32_t length = sizeof TxBuffer;
        bool built = false;
        // Example: with HoldingCount 100, reg 40091 with count 10 ends at the last register and
        // passes. Count 11 builds nothing and returns false.
        if (reg > 40000 && reg <= 0xFFFF && count > 0) {
            TDeviceHelperLocker locker(*this);
            uint16_t* raw = HoldingRaw();
            uint16_t* image = HoldingImage();
            // The range must lie inside the images it is taken from.
            if (raw && image && offset + count <= HoldingCount()) {
                // The whole image is converted, so that a 32-bit value the
                // range cuts in half is still converted from both its words
                // in the image, never with a stale word of the raw copy.
                std::memcpy(raw, image, 2 * static_cast<size_t>(HoldingCount()));
                ConvertHolding(raw);
                // The request takes the converted words from raw at the range's offset, so they go
                // out in the order the model's conversion gives them.
                built = BuildWriteRegistersRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()),
                                                   reinterpret_cast<const uint8_t*>(raw + offset),
                                                   static_cast<uint16_t>(reg), static_cast<uint16_t>(count));
            }
        }
        if (built) {
            if (Chanel)
                Chanel->SetTimeouts(3000, 100, container);
            // The echo of a multiple-register write is eight bytes: address, function, start,
            // count and CRC.
            Transact(length, 8, container, attempts);
            // An exception reply has already raised in Transact, so this only compares the
            // function byte of an accepted reply.
            result = RxBuffer[1] == kFnWriteMultiple;
        }
    } catch (...) {
        Sleep(1);
        throw;
    }
    Sleep(1);
    return result;
}
