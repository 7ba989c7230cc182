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
    Record(device, ok ? SnapshotRanges(tag) : std::vector<std::pair<uint16_t, uint16_t>>{}, WriteRanges(tag), ok);
}

void ZT_HistoryRecorder::Wrote(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& ranges, bool ok)
{
    Record(device, {}, ranges, ok);
}

std::optional<TEventStruct> ZT_HistoryRecorder::Base(ZT_Helper& device, TMeterKeyStruct& key)
{
    if (!device.IsIdentified())
        return std::nullopt;
    key = MeterKey(device);
    TEventStruct base;
    base.Program = visit_.Program;
    base.Chanel = visit_.Chanel;
    base.Address = visit_.Address;
    base.Version = device.Identity().Version;
    // The identification comes first on the time line.
    base.Time = Now();
    if (!last_ || !(*last_ == key)) {
        last_ = key;
        known_.clear();
        TEventStruct e = base;
        e.Kind = TEventKind::Identify;
        queue_.Post([key, e](ZT_HistoryStore& store) { RecordMeterEvent(store, key, e); });
    }
    return base;
}

void ZT_HistoryRecorder::Post(const TMeterKeyStruct& key, TEventStruct event)
{
    queue_.Post([key, e = std::move(event)](ZT_HistoryStore& store) { RecordMeterEvent(store, key, e); });
}

void ZT_HistoryRecorder::Record(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& reads,
                                const std::vector<std::pair<uint16_t, uint16_t>>& writes, bool ok)
{
    TMeterKeyStruct key;
    std::optional<TEventStruct> e = Base(device, key);
    if (!e || (reads.empty() && writes.empty()))
        return;
    e->Kind = writes.empty() ? TEventKind::Snapshot : TEventKind::Write;
    if (!writes.empty())
        e->Outcome = ok ? "confirmed" : "failed";
    {
        TDeviceHelperLocker locker(device);
        for (const auto& [first, count] : writes.empty() ? reads : writes)
            e->Blocks.push_back({first, RegisterValues(device, first, count), {}});
    }
    if (ok)
        for (const auto& [reg, value] : WordMap(e->Blocks))
            known_[reg] = value;
    Post(key, std::move(*e));
}

void ZT_HistoryRecorder::File(ZT_Helper& device, bool saved, const std::string& path, const std::string& content)
{
    TMeterKeyStruct key;
    std::optional<TEventStruct> e = Base(device, key);
    if (!e)
        return;
    e->Kind = saved ? TEventKind::ConfigSaved : TEventKind::ConfigOpened;
    e->Detail = path;
    e->Content = content;
    Post(key, std::move(*e));
}

void ZT_HistoryRecorder::Calibration(ZT_Helper& device, const std::string& name, const std::string& packet,
                                     const std::string& outcome)
{
    TMeterKeyStruct key;
    std::optional<TEventStruct> e = Base(device, key);
    if (!e)
        return;
    e->Kind = TEventKind::Calibration;
    e->Outcome = outcome;
    e->Detail = name;
    e->Content = packet;
    if (outcome == "not written") {
        Post(key, std::move(*e));
        return;
    }
    // The coefficients after (the model's calibration block) and before
    // (what the meter was last seen to hold there).
    const ZT_namespace::TBlockStruct& block = ZT_namespace::ZT_Blocks::CalibrationBlock;
    TBlockWordsStruct words{block.First, {}, {}};
    {
        TDeviceHelperLocker locker(device);
        words.Words = RegisterValues(device, block.First, block.Count);
    }
    for (uint16_t i = 0; i < block.Count; ++i) {
        const auto it = known_.find(uint16_t(block.First + i));
        if (it == known_.end()) {
            words.Before.clear();
            break;
        }
        words.Before.push_back(it->second);
    }
    e->Blocks.push_back(std::move(words));
    Post(key, std::move(*e));
}

} // namespace ZT_History
