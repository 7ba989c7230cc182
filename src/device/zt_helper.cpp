/*
 * Runs the meter's own requests and keeps what they return. Each request method takes the
 * transaction lock through TTransaction, builds its request into TxBuffer, and passes it to
 * RunExchange, which sets the channel's timeouts and calls Transact. The decoded reply is then
 * stored under its own lock: the identity under the data lock, observation records under
 * ObservationLock and ADC samples under AdcLock. The Take methods copy these out from another
 * thread under the same locks.
 */
#include "device/zt_helper.h"

#include "modbus/modbus.h"
#include "util/sysutil.h"

#include <algorithm>
#include <cstring>

using namespace ZT_namespace;

namespace {

const char* const kUnknownModification = "Неизвестная модификация прибора";
const char* const kUnknownVersion = "Неизвестная версия прибора";
const char* const kBadAdcReply = "Неправильный ответ от прибора";

constexpr int32_t kIdentificationReply = 13;
constexpr int32_t kObservationReply = 260;
constexpr int32_t kAdcReply = 262;

// Holds the transaction lock; on every exit it releases the lock first and
// then keeps the line's short pause, so that a waiting exchange is not held
// up by it.
class TTransaction {
public:
    explicit TTransaction(TCriticalSectionEx& lock) : guard_(lock) {}
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

private:
    struct TPause {
        ~TPause() { Sleep(1); }
    };
    // Keep this member above guard_. Members are destroyed in reverse order, so swapping the two
    // would make Sleep(1) run while the lock is still held.
    TPause pause_; // destroyed after the guard
    TCriticalSectionEx::CAuto guard_;
};

} // namespace

ZT_Helper::ZT_Helper() = default;
ZT_Helper::~ZT_Helper() = default;

// Each store is cleared under its own lock, and the atomic identified_ needs none. The ADC buffers
// are not touched. The observation stream restarts, so the next request is sent without a stamp.
void ZT_Helper::Reset()
{
    {
        TDeviceHelperLocker locker(*this);
        identity_ = ZT_IdentityStruct{};
        ClearImages();
        for (int kind = 0; kind < 6; ++kind) {
            archiveLists_[kind].clear();
            journalLists_[kind].clear();
            archiveVectors_[kind].clear();
            journalVectors_[kind].clear();
        }
    }
    identified_ = false;
    {
        std::lock_guard<std::mutex> lock(ObservationLock);
        firstPoll_ = true;
        lastStamp_ = 0;
        observations_.clear();
    }
}

// `data` is the eight data bytes of the reply. Bytes 4..7 are copied into IdentificationBytes
// before the model code in bytes 0..3 is checked, so they are filled even when this returns false.
// For example, bytes 4..7 of 1, 3, 1, 0 give Modification "1.3" and Version "1.0".
bool DecodeIdentification(const uint8_t* data, ZT_IdentityStruct& identity)
{
    std::memcpy(identity.IdentificationBytes, data + 4, 4);
    const std::string code(reinterpret_cast<const char*>(data), 4);
    if (code == "KLVA" || code == "KLVB" || code == "ZT-A") {
        identity.ModificationIndex = 0;
        identity.ModelName = "ZT-A";
    } else if (code == "ZT-E") {
        identity.ModificationIndex = 2;
        identity.ModelName = "ZT-E";
    } else {
        identity.ModificationIndex = 255;
        return false;
    }
    identity.Version = Format("%u.%u", data[6], data[7]);
    identity.Modification = Format("%u.%u", data[4], data[5]);
    return true;
}

ZT_IdentityStruct ZT_Helper::Identity()
{
    TDeviceHelperLocker locker(*this);
    return identity_;
}

uint8_t ZT_Helper::ModificationIndex()
{
    TDeviceHelperLocker locker(*this);
    return identity_.ModificationIndex;
}

void ZT_Helper::Report(const std::string& text, TInteractContainer* container)
{
    if (Chanel)
        Chanel->Log(text, container);
}

// Without a channel the timeouts are left as they are, but Transact still runs.
int32_t ZT_Helper::RunExchange(int32_t requestLength, int32_t replyCapacity, int32_t totalMs,
                               int32_t intervalMs, TInteractContainer* container, int32_t attempts,
                               const std::function<void(int32_t)>& check)
{
    if (Chanel)
        Chanel->SetTimeouts(totalMs, intervalMs, container);
    return Transact(requestLength, replyCapacity, container, attempts, check);
}

bool ZT_Helper::IdentifyDevice(TInteractContainer* container, int32_t attempts)
{
    TTransaction transaction(Lock);
    // Starts as the buffer's capacity for the builder; whatever it holds after the call is passed
    // as the request length.
    int32_t length = sizeof TxBuffer;
    if (!BuildReportSlaveIdRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress())))
        return false;
    // Only a reply of function 17 whose byte count tells its length is an
    // identification (an echoed request is not).
    int32_t received = RunExchange(length, kIdentificationReply, 1000, 100, container, attempts, [&](int32_t n) {
        // A reply shorter than 13 bytes passes only if its length equals its byte count plus 5.
        // For example, n = 8 with a byte count of 3 passes here and is then refused below because
        // it is under 13.
        if (RxBuffer[1] != kFnReportSlaveId || (n < kIdentificationReply && n != RxBuffer[2] + 5))
            throw Exception(kBadReplyLengthText);
    });

    const uint8_t* data = RxBuffer + 3;
    {
        TDeviceHelperLocker locker(*this);
        // The identification must carry exactly eight data bytes; any other byte count marks the
        // model unknown before raising.
        if (received < kIdentificationReply || RxBuffer[2] != 8) {
            identity_.ModificationIndex = 255;
            throw Exception(kUnknownModification);
        }
        if (!DecodeIdentification(data, identity_))
            throw Exception(kUnknownModification);
    }
    // data[6] is the first number of Version. Version 1.x is accepted; from 2.0 on the decoded
    // identity is kept, but identified_ is left as it was.
    if (data[6] < 2) {
        identified_ = true;
        return true;
    }
    // Reported outside the data lock: the log ends in the interaction
    // record, whose lock the window thread holds while it reads the images.
    Report(kUnknownVersion, container);
    return false;
}

bool ZT_Helper::ReadObservation(TInteractContainer* container, int32_t attempts)
{
    TTransaction transaction(Lock);
    // Copied under the lock so that the request can be built and exchanged without holding
    // ObservationLock.
    uint8_t stamp[4];
    bool first;
    {
        std::lock_guard<std::mutex> lock(ObservationLock);
        first = firstPoll_;
        std::memcpy(stamp, &lastStamp_, 4);
    }
    int32_t length = sizeof TxBuffer;
    if (!BuildRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()), kFnObservation,
                      first ? nullptr : stamp, first ? 0 : 4))
        return false;
    int32_t received = RunExchange(length, kObservationReply, 200, 10, container, attempts, nullptr);
    // Records follow the function code; there is no byte count.
    int32_t records = received >= 4 ? (received - 4) / 32 : 0;

    std::lock_guard<std::mutex> lock(ObservationLock);
    for (int32_t i = 0; i < records; ++i) {
        ObservationStruct record;
        std::memcpy(&record, RxBuffer + 2 + 32 * i, 32);
        // A stamp far behind the last one means the meter's counter started over.
        bool accept = firstPoll_ || record.Stamp > lastStamp_ || lastStamp_ - record.Stamp > 16;
        if (!accept)
            continue;
        lastStamp_ = record.Stamp;
        observations_.push_back(record);
        // Cleared only once a record is accepted, so after an empty reply the next request is
        // still sent without a stamp.
        firstPoll_ = false;
    }
    return true;
}

void ZT_Helper::TakeObservations(std::vector<ObservationStruct>& records)
{
    std::lock_guard<std::mutex> lock(ObservationLock);
    records.insert(records.end(), observations_.begin(), observations_.end());
    observations_.clear();
}

bool ZT_Helper::ReadAdcSignal(int32_t part, TInteractContainer* container, int32_t attempts)
{
    TTransaction transaction(Lock);
    uint8_t data = static_cast<uint8_t>(part);
    int32_t length = sizeof TxBuffer;
    if (part < 0 || part > 2 ||
        !BuildRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()), kFnAdcSignal, &data, 1))
        return false;
    const int32_t sampleSize = part == 0 ? 4 : 2;
    int32_t samples = 0;
    // The sample count in byte 3 must match the length: for part 1, 206 bytes give (206 - 6) / 2 =
    // 100. A reply under 6 bytes gives -1, which no byte equals, so it raises.
    int32_t received = RunExchange(length, kAdcReply, 200, 10, container, attempts, [&](int32_t n) {
        samples = n >= 6 ? (n - 6) / sampleSize : -1;
        if (samples != RxBuffer[3])
            throw Exception(kBadAdcReply);
    });
    (void)received;
    // A reply with another function code leaves the stored signal of that part unchanged.
    if (RxBuffer[1] != kFnAdcSignal)
        return false;

    const uint8_t* p = RxBuffer + 4;
    std::lock_guard<std::mutex> lock(AdcLock);
    if (part == 0) {
        std::vector<int32_t> values(static_cast<size_t>(samples));
        // A reply of no samples leaves no buffer to copy into.
        if (!values.empty())
            std::memcpy(values.data(), p, values.size() * 4);
        // The first half goes to signal A and the rest to B, so an odd count gives B the extra
        // sample: 5 samples split 2 and 3.
        size_t half = values.size() / 2;
        adcA_.assign(values.begin(), values.begin() + half);
        adcB_.assign(values.begin() + half, values.end());
    } else {
        std::vector<uint16_t>& target = part == 1 ? adc1_ : adc2_;
        target.resize(static_cast<size_t>(samples));
        if (!target.empty())
            std::memcpy(target.data(), p, target.size() * 2);
    }
    return true;
}

// Copies rather than moves, so the buffers stay and repeated calls return the same signal until a
// new read replaces a part.
void ZT_Helper::TakeAdcSignal(std::vector<double>& signalA, std::vector<double>& signalB,
                              std::vector<double>& part1, std::vector<double>& part2)
{
    std::lock_guard<std::mutex> lock(AdcLock);
    signalA.assign(adcA_.begin(), adcA_.end());
    signalB.assign(adcB_.begin(), adcB_.end());
    part1.assign(adc1_.begin(), adc1_.end());
    part2.assign(adc2_.begin(), adc2_.end());
}
