/*
 * Converts between the device's register images and the words the history keeps, and records
 * events in the store. RegisterValues and PutRegisterValues go through WireSpace, which turns a
 * whole image into wire byte order, so the history holds values as the meter sends them.
 * CompareWords puts two word maps back into fresh images and compares the texts the register map
 * gives each field. The recording functions build an event through NewEvent (meter id, visit,
 * version) and read words from the device under its data lock. They hand the event to the store
 * only after that lock is released.
 */
#include "history/zt_historydevice.h"

#include "device/zt_fieldtext.h"
#include "modbus/modbus.h"

#include <algorithm>
#include <array>

using namespace ZT_namespace;

namespace ZT_History {

namespace {

// The eight blocks a snapshot keeps by default; SnapshotWords reads all of them, in this order.
constexpr std::array<TBlockStruct, 8> kSnapshotBlocks{
    ZT_Blocks::IdentificationBlock, ZT_Blocks::TimeCorrectionBlock, ZT_Blocks::ObservationSetupBlock,
    ZT_Blocks::SystemSetupBlock,    ZT_Blocks::SystemSetup2Block,   ZT_Blocks::CalibrationBlock,
    ZT_Blocks::OutputSetupBlock,    ZT_Blocks::WorkSetupBlock};

// Register numbers above 40000 are in the holding space; all others are in the input space.
bool Holding(uint16_t first)
{
    return first > 40000;
}

// The whole space of `first` converted to what the wire carries: each
// word's bytes in wire order (the conversion is its own inverse).
std::vector<uint16_t> WireSpace(const ZT_RegisterImages& images, uint16_t first)
{
    const bool holding = Holding(first);
    const uint16_t* image = holding ? images.Holding() : images.Input();
    std::vector<uint16_t> space(image, image + (holding ? kHoldingCount : kInputCount));
    if (holding)
        ZT_RegisterImages::ConvertHoldingWords(space.data());
    else
        ZT_RegisterImages::ConvertInputWords(space.data());
    return space;
}

// Index into the space's image: 40027 gives 26 and 30001 gives 0. A number at or below 30000 gives
// a negative index, which the callers reject.
int Offset(uint16_t reg)
{
    return Holding(reg) ? reg - 40001 : reg - 30001;
}

// Fields of 32-bit types span two consecutive registers; all others span one.
int FieldWords(TFieldType type)
{
    return type == TFieldType::UInt32 || type == TFieldType::Int32 || type == TFieldType::Float32 ? 2 : 1;
}

} // namespace

TMeterKeyStruct MeterKey(ZT_Helper& device)
{
    // The identity is taken before the lock; only the serial number is read under it.
    const ZT_IdentityStruct identity = device.Identity();
    TDeviceHelperLocker locker(device);
    return {identity.ModelName, identity.Modification, device.Get(ZT_Fields::SerialNumber)};
}

std::vector<uint16_t> RegisterValues(const ZT_RegisterImages& images, uint16_t first, int count)
{
    const std::vector<uint16_t> space = WireSpace(images, first);
    const int offset = Offset(first);
    // Throws std::out_of_range for a range that starts before the space or runs past its end; a
    // count of zero inside the space gives an empty vector.
    if (offset < 0 || count < 0 || offset + count > int(space.size()))
        throw std::out_of_range("registers outside the images");
    std::vector<uint16_t> values(static_cast<size_t>(count));
    // A word of the space holds the wire's two bytes in memory order; the
    // register's value reads them high byte first.
    for (int i = 0; i < count; ++i) {
        const uint16_t w = space[size_t(offset + i)];
        const auto* b = reinterpret_cast<const uint8_t*>(&w);
        // Example: wire bytes 0x12 then 0x34 in memory give the value 0x1234, whatever the host's
        // byte order.
        values[size_t(i)] = uint16_t(b[0] << 8 | b[1]);
    }
    return values;
}

void PutRegisterValues(ZT_RegisterImages& images, uint16_t first, const std::vector<uint16_t>& values)
{
    // The whole space is converted and later written back, so words outside the range come back
    // unchanged after the second conversion.
    std::vector<uint16_t> space = WireSpace(images, first);
    const int offset = Offset(first);
    if (offset < 0 || offset + int(values.size()) > int(space.size()))
        throw std::out_of_range("registers outside the images");
    for (size_t i = 0; i < values.size(); ++i) {
        auto* b = reinterpret_cast<uint8_t*>(&space[size_t(offset) + i]);
        // High byte first in memory, the inverse of RegisterValues.
        b[0] = uint8_t(values[i] >> 8);
        b[1] = uint8_t(values[i] & 0xFF);
    }
    const bool holding = Holding(first);
    if (holding)
        ZT_RegisterImages::ConvertHoldingWords(space.data());
    else
        ZT_RegisterImages::ConvertInputWords(space.data());
    uint16_t* image = const_cast<uint16_t*>(holding ? images.Holding() : images.Input());
    // Copies the whole converted space over the image, not just the written range.
    std::copy(space.begin(), space.end(), image);
}

std::span<const TBlockStruct> SnapshotBlocks()
{
    return kSnapshotBlocks;
}

std::vector<TBlockWordsStruct> SnapshotWords(const ZT_RegisterImages& images)
{
    std::vector<TBlockWordsStruct> blocks;
    for (const TBlockStruct& block : kSnapshotBlocks)
        blocks.push_back({block.First, RegisterValues(images, block.First, block.Count), {}});
    return blocks;
}

std::map<uint16_t, uint16_t> WordMap(const std::vector<TBlockWordsStruct>& blocks)
{
    std::map<uint16_t, uint16_t> map;
    for (const TBlockWordsStruct& b : blocks)
        for (size_t i = 0; i < b.Words.size() && b.First + i <= 0xFFFF; ++i)
            map[uint16_t(b.First + i)] = b.Words[i];
    return map;
}

std::vector<TFieldChangeStruct> CompareWords(const std::map<uint16_t, uint16_t>& before,
                                             const std::map<uint16_t, uint16_t>& after)
{
    // Each side in images of its own, so that every field reads through the
    // register map's own conversion.
    const auto images = [](const std::map<uint16_t, uint16_t>& words) {
        ZT_RegisterImages im;
        // Registers absent from the map stay zero here. The known check below keeps fields from
        // being reported from these zeros. Input registers in the map are dropped.
        std::vector<uint16_t> holding(kHoldingCount);
        for (const auto& [reg, value] : words)
            if (reg > 40000 && Offset(reg) < kHoldingCount)
                holding[size_t(Offset(reg))] = value;
        PutRegisterValues(im, 40001, holding);
        return im;
    };
    const ZT_RegisterImages a = images(before), b = images(after);
    std::vector<TFieldChangeStruct> changes;
    for (const TBlockStruct& block : Blocks) {
        // Only holding blocks that are not archive blocks are compared.
        if (block.First < 40001 || block.Read == TBlockRead::Archive)
            continue;
        for (const TFieldDesc& field : FieldTable()) {
            if (!InBlock(block, field))
                continue;
            const auto known = [&](const std::map<uint16_t, uint16_t>& words) {
                for (int i = 0; i < FieldWords(field.Type); ++i)
                    if (!words.count(uint16_t(field.Register + i)))
                        return false;
                return true;
            };
            // A field counts on a side only when every one of its registers is in that side's map.
            const bool inA = known(before), inB = known(after);
            if (!inA && !inB)
                continue;
            const std::string ta = inA ? FieldValueText(a, field) : std::string();
            const std::string tb = inB ? FieldValueText(b, field) : std::string();
            // A field known on one side only is listed with an empty text on the other side.
            if (inA != inB || ta != tb)
                changes.push_back({std::string(block.Name), std::string(field.Name), ta, tb});
        }
    }
    // A field shared by two blocks (the date fields) is listed once.
    std::vector<TFieldChangeStruct> unique;
    // The first block that lists the field is the one kept; each change is checked by a linear
    // search of those already kept.
    for (const TFieldChangeStruct& c : changes)
        if (std::none_of(unique.begin(), unique.end(), [&](const TFieldChangeStruct& u) { return u.Field == c.Field; }))
            unique.push_back(c);
    return unique;
}

namespace {

TEventStruct NewEvent(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit, TEventKind kind)
{
    TEventStruct e;
    // MeterKey takes the device's data lock itself.
    e.Meter = store.MeterId(MeterKey(device));
    e.Kind = kind;
    e.Program = visit.Program;
    e.Chanel = visit.Chanel;
    e.Address = visit.Address;
    e.Version = device.Identity().Version;
    return e;
}

} // namespace

int64_t RecordIdentification(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit)
{
    return store.AddEvent(NewEvent(store, device, visit, TEventKind::Identify));
}

int64_t RecordSnapshot(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit,
                       std::span<const TBlockStruct> blocks)
{
    TEventStruct e = NewEvent(store, device, visit, TEventKind::Snapshot);
    {
        // The lock is held only while the words are read; the store is written after it is
        // released.
        TDeviceHelperLocker locker(device);
        for (const TBlockStruct& block : blocks)
            e.Blocks.push_back({block.First, RegisterValues(device, block.First, block.Count), {}});
    }
    return store.AddEvent(std::move(e));
}

int64_t RecordWrite(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit,
                    const std::vector<std::pair<uint16_t, uint16_t>>& ranges, const std::string& outcome,
                    const std::string& step)
{
    TEventStruct e = NewEvent(store, device, visit, TEventKind::Write);
    e.Outcome = outcome;
    e.Step = step;
    {
        TDeviceHelperLocker locker(device);
        for (const auto& [first, count] : ranges)
            e.Blocks.push_back({first, RegisterValues(device, first, count), {}});
    }
    // MeterKey is called outside the lock's scope because it takes that lock itself.
    return RecordMeterEvent(store, MeterKey(device), std::move(e));
}

int64_t RecordMeterEvent(ZT_HistoryStore& store, const TMeterKeyStruct& key, TEventStruct e)
{
    e.Meter = store.MeterId(key);
    if (e.Kind == TEventKind::Write) {
        // The history's last known words for this meter are put in a map for lookup by register.
        const auto held = store.LastKnownWords(e.Meter);
        const std::map<uint16_t, uint16_t> known(held.begin(), held.end());
        for (TBlockWordsStruct& b : e.Blocks) {
            // Before-values the caller already set are kept as they are.
            if (!b.Before.empty())
                continue;
            bool all = true;
            for (size_t i = 0; i < b.Words.size() && all; ++i)
                all = known.count(uint16_t(b.First + i)) > 0;
            // Before is filled only when every register of the block is known; with one unknown it
            // stays empty rather than partly filled. Example: a block of 3 words from 40100 with
            // 40102 unknown keeps Before empty.
            if (all)
                for (size_t i = 0; i < b.Words.size(); ++i)
                    b.Before.push_back(known.at(uint16_t(b.First + i)));
        }
    }
    return store.AddEvent(std::move(e));
}

int64_t RecordRawWrite(ZT_HistoryStore& store, const TMeterKeyStruct& key, const TVisitStruct& visit,
                       uint16_t first, const std::vector<uint16_t>& values, const std::string& outcome)
{
    // Built without a device, so the event carries no version; RecordMeterEvent sets the meter id
    // from `key`.
    TEventStruct e;
    e.Kind = TEventKind::Write;
    e.Program = visit.Program;
    e.Chanel = visit.Chanel;
    e.Address = visit.Address;
    e.Outcome = outcome;
    e.Detail = "raw";
    e.Blocks.push_back({first, values, {}});
    return RecordMeterEvent(store, key, std::move(e));
}

int64_t RecordFile(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit, bool saved,
                   const std::string& path, const std::string& content)
{
    // `saved` selects ConfigSaved over ConfigOpened. The path goes in Detail and the file's text
    // in Content.
    TEventStruct e = NewEvent(store, device, visit, saved ? TEventKind::ConfigSaved : TEventKind::ConfigOpened);
    e.Detail = path;
    e.Content = content;
    return store.AddEvent(std::move(e));
}

} // namespace ZT_History
