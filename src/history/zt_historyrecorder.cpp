/*
 * Turns the end of a device operation into history events posted to the queue. An Identify event
 * is posted whenever the identified meter's key differs from the last one seen. A Snapshot or
 * Write event follows, carrying register words copied under the device lock. SnapshotRanges and
 * WriteRanges map an operation tag to the ranges it read or wrote, and written ranges take
 * precedence over read ones.
 */
#include "history/zt_historyrecorder.h"

#include "device/zt_algorithm.h"

using namespace ZT_namespace;

namespace ZT_History {

std::vector<std::pair<uint16_t, uint16_t>> SnapshotRanges(int32_t tag)
{
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    for (const TBlockStruct& block : SnapshotBlocks())
        if (tag == kReadAllOperation || block.ReadTag == tag)
            ranges.emplace_back(block.First, block.Count);
    return ranges;
}

std::vector<std::pair<uint16_t, uint16_t>> WriteRanges(int32_t tag)
{
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    if (tag == kWriteAllOperation) {
        for (const ZT_WriteStepStruct& step : WriteAllSteps)
            ranges.emplace_back(step.First, step.Count);
        return ranges;
    }
    for (const TBlockStruct& block : Blocks)
        if (block.First > 40000 && ((block.WriteTag && block.WriteTag == tag) || (block.WriteTag2 && block.WriteTag2 == tag)))
            ranges.emplace_back(block.First, block.Count);
    return ranges;
}

ZT_HistoryRecorder::ZT_HistoryRecorder(std::string path, TVisitStruct visit)
    : queue_(std::move(path)), visit_(std::move(visit))
{
}

void ZT_HistoryRecorder::SetVisit(TVisitStruct visit)
{
    visit_ = std::move(visit);
}

void ZT_HistoryRecorder::OperationEnded(ZT_Helper& device, int32_t tag, bool ok)
{
    if (!device.IsIdentified())
        return;
    // A failed operation records no snapshot. It can still record a failed write, because the
    // write ranges are computed whatever ok is.
    const auto reads = ok ? SnapshotRanges(tag) : std::vector<std::pair<uint16_t, uint16_t>>{};
    const auto writes = WriteRanges(tag);
    const TMeterKeyStruct key = MeterKey(device);
    TEventStruct base;
    base.Program = visit_.Program;
    base.Chanel = visit_.Chanel;
    base.Address = visit_.Address;
    base.Version = device.Identity().Version;
    if (!last_ || !(*last_ == key)) {
        last_ = key;
        TEventStruct e = base;
        e.Kind = TEventKind::Identify;
        queue_.Post([key, e](ZT_HistoryStore& store) { RecordMeterEvent(store, key, e); });
    }
    if (reads.empty() && writes.empty())
        return;
    TEventStruct e = base;
    e.Kind = writes.empty() ? TEventKind::Snapshot : TEventKind::Write;
    if (!writes.empty())
        e.Outcome = ok ? "confirmed" : "failed";
    {
        TDeviceHelperLocker locker(device);
        for (const auto& [first, count] : writes.empty() ? reads : writes)
            e.Blocks.push_back({first, RegisterValues(device, first, count), {}});
    }
    // The time is taken on the calling thread, so it is the moment the operation ended. The
    // Identify event above leaves Time unset, and AddEvent fills it when the queue runs it.
    e.Time = Now();
    queue_.Post([key, e = std::move(e)](ZT_HistoryStore& store) { RecordMeterEvent(store, key, e); });
}

} // namespace ZT_History
