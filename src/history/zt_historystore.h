#pragma once
// ZT_HistoryStore: the meters' passports on the engineer's machine, one
// SQLite file shared by every program of the user (the window and zt-cli at
// once). Each meter is known by its identity (model, modification, serial
// number); under it the store keeps a time line of events (identifications,
// settings snapshots, writes with the words before and after, configuration
// files saved and opened, archive readings, calibration sessions), the
// register words of those events, and the archive and journal records ever
// read, each once, by ring index and time stamp.
//
// The file is a WAL database with a busy time-out, so two processes share it
// and a killed writer loses nothing committed. A file that is not a store of
// ours (damaged, or another program's) is renamed aside under a unique name
// and a new store is started; `Problem()` gives the sentence to show. Every
// call may raise Exception with the store's own message; the callers record
// on a best-effort basis and never fail a meter operation because of it.

#include "util/sysutil.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ZT_History {

// The current layout of the file; older files are migrated forward on open.
inline constexpr int kSchemaVersion = 1;

struct TMeterKeyStruct {
    std::string Model;        // "ZT-A", "ZT-E"
    std::string Modification; // "%u.%u"
    uint32_t Serial = 0;
    bool operator==(const TMeterKeyStruct&) const = default;
};

struct TMeterRowStruct {
    int64_t Id = 0;
    TMeterKeyStruct Key;
    TDateTime FirstSeen = 0;
    TDateTime LastSeen = 0;
    int64_t Events = 0;
};

// What happened; the names are the store's, shown on the time line.
enum class TEventKind { Identify, Snapshot, Write, ConfigSaved, ConfigOpened, Archive, Calibration };
std::string_view EventKindName(TEventKind kind);

// Register words of one block: the meter's 16-bit register values as on the
// wire, from `First` on. `Before` is filled for writes (the words the last
// read found there; empty when nothing was read before).
struct TBlockWordsStruct {
    uint16_t First = 0;
    std::vector<uint16_t> Words;
    std::vector<uint16_t> Before;
};

struct TEventStruct {
    int64_t Id = 0;
    int64_t Meter = 0;
    TEventKind Kind = TEventKind::Identify;
    TDateTime Time = 0;
    std::string User, Host, Program;
    std::string Chanel;      // "tcp 127.0.0.1:4001", "serial /dev/ttyUSB0 19200"
    int32_t Address = -1;
    std::string Version;     // the meter's software version
    std::string Outcome;     // writes: "confirmed", "failed", "not written"
    std::string Step;        // the block or step a failed write stopped at
    std::string Detail;      // a file's path, the archive kinds read, ...
    std::string Content;     // a configuration file's or a packet's copy
    std::vector<TBlockWordsStruct> Blocks;
};

// The ring pointers a reading of one kind ended at: the records up to (not
// including) `Head` are held. `Last` is the ring's last index.
struct TRingStateStruct {
    int32_t Last = -1;
    int32_t Tail = 0;
    int32_t Head = 0;
    TDateTime ReadTime = 0;
};

// One record as received, with where it sat in the ring and when it was read.
struct THeldRecordStruct {
    int32_t Index = 0;
    std::string Bytes;
    TDateTime ReadTime = 0;
};

class ZT_HistoryStore {
public:
    // The file of $ZT_HISTORY, else history.sqlite in the user's data folder
    // (UserDataFolder(): $XDG_DATA_HOME/zt-configurator, on Windows
    // %LOCALAPPDATA%\zt-configurator).
    static std::string DefaultPath();

    // Opens (creating folders and the file when missing) and migrates the
    // store. A file that cannot be used as a store is set aside and a new
    // one started (see Problem()); a file of a newer schema, or a folder
    // that cannot be written, raises Exception.
    explicit ZT_HistoryStore(const std::string& path);
    ~ZT_HistoryStore();
    ZT_HistoryStore(const ZT_HistoryStore&) = delete;
    ZT_HistoryStore& operator=(const ZT_HistoryStore&) = delete;

    const std::string& Path() const { return path_; }
    // Empty, or the sentence that says where a damaged file was kept.
    const std::string& Problem() const { return problem_; }
    int SchemaVersion();

    // The meter's row, added on first sight.
    int64_t MeterId(const TMeterKeyStruct& key);
    std::optional<TMeterRowStruct> FindMeter(uint32_t serial);
    std::vector<TMeterRowStruct> Meters();

    // Adds an event with its blocks in one transaction; returns its id.
    // User, host and time are filled when empty.
    int64_t AddEvent(TEventStruct event);
    // The time line of a meter, oldest first; blocks and content only when
    // asked for.
    std::vector<TEventStruct> Events(int64_t meter, bool withBlocks = false);
    std::optional<TEventStruct> Event(int64_t id);
    // The newest words read from each holding register of the meter, by
    // the snapshots and the confirmed writes so far (register → value).
    std::vector<std::pair<uint16_t, uint16_t>> LastKnownWords(int64_t meter);

    // Records of one kind: adds those not held yet (same ring index and
    // same time stamp) and, when `ring` is given, keeps it as the point the
    // next reading may continue from. Returns the number added.
    int32_t AddRecords(int64_t meter, int32_t kind, int32_t firstIndex, int32_t last,
                       const std::vector<std::string>& records, const std::optional<TRingStateStruct>& ring,
                       int64_t event);
    std::optional<TRingStateStruct> Ring(int64_t meter, int32_t kind);
    // Every record of the kind ever held, in the order first read.
    std::vector<THeldRecordStruct> Records(int64_t meter, int32_t kind);
    // The newest held record at a ring index (the current generation).
    std::optional<THeldRecordStruct> RecordAt(int64_t meter, int32_t kind, int32_t index);

private:
    void Open();
    void OpenFresh();
    void SetAside(const std::string& why);
    void Migrate();
    void Exec(const char* sql);

    std::string path_;
    std::string problem_;
    sqlite3* db_ = nullptr;
};

// The time stamp of a record (its first six bytes as one number, for
// ordering and deduplication) and whether it is a real date (not a skipped
// or erased page).
int64_t RecordStamp(const std::string& bytes);
bool ValidStamp(const std::string& bytes);

} // namespace ZT_History
