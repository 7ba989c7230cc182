#include "history/zt_historyarchive.h"

#include "device/zt_strings.h"

#include <algorithm>
#include <cstring>

using namespace ZT_namespace;

namespace ZT_History {

namespace {

bool IsJournal(int32_t kind)
{
    return kind == kAlarmJournal || kind == kOperatorJournal;
}

bool SameDay(const std::string& a, const std::string& b)
{
    return a.size() >= 3 && b.size() >= 3 && a.compare(0, 3, b, 0, 3) == 0;
}

} // namespace

ZT_HistoryArchiveAlgorithm::ZT_HistoryArchiveAlgorithm(ZT_ReadArchiveDataSetup setup, ZT_Helper* device,
                                                       TInteractContainer* container, ZT_HistoryStore* store,
                                                       TVisitStruct visit, bool incremental,
                                                       TArchiveResultStruct* result)
    : ZT_ReadArchiveAlgorithm(std::move(setup), device, container), Store(store), Visit(std::move(visit)),
      Incremental(incremental), Result(result)
{
}

void ZT_HistoryArchiveAlgorithm::Execute()
{
    *Result = {};
    // The history is keyed by the serial number, which identification alone
    // does not give.
    if (!Device->IsIdentified()) {
        Post("Определение модификация прибора");
        if (Device->IdentifyDevice(Container, 3))
            Device->ReadRegisters(ZT_Fields::SerialNumber.Register, 2, Container, 2);
    }
    if (Device->IsIdentified() && Store) {
        try {
            meter_ = Store->MeterId(MeterKey(*Device));
        } catch (const Exception& error) {
            Result->Problem = error.Message();
        }
    }
    continuing_ = meter_ && Incremental && !Setup.ReadAll && !Setup.SearchStart && !Setup.SearchEnd;
    ZT_ReadArchiveAlgorithm::Execute();
    if (!meter_)
        return;
    try {
        Keep();
    } catch (const Exception& error) {
        Result->Problem = error.Message();
    }
}

bool ZT_HistoryArchiveAlgorithm::Continues(const TArchivePlanStruct& plan, int32_t heldHead)
{
    const int32_t last = plan.Last, k = plan.Kind;
    if (heldHead < 0 || heldHead > last || heldHead == plan.RingTail)
        return false;
    // The held head must lie between the meter's tail and head.
    if (RingCount(last, plan.RingTail, heldHead) > RingCount(last, plan.RingTail, plan.RingHead))
        return false;
    const int32_t previous = (heldHead + last) % (last + 1);
    const auto held = Store->RecordAt(meter_, k, previous);
    if (!held || !ValidStamp(held->Bytes))
        return false;
    TDateTime day = 0;
    if (!TryEncodeDate(2000 + uint8_t(held->Bytes[0]), uint8_t(held->Bytes[1]), uint8_t(held->Bytes[2]), day))
        return false;
    // The meter's first record of that day must be one the history holds
    // with that day, at a place before the held head.
    Post("Поиск архивов по дате");
    uint16_t found = 0;
    if (!Device->SearchArchive(k, day, Container, 3, found))
        return false;
    if (found > last || RingCount(last, plan.RingTail, found) >= RingCount(last, plan.RingTail, heldHead))
        return false;
    const auto atFound = Store->RecordAt(meter_, k, found);
    return atFound && ValidStamp(atFound->Bytes) && SameDay(atFound->Bytes, held->Bytes);
}

void ZT_HistoryArchiveAlgorithm::AdjustPlan(TArchivePlanStruct& plan)
{
    if (!continuing_ || plan.Kind >= kSystemArchive)
        return;
    std::optional<TRingStateStruct> ring;
    try {
        ring = Store->Ring(meter_, plan.Kind);
    } catch (const Exception& error) {
        Result->Problem = error.Message();
        return;
    }
    if (!ring)
        return;
    if (ring->Last != plan.Last || !Continues(plan, ring->Head)) {
        Device->Report("Архив не продолжает записи журнала прибора: чтение целиком", Container);
        return;
    }
    continued_[size_t(plan.Kind)] = true;
    heldHead_[size_t(plan.Kind)] = ring->Head;
    plan.Tail = ring->Head;
    plan.Count = RingCount(plan.Last, ring->Head, plan.RingHead);
    // When the last request has room for one more record (or nothing is
    // new), the reading starts at the last held record, which must come
    // back as it was held: a ring replaced under the same pointers and the
    // same day is caught at no cost in requests.
    const int32_t per = ZT_Helper::RecordsPerRequest(plan.Kind);
    if (plan.Count % per != 0 || plan.Count == 0) {
        overlap_[size_t(plan.Kind)] = true;
        plan.Tail = (ring->Head + plan.Last) % (plan.Last + 1);
        plan.Count += 1;
    }
}

void ZT_HistoryArchiveAlgorithm::Keep()
{
    const bool period = Setup.SearchStart || Setup.SearchEnd;
    TEventStruct event;
    event.Meter = meter_;
    event.Kind = TEventKind::Archive;
    event.Program = Visit.Program;
    event.Chanel = Visit.Chanel;
    event.Address = Visit.Address;
    event.Version = Device->Identity().Version;

    struct TKept {
        TArchivePlanStruct Plan;
        std::vector<std::string> Records;
    };
    std::vector<TKept> kept;
    std::vector<uint32_t> again;
    for (const TArchivePlanStruct& plan : Plans) {
        const int32_t k = plan.Kind;
        if (k >= kSystemArchive)
            continue;
        TKept item{plan, {}};
        {
            TDeviceHelperLocker locker(*Device);
            if (IsJournal(k))
                for (const JournalStruct& r : Device->JournalVector(k))
                    item.Records.emplace_back(reinterpret_cast<const char*>(r.Bytes.data()), r.Bytes.size());
            else
                for (const ArchiveStruct& r : Device->ArchiveVector(k))
                    item.Records.emplace_back(reinterpret_cast<const char*>(r.Bytes.data()), r.Bytes.size());
        }
        // The last held record read again must be the one held; stamps
        // that go back where the held ones end mean the ring was rewritten
        // under the same pointers. Either way the ring is read again in full.
        if (continued_[size_t(k)]) {
            const int32_t previous = (heldHead_[size_t(k)] + plan.Last) % (plan.Last + 1);
            const auto held = Store->RecordAt(meter_, k, previous);
            bool rewritten = false;
            if (overlap_[size_t(k)]) {
                rewritten = item.Records.empty() || !held || item.Records.front() != held->Bytes;
                if (!rewritten) {
                    item.Records.erase(item.Records.begin());
                    item.Plan.Tail = heldHead_[size_t(k)];
                    item.Plan.Count -= 1;
                }
            }
            if (!rewritten && !item.Records.empty() && held && ValidStamp(held->Bytes) &&
                ValidStamp(item.Records.front()) && RecordStamp(item.Records.front()) < RecordStamp(held->Bytes))
                rewritten = true;
            if (rewritten) {
                again.push_back(uint32_t(k));
                continue;
            }
        }
        event.Detail += (event.Detail.empty() ? "" : ", ") + std::string(ArchiveKindNames[size_t(k)]) +
                        Format(": %d", int(item.Records.size()));
        kept.push_back(std::move(item));
    }

    const int64_t eventId = Store->AddEvent(event);
    for (const TKept& item : kept) {
        const TArchivePlanStruct& plan = item.Plan; // after the overlap is taken off
        const int32_t k = plan.Kind;
        const int32_t n = int32_t(item.Records.size());
        const int32_t end = (plan.Tail + n) % (plan.Last + 1);
        // The held records run up to the head only when the reading got
        // every record from the tail, or from the held head, to the head.
        std::optional<TRingStateStruct> ring;
        if (!period && n == plan.Count && end == plan.RingHead &&
            (continued_[size_t(k)] || plan.Tail == plan.RingTail))
            ring = TRingStateStruct{plan.Last, plan.RingTail, end, 0};
        TArchiveKindResultStruct& r = Result->Kinds[size_t(k)];
        r.Read = true;
        r.Continued = continued_[size_t(k)];
        r.Requested = n;
        r.Added = Store->AddRecords(meter_, k, plan.Tail, plan.Last, item.Records, ring, eventId);
        r.Shown = n;
        if (!Incremental || period)
            continue;
        const std::vector<THeldRecordStruct> held = Store->Records(meter_, k);
        r.Shown = int32_t(held.size());
        for (const THeldRecordStruct& h : held) {
            r.FirstRead = r.FirstRead == 0 ? h.ReadTime : std::min(r.FirstRead, h.ReadTime);
            r.LastRead = std::max(r.LastRead, h.ReadTime);
        }
        if (IsJournal(k)) {
            std::vector<JournalStruct> records(held.size());
            for (size_t i = 0; i < held.size(); ++i)
                std::memcpy(records[i].Bytes.data(), held[i].Bytes.data(),
                            std::min(held[i].Bytes.size(), records[i].Bytes.size()));
            Device->ShowJournal(k, std::move(records));
        } else {
            std::vector<ArchiveStruct> records(held.size());
            for (size_t i = 0; i < held.size(); ++i)
                std::memcpy(records[i].Bytes.data(), held[i].Bytes.data(),
                            std::min(held[i].Bytes.size(), records[i].Bytes.size()));
            Device->ShowArchive(k, std::move(records));
        }
    }
    Result->Recorded = true;
    // The kinds whose ring was rewritten under the same pointers, read again
    // from the tail.
    if (!again.empty()) {
        Device->Report("Архив не продолжает записи журнала прибора: чтение целиком", Container);
        continuing_ = false;
        continued_ = {};
        overlap_ = {};
        Setup.Kinds = again;
        Setup.KindMask = 0;
        for (uint32_t k : again)
            Setup.KindMask |= 1 << k;
        ZT_ReadArchiveAlgorithm::Execute();
        Keep();
    }
}

} // namespace ZT_History
