#pragma once
// The device model meets the history: the meter's identity, its register
// words as the meter holds them, the settings blocks a snapshot keeps, the
// recording of identifications, snapshots and writes, and the field by
// field comparison of two sets of words with the register map's names and
// texts.

#include "device/zt_helper.h"
#include "history/zt_historystore.h"

#include <map>
#include <span>
#include <string>
#include <vector>

namespace ZT_History {

// Who records: the program, and the line and address it reached the meter by.
struct TVisitStruct {
    std::string Program; // "zt-cli", "zt-configurator"
    std::string Chanel;
    int32_t Address = -1;
};

// The identity of an identified meter with its serial number (register
// 40027 as last read). Takes the data lock.
TMeterKeyStruct MeterKey(ZT_Helper& device);

// The meter's 16-bit register values (as on the wire) of `count` registers
// from `first` (30001.. or 40001..), from host-order images; and back.
std::vector<uint16_t> RegisterValues(const ZT_namespace::ZT_RegisterImages& images, uint16_t first, int count);
void PutRegisterValues(ZT_namespace::ZT_RegisterImages& images, uint16_t first, const std::vector<uint16_t>& values);

// The settings blocks a snapshot keeps: identification, time correction,
// observation setup, both system settings, calibration, outputs and work
// settings.
std::span<const ZT_namespace::TBlockStruct> SnapshotBlocks();
// Their words from the images (call with the data lock held).
std::vector<TBlockWordsStruct> SnapshotWords(const ZT_namespace::ZT_RegisterImages& images);

// Register → value of a list of blocks, later blocks over earlier ones.
std::map<uint16_t, uint16_t> WordMap(const std::vector<TBlockWordsStruct>& blocks);

// One field that differs between two sets of words. A side on which one of
// the field's registers is unknown shows an empty text.
struct TFieldChangeStruct {
    std::string Block;
    std::string Field;
    std::string Before;
    std::string After;
};
std::vector<TFieldChangeStruct> CompareWords(const std::map<uint16_t, uint16_t>& before,
                                             const std::map<uint16_t, uint16_t>& after);

// Recording; each returns the new event's id. Call from the operation's
// thread or a queue, never holding the data lock.
int64_t RecordIdentification(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit);
int64_t RecordSnapshot(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit,
                       std::span<const ZT_namespace::TBlockStruct> blocks = SnapshotBlocks());
// A write of `ranges` (first register, count) from the device's holding
// image: the words before are those the history last read there.
// `outcome` "confirmed" or "failed", `step` the range it stopped at.
int64_t RecordWrite(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit,
                    const std::vector<std::pair<uint16_t, uint16_t>>& ranges, const std::string& outcome,
                    const std::string& step);
// Adds an event of the meter `key`; a write's words before are filled from
// what the history last read there (when it knows every register).
int64_t RecordMeterEvent(ZT_HistoryStore& store, const TMeterKeyStruct& key, TEventStruct event);
// A write of raw register values to a meter already identified.
int64_t RecordRawWrite(ZT_HistoryStore& store, const TMeterKeyStruct& key, const TVisitStruct& visit,
                       uint16_t first, const std::vector<uint16_t>& values, const std::string& outcome);
int64_t RecordFile(ZT_HistoryStore& store, ZT_Helper& device, const TVisitStruct& visit, bool saved,
                   const std::string& path, const std::string& content);

} // namespace ZT_History
