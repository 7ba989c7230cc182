#pragma once
// Restore of a settings snapshot, whole or by chosen sections: the sections
// are those of a configuration file (identification, calibration, outputs,
// work settings), each written to the meter as its block. The snapshot's
// words go into the device model and through the same check the pages and
// the configuration file use (`CheckSection`) before anything is sent; what
// will change is told field by field and word by word. The window and the
// command line share it.

#include "history/zt_historydevice.h"
#include "pages/configuration.h"

#include <optional>
#include <string>
#include <vector>

namespace ZT_History {

// The section's caption on the page and its name on the command line.
const char* SectionCaption(ZT_Pages::TConfigSection section);
const char* SectionName(ZT_Pages::TConfigSection section);
std::optional<ZT_Pages::TConfigSection> SectionByName(const std::string& name);

// The sections a snapshot holds whole (every register of the section's
// block), in the order of a configuration file.
std::vector<ZT_Pages::TConfigSection> RestorableSections(const TEventStruct& snapshot);

// One block a restore writes: the meter's words now (`Before`, as the
// device model held them) and the snapshot's (`Words`).
struct TRestoreStruct {
    std::vector<ZT_Pages::TConfigSection> Sections;
    std::vector<TBlockWordsStruct> Blocks;
    std::vector<TFieldChangeStruct> Changes; // the meter now → the snapshot
    std::string Refusal;                      // empty: it may be written
    // The (first register, count) of each block, for the write and its record.
    std::vector<std::pair<uint16_t, uint16_t>> Ranges() const;
};

// Puts the snapshot's words of each chosen section into the device model
// and checks each section as the pages do. The model should hold the
// meter's settings as just read (the words before). A refusal (a check, a
// section the snapshot does not hold whole, a snapshot of another meter)
// puts the model's blocks back as they were and names its cause. The
// caller holds the model's data lock.
TRestoreStruct PrepareRestore(ZT_Helper& device, const TMeterKeyStruct& snapshotMeter, const TEventStruct& snapshot,
                              const std::vector<ZT_Pages::TConfigSection>& sections);

// Puts the words the meter held back into the device model's blocks of a
// prepared restore that is not written (the user said no). The caller
// holds the model's data lock.
void CancelRestore(ZT_Helper& device, const TRestoreStruct& restore);

// What a restore writes, for a preview or a dry run: each block with the
// registers whose words change (before -> after) and each changed field by
// its caption.
std::string RestoreText(const TRestoreStruct& restore);

} // namespace ZT_History
