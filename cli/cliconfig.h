#pragma once
// The configuration file on the command line: the meter's settings as the
// pages show them after a read (what the program would save), and the
// comparison of the words a file would write with the meter's. Reading,
// checking and storing a file's sections is the core's (pages/configuration),
// shared with the pages.

#include "device/zt_helper.h"
#include "pages/configuration.h"

#include <string>
#include <vector>

namespace zt_cli {

// The device model as the four pages show it after a read, read back from
// the texts they show; every section is held. The caller holds the model's
// data lock.
ZT_Pages::TConfigSections SectionsOfDevice(const ZT_Helper& device);

// One field whose words differ: its name in the register map, the value to
// be written, the meter's value.
struct TDiffRow {
    std::string Field;
    std::string File;
    std::string Meter;
};
// The fields of `blocks` whose words in `written` differ from `meter`'s, in
// the register map's order. The callers hold both models' data locks.
std::vector<TDiffRow> DiffWords(const ZT_Helper& written, const ZT_Helper& meter,
                                const std::vector<const ZT_namespace::TBlockStruct*>& blocks);

} // namespace zt_cli
