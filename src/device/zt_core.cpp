/*
 * Implements the archive side of ZT_Helper and the operation that reads archives. SearchArchive
 * and ReadArchive each send one request under the helper's Lock and check the reply's length.
 * ReadArchive stores the records it returns in per-kind lists, and ClearArchives empties those
 * lists before a reading. PublishArchives copies the lists into the vectors the pages read and
 * empties them; ShowArchive and ShowJournal replace those vectors directly.
 * ZT_ReadArchiveAlgorithm::Execute clears the chosen kinds, then Read identifies the meter if
 * needed, plans each kind from its ring pointers, fetches the records in requests of at most 255
 * and publishes them.
 */
#include "device/zt_core.h"

#include "modbus/modbus.h"
#include "util/sysutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace ZT_namespace;

namespace {

const char* const kBadSearchLength = "Неверная длина ответа поиска архива";
const char* const kBadRecordsLength = "Неверная длина ответа архивных данных";
const char* const kBadRecordCount = "Неверное число записей в ответе архивных данных";
const char* const kUnknownVersionText = "Неизвестная версия прибора";

// Any search reply of another length is rejected by the length check.
constexpr int32_t kSearchReply = 10;

bool IsJournal(int32_t kind)
{
    return kind == kAlarmJournal || kind == kOperatorJournal;
}
bool HasCollection(int32_t kind)
{
    // Only kinds below kSystemArchive have lists and vectors. System archive records can be read,
    // but they are not stored.
    return kind >= 0 && kind < kSystemArchive;
}

} // namespace

int32_t ZT_Helper::RecordSize(int32_t kind)
{
    switch (kind) {
    case kAlarmJournal:
    case kOperatorJournal:
        return kJournalRecordSize;
    case kSystemArchive:
        return kSystemRecordSize;
    default:
        return kArchiveRecordSize;
    }
}

int32_t ZT_Helper::RequestBytes(int32_t kind, int32_t count)
{
    // The reply size is capped at 256 bytes of records however many records are asked for.
    // ReadArchive adds 9 to this value for the expected reply length.
    return std::min(RecordSize(kind) * count, 256);
}

void ZT_Helper::ClearArchives(int32_t mask)
{
    TDeviceHelperLocker locker(*this);
    // Bit k of the mask selects kind k. Both lists of the kind are cleared, because a kind fills
    // only one of them.
    for (int32_t kind = 0; kind < kSystemArchive; ++kind)
        if (mask & (1 << kind)) {
            archiveLists_[kind].clear();
            journalLists_[kind].clear();
        }
}

void ZT_Helper::PublishArchives(int32_t mask)
{
    TDeviceHelperLocker locker(*this);
    for (int32_t kind = 0; kind < kSystemArchive; ++kind)
        if (mask & (1 << kind)) {
            // The records are copied into the published vectors and the lists are emptied, so the
            // next reading starts from nothing. The whole step runs under the data lock.
            archiveVectors_[kind].assign(archiveLists_[kind].begin(), archiveLists_[kind].end());
            journalVectors_[kind].assign(journalLists_[kind].begin(), journalLists_[kind].end());
            archiveLists_[kind].clear();
            journalLists_[kind].clear();
        }
}

const std::vector<ArchiveStruct>& ZT_Helper::ArchiveVector(int32_t kind) const
{
    // Journal kinds and kinds without a collection throw rather than return an empty vector.
    if (!HasCollection(kind) || IsJournal(kind))
        throw std::out_of_range("no archive of that kind");
    return archiveVectors_[kind];
}

const std::vector<JournalStruct>& ZT_Helper::JournalVector(int32_t kind) const
{
    if (!IsJournal(kind))
        throw std::out_of_range("no journal of that kind");
    return journalVectors_[kind];
}

void ZT_Helper::ShowArchive(int32_t kind, std::vector<ArchiveStruct> records)
{
    if (!HasCollection(kind) || IsJournal(kind))
        throw std::out_of_range("no archive of that kind");
    TDeviceHelperLocker locker(*this);
    archiveVectors_[kind] = std::move(records);
}

void ZT_Helper::ShowJournal(int32_t kind, std::vector<JournalStruct> records)
{
    if (!IsJournal(kind))
        throw std::out_of_range("no journal of that kind");
    TDeviceHelperLocker locker(*this);
    journalVectors_[kind] = std::move(records);
}

size_t ZT_Helper::ListSize(int32_t kind) const
{
    if (!HasCollection(kind))
        return 0;
    return IsJournal(kind) ? journalLists_[kind].size() : archiveLists_[kind].size();
}

bool ZT_Helper::SearchArchive(int32_t kind, TDateTime date, TInteractContainer* container, int32_t attempts,
                              uint16_t& index)
{
    TCriticalSectionEx::CAuto guard(Lock);
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    // The year is sent as its last two digits only, so two years a hundred apart send the same
    // byte.
    uint8_t data[4] = {static_cast<uint8_t>(kind), static_cast<uint8_t>(year % 100),
                       static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
    int32_t length = sizeof TxBuffer;
    // If the request cannot be built, false is returned and nothing is sent.
    if (!BuildRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()), kFnArchiveSearch, data, 4))
        return false;
    try {
        RunExchange(length, kSearchReply, 3500, 100, container, attempts, [](int32_t n) {
            if (n != kSearchReply)
                throw Exception(kBadSearchLength);
        });
    } catch (const Exception& error) {
        // A cancel request ends the reading rather than the search alone.
        ::CheckCancel(container);
        // Any other error is reported and the search fails, so the caller keeps the pointer it
        // had.
        Report(error.Message(), container);
        return false;
    }
    // A reply of another function, such as an error reply, means no index.
    if (RxBuffer[1] != kFnArchiveSearch)
        return false;
    // The index is little-endian in bytes 6 and 7: bytes 0x34 and 0x12 give 0x1234.
    index = static_cast<uint16_t>(RxBuffer[6] | (RxBuffer[7] << 8));
    return true;
}

bool ZT_Helper::ReadArchive(int32_t kind, bool prepend, uint16_t& index, int32_t& count,
                            TInteractContainer* container, int32_t attempts)
{
    // The system archive is accepted here. The count must fit the single request byte, so it must
    // be 1..255.
    if (kind < 0 || kind > kSystemArchive || count < 1 || count > 255)
        return false;
    TCriticalSectionEx::CAuto guard(Lock);
    const int32_t size = RecordSize(kind);
    const int32_t expected = RequestBytes(kind, count) + 9;
    uint8_t data[5] = {static_cast<uint8_t>(kind), 0, static_cast<uint8_t>(index),
                       static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(count)};
    int32_t length = sizeof TxBuffer;
    if (!BuildRequest(TxBuffer, length, static_cast<uint8_t>(GetAddress()), kFnArchiveRead, data, 5))
        return false;
    RunExchange(length, expected, 1000, 100, container, attempts, [&](int32_t n) {
        // The records the reply claims must be the ones it carries.
        if (n != expected || (RxBuffer[1] == kFnArchiveRead && RxBuffer[6] * size > n - 9))
            throw Exception(kBadRecordsLength);
    });
    if (RxBuffer[1] != kFnArchiveRead)
        return false;

    const int32_t returned = RxBuffer[6];
    // The reply's index (bytes 4–5) and its record count (byte 6) replace the caller's values; the
    // reading loop then moves on from the count.
    index = static_cast<uint16_t>(RxBuffer[4] | (RxBuffer[5] << 8));
    count = returned;
    // For the system archive, index and count are updated but no records are kept.
    if (!HasCollection(kind))
        return true;
    TDeviceHelperLocker locker(*this);
    for (int32_t i = 0; i < returned; ++i) {
        const uint8_t* p = RxBuffer + 7 + size * i;
        if (IsJournal(kind)) {
            JournalStruct r;
            std::memcpy(r.Bytes.data(), p, kJournalRecordSize);
            // With prepend, each record goes to the front in turn, so a reply's records end up at
            // the front in reverse order.
            prepend ? journalLists_[kind].push_front(r) : journalLists_[kind].push_back(r);
        } else {
            ArchiveStruct r;
            std::memcpy(r.Bytes.data(), p, kArchiveRecordSize);
            prepend ? archiveLists_[kind].push_front(r) : archiveLists_[kind].push_back(r);
        }
    }
    return true;
}

ZT_ReadArchiveAlgorithm::ZT_ReadArchiveAlgorithm(ZT_ReadArchiveDataSetup setup, ZT_Helper* device,
                                                 TInteractContainer* container)
    : ProcessAlgorithm(container), Setup(std::move(setup)), Device(device)
{
}

void ZT_ReadArchiveAlgorithm::Post(const std::string& text)
{
    // The message is dropped when the container holds no interaction record.
    const TInteractLock lock(Container, true);
    if (TInteract* record = lock.Record())
        record->AddMessage(text);
}

bool ZT_ReadArchiveAlgorithm::Selected(uint32_t entry) const
{
    uint32_t kind = entry & 0xFF;
    // Only the low byte names the kind, and it must be below kArchiveKindCount and set in
    // KindMask.
    return kind < uint32_t(kArchiveKindCount) && (Setup.KindMask & (1 << kind));
}

void ZT_ReadArchiveAlgorithm::Execute()
{
    // The chosen kinds are cleared first, so a new reading never mixes with the last one. Without
    // KeepPartial, a failure rethrows: the vectors stay as they were, and the partly filled lists
    // wait for the next clear.
    Device->ClearArchives(Setup.KindMask);
    try {
        Read();
    } catch (...) {
        if (!Setup.KeepPartial)
            throw;
        // With KeepPartial, the error is swallowed and the records gathered so far are published,
        // so Execute returns normally.
        Device->PublishArchives(Setup.KindMask);
    }
}

void ZT_ReadArchiveAlgorithm::Read()
{
    if (!Device->IsIdentified()) {
        Post("Определение модификация прибора");
        if (!Device->IdentifyDevice(Container, 3)) {
            if (Setup.FailIncomplete)
                throw Exception(kUnknownVersionText);
            // When identification fails without FailIncomplete, the reading ends quietly and
            // publishes nothing.
            return;
        }
    }
    CheckCancel();
    Post("Чтение текущих параметров");
    // The loop below takes the last, tail and head pointers of every kind from the device's
    // register images. This call refreshes 21 registers from the first kind's last-record
    // register.
    Device->ReadRegisters(ArchiveLastRegister(0), 21, Container, 3);
    ++ProgressDone;
    UpdateProgress();
    CheckCancel();

    int32_t last[kArchiveKindCount], tail[kArchiveKindCount], head[kArchiveKindCount];
    {
        // All pointers are copied in one hold of the data lock.
        TDeviceHelperLocker locker(*Device);
        for (int k = 0; k < kArchiveKindCount; ++k) {
            last[k] = Device->Word(ArchiveLastRegister(k));
            tail[k] = Device->Word(ArchiveTailRegister(k));
            head[k] = Device->Word(ArchiveHeadRegister(k));
        }
    }

    std::vector<TArchivePlanStruct> plans;
    for (uint32_t entry : Setup.Kinds) {
        if (!Selected(entry))
            continue;
        TArchivePlanStruct plan;
        plan.Kind = int32_t(entry & 0xFF);
        int32_t k = plan.Kind;
        int32_t t = tail[k], h = head[k];
        if (Setup.ReadAll) {
            // Read-all ignores the pointers. Count becomes RingCount(last, 0, last) = last, so
            // with last 99 it reads 99 records from index 0.
            t = 0;
            h = last[k];
        } else {
            if (Setup.SearchStart) {
                Post("Поиск архивов по дате");
                uint16_t found = 0;
                if (Device->SearchArchive(k, Setup.DateFrom, Container, 3, found))
                    t = found;
            }
            // The first record dated after the period ends the reading, so
            // that a day out of a long ring costs a few requests.
            int32_t end = -1;
            if (Setup.SearchEnd) {
                Post("Поиск архивов по дате");
                uint16_t found = 0;
                // The search is for the start of the day after DateTo, so every record dated
                // DateTo falls before the end.
                if (Device->SearchArchive(k, std::floor(Setup.DateTo) + 1, Container, 3, found))
                    end = found;
            }
            // A pointer beyond the ring is reset and reported, not trusted.
            if (t > last[k]) {
                t = 0;
                Device->Report("Сбой указателя хвоста архива", Container);
            }
            if (h > last[k]) {
                h = last[k];
                Device->Report("Сбой указателя головы архива", Container);
            }
            // An end outside the records between tail and head is ignored.
            if (end >= 0 && end <= last[k] && RingCount(last[k], t, end) <= RingCount(last[k], t, h))
                h = end;
        }
        plan.Tail = t;
        plan.Count = RingCount(last[k], t, h);
        plan.Last = last[k];
        // RingTail and RingHead keep the meter's own pointers, clamped in the same way, whatever
        // read-all or the search chose.
        plan.RingTail = tail[k] > last[k] ? 0 : tail[k];
        plan.RingHead = head[k] > last[k] ? last[k] : head[k];
        AdjustPlan(plan);
        int32_t per = ZT_Helper::RecordsPerRequest(k);
        // This is a ceiling division: a Count of 0 adds no requests, and 250 records at 100 per
        // request add 3.
        plan.Requests = (plan.Count + per - 1) / per;
        ProgressTotal += plan.Requests;
        plans.push_back(plan);
    }

    Plans = plans;
    for (const TArchivePlanStruct& plan : plans) {
        Post(std::string(ArchiveReadMessages[plan.Kind]));
        uint16_t index = static_cast<uint16_t>(plan.Tail);
        int32_t remaining = plan.Count;
        while (remaining != 0) {
            // Each request asks for at most 255 records, the most ReadArchive accepts: 256
            // remaining are read as 255 and then 1.
            int32_t count = remaining < 256 ? remaining : 255;
            // ReadArchive moves index to the reply's value, which becomes the start of the next
            // request.
            bool read = Device->ReadArchive(plan.Kind, false, index, count, Container, 3);
            // A meter that returns nothing, or more than is left, would keep
            // the loop going for ever: that kind's reading ends here.
            if (!read || count <= 0 || count > remaining) {
                if (Setup.FailIncomplete)
                    throw Exception(kBadRecordCount);
                Device->Report(kBadRecordCount, Container);
                // Only this kind stops. Its records read so far stay in the lists, and the next
                // plan goes on.
                break;
            }
            remaining -= count;
            ++ProgressDone;
            UpdateProgress();
            CheckCancel();
        }
    }

    // All kinds are published together, only after every plan has run.
    Device->PublishArchives(Setup.KindMask);
    Sleep(10);
}
