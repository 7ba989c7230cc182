/*
 * Maps configuration sections to captions and command-line names, and builds, previews and cancels
 * a restore of a settings snapshot. PrepareRestore first checks the snapshot's kind, the meter key
 * and the selection. For each chosen section, in kConfigSections order, it keeps the block's
 * current state, writes the snapshot's words into the device model and runs CheckSection. On any
 * refusal the kept blocks are put back and no blocks are returned. A prepared restore is then
 * written by the caller or undone by CancelRestore, and RestoreText renders its Blocks and
 * Changes.
 */
#include "history/zt_historyrestore.h"

#include "util/sysutil.h"

#include <algorithm>

using namespace ZT_namespace;
using ZT_Pages::TConfigSection;

namespace ZT_History {

namespace {

struct TSectionNameStruct {
    TConfigSection Section;
    const char* Name;
    const char* Caption;
};
constexpr TSectionNameStruct kSectionNames[] = {
    {TConfigSection::Identification, "identification", "Идентификация"},
    {TConfigSection::Calibration, "calibration", "Калибровка"},
    {TConfigSection::Outputs, "outputs", "Настройки выходов"},
    {TConfigSection::WorkSetup, "work", "Рабочие настройки"},
};

const TSectionNameStruct& Row(TConfigSection section)
{
    for (const TSectionNameStruct& row : kSectionNames)
        if (row.Section == section)
            return row;
    // An unknown section falls back to the first row, so the caption and name functions never
    // return null.
    return kSectionNames[0];
}

// The snapshot's words of `block`; none when it lacks one of its registers.
std::optional<std::vector<uint16_t>> BlockWords(const std::map<uint16_t, uint16_t>& words, const TBlockStruct& block)
{
    std::vector<uint16_t> values;
    // A block with Count 0 yields an empty vector, not nullopt, so it counts as held.
    for (int i = 0; i < block.Count; ++i) {
        const auto it = words.find(uint16_t(block.First + i));
        if (it == words.end())
            return std::nullopt;
        values.push_back(it->second);
    }
    return values;
}

} // namespace

const char* SectionCaption(TConfigSection section)
{
    return Row(section).Caption;
}

const char* SectionName(TConfigSection section)
{
    return Row(section).Name;
}

std::optional<TConfigSection> SectionByName(const std::string& name)
{
    for (const TSectionNameStruct& row : kSectionNames)
        if (name == row.Name)
            return row.Section;
    return std::nullopt;
}

std::vector<TConfigSection> RestorableSections(const TEventStruct& snapshot)
{
    const std::map<uint16_t, uint16_t> words = WordMap(snapshot.Blocks);
    std::vector<TConfigSection> sections;
    for (TConfigSection section : ZT_Pages::kConfigSections)
        if (BlockWords(words, ZT_Pages::SectionBlock(section)))
            sections.push_back(section);
    return sections;
}

std::vector<std::pair<uint16_t, uint16_t>> TRestoreStruct::Ranges() const
{
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    for (const TBlockWordsStruct& block : Blocks)
        ranges.emplace_back(block.First, uint16_t(block.Words.size()));
    return ranges;
}

TRestoreStruct PrepareRestore(ZT_Helper& device, const TMeterKeyStruct& snapshotMeter, const TEventStruct& snapshot,
                              const std::vector<TConfigSection>& sections)
{
    TRestoreStruct r;
    if (snapshot.Kind != TEventKind::Snapshot) {
        r.Refusal = Format("Событие %lld не снимок настроек", static_cast<long long>(snapshot.Id));
        return r;
    }
    // A snapshot names its meter; another meter's serial number and
    // calibration are never written by mistake.
    const TMeterKeyStruct meter = MeterKey(device);
    if (!(meter == snapshotMeter)) {
        r.Refusal = Format("Снимок %lld сделан на приборе %08u, подключен прибор %08u",
                           static_cast<long long>(snapshot.Id), unsigned(snapshotMeter.Serial), unsigned(meter.Serial));
        return r;
    }
    if (sections.empty()) {
        r.Refusal = "Не выбраны разделы для восстановления";
        return r;
    }
    // Rebuilds the selection in kConfigSections order. This drops duplicates and any section not
    // in that list, so Sections and Blocks follow configuration-file order.
    for (TConfigSection section : ZT_Pages::kConfigSections)
        if (std::find(sections.begin(), sections.end(), section) != sections.end())
            r.Sections.push_back(section);
    const std::map<uint16_t, uint16_t> words = WordMap(snapshot.Blocks);
    std::vector<ZT_Pages::TBlockWords> kept;
    for (TConfigSection section : r.Sections) {
        const TBlockStruct& block = ZT_Pages::SectionBlock(section);
        const auto values = BlockWords(words, block);
        if (!values) {
            r.Refusal = std::string("В снимке нет раздела \"") + SectionCaption(section) + "\"";
            break;
        }
        // Each block's state is kept before the snapshot's words overwrite it. The refusal path
        // below can then put back every block touched, including the one whose check failed.
        kept.emplace_back(device, block);
        // Before is read from the model here, ahead of PutRegisterValues, so it holds the words
        // the model had before the restore.
        r.Blocks.push_back({block.First, *values, RegisterValues(device, block.First, block.Count)});
        PutRegisterValues(device, block.First, *values);
        if (std::string refusal = ZT_Pages::CheckSection(device, section); !refusal.empty()) {
            r.Refusal = std::string(SectionCaption(section)) + ": " + refusal;
            break;
        }
    }
    if (!r.Refusal.empty()) {
        for (const ZT_Pages::TBlockWords& block : kept)
            block.Restore(device);
        r.Blocks.clear();
        return r;
    }
    std::vector<TBlockWordsStruct> before;
    for (const TBlockWordsStruct& block : r.Blocks)
        before.push_back({block.First, block.Before, {}});
    // Both maps are keyed by register, one built from the Before words and one from the snapshot's
    // words, so Changes lists each field that differs between them.
    r.Changes = CompareWords(WordMap(before), WordMap(r.Blocks));
    return r;
}

void CancelRestore(ZT_Helper& device, const TRestoreStruct& restore)
{
    for (const TBlockWordsStruct& block : restore.Blocks)
        PutRegisterValues(device, block.First, block.Before);
}

std::string RestoreText(const TRestoreStruct& r)
{
    std::string text;
    for (size_t n = 0; n < r.Blocks.size(); ++n) {
        const TBlockWordsStruct& b = r.Blocks[n];
        // PrepareRestore pushes Sections and Blocks in step, so index n names the same section in
        // both.
        const TBlockStruct& block = ZT_Pages::SectionBlock(r.Sections[n]);
        text += Format("%s (%s), регистры %u..%u\n", SectionCaption(r.Sections[n]), std::string(block.Name).c_str(),
                       unsigned(b.First), unsigned(b.First + b.Words.size() - 1));
        for (size_t i = 0; i < b.Words.size(); ++i)
            if (i >= b.Before.size() || b.Before[i] != b.Words[i])
                text += Format("  %u\t%04X -> %04X\n", unsigned(b.First + i),
                               unsigned(i < b.Before.size() ? b.Before[i] : 0), unsigned(b.Words[i]));
    }
    if (r.Changes.empty())
        text += "Значения не изменятся\n";
    for (const TFieldChangeStruct& c : r.Changes)
        text += "  " + c.Field + "\t" + c.Before + " -> " + c.After + "\n";
    return text;
}

} // namespace ZT_History
