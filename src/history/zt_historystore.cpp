/*
 * Keeps the meters' history in one SQLite file: meters, events with their register blocks, and
 * ring records with the last ring state per meter and kind. The constructor creates the folder and
 * opens the file. A damaged file, or one belonging to another program, is set aside and a new one
 * started. The store then switches to WAL and runs forward migrations inside one immediate
 * transaction. Writes go through TTransaction and TStatement, which throw Exception with SQLite's
 * message, so any failed step rolls back its whole transaction. Register words are stored as
 * big-endian blobs.
 */
#include "history/zt_historystore.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace ZT_History {

namespace {

// Marks the file as a store of ours ("ZTH1"); a database without it that
// holds tables is another program's and is never written into.
constexpr int32_t kApplicationId = 0x5A544831;
// This value serves both as SQLite's busy handler time-out and as the retry limit Exec uses for
// statements that report busy without that handler.
constexpr int kBusyTimeoutMs = 10000;

// Indexed by TEventKind's integer value, so this order must match the enum. EventRow reads stored
// kinds outside this table as Identify.
const char* const kKindNames[] = {"identify", "snapshot", "write", "config-saved",
                                  "config-opened", "archive", "calibration"};

// Forward steps of the layout: step n turns a file of version n into n + 1.
const char* const kMigrations[] = {
    // 0 → 1: the first layout.
    R"(
CREATE TABLE schema_version(version INTEGER NOT NULL);
INSERT INTO schema_version VALUES(0);
CREATE TABLE meters(
  id INTEGER PRIMARY KEY,
  model TEXT NOT NULL, modification TEXT NOT NULL, serial INTEGER NOT NULL,
  first_seen REAL NOT NULL,
  UNIQUE(model, modification, serial));
CREATE TABLE events(
  id INTEGER PRIMARY KEY,
  meter INTEGER NOT NULL REFERENCES meters(id),
  kind INTEGER NOT NULL, time REAL NOT NULL,
  user TEXT, host TEXT, program TEXT, chanel TEXT, address INTEGER, version TEXT,
  outcome TEXT, step TEXT, detail TEXT, content BLOB);
CREATE INDEX events_meter ON events(meter, time);
CREATE TABLE blocks(
  event INTEGER NOT NULL REFERENCES events(id),
  seq INTEGER NOT NULL,
  first INTEGER NOT NULL, words BLOB NOT NULL, before BLOB,
  PRIMARY KEY(event, seq)) WITHOUT ROWID;
CREATE TABLE records(
  seq INTEGER PRIMARY KEY,
  meter INTEGER NOT NULL REFERENCES meters(id),
  kind INTEGER NOT NULL, ring_index INTEGER NOT NULL, stamp INTEGER NOT NULL,
  bytes BLOB NOT NULL, read_time REAL NOT NULL, event INTEGER,
  UNIQUE(meter, kind, ring_index, stamp));
CREATE TABLE rings(
  meter INTEGER NOT NULL, kind INTEGER NOT NULL,
  last INTEGER NOT NULL, tail INTEGER NOT NULL, head INTEGER NOT NULL, read_time REAL NOT NULL,
  PRIMARY KEY(meter, kind)) WITHOUT ROWID;
)",
};
// Each schema version needs exactly one migration step, so adding a version without its step fails
// to compile.
static_assert(std::size(kMigrations) == kSchemaVersion);

// One prepared statement, finalised on every path.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : db_(db)
    {
        // On failure sqlite3_prepare_v2 leaves stmt_ null, so nothing is left to finalise when
        // Fail throws out of the constructor.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            Fail();
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int i, int64_t v)
    {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    TStatement& Bind(int i, double v)
    {
        Check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    TStatement& Bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string may go away before
        // Step.
        Check(sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& BindBlob(int i, const void* data, size_t size)
    {
        // An empty blob is bound with a non-null pointer so that the column stores a zero-length
        // blob rather than NULL.
        Check(sqlite3_bind_blob(stmt_, i, size ? data : "", int(size), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& BindNull(int i)
    {
        Check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // True while a row is there.
    bool Step()
    {
        // Any result other than a row or done, including busy after the time-out, throws with the
        // connection's current message.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail();
        return false;
    }
    void Reset()
    {
        sqlite3_reset(stmt_);
        // Reset alone keeps bindings. Clearing them means a parameter left unbound on the next use
        // is NULL rather than the previous value.
        sqlite3_clear_bindings(stmt_);
    }
    int64_t Int(int i) const { return sqlite3_column_int64(stmt_, i); }
    double Real(int i) const { return sqlite3_column_double(stmt_, i); }
    bool Null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    std::string Text(int i) const
    {
        // Reading through the blob accessor returns both TEXT and BLOB columns byte for byte. A
        // NULL column gives an empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, i))) : std::string();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            Fail();
    }
    [[noreturn]] void Fail() { throw Exception(std::string("Журнал приборов: ") + sqlite3_errmsg(db_)); }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE .. COMMIT, rolled back when left by an exception. The
// write lock is taken at the start, so two writers wait for each other
// (busy time-out) instead of failing when one upgrades its read.
class TTransaction {
public:
    explicit TTransaction(sqlite3* db) : db_(db) { Run("BEGIN IMMEDIATE"); }
    ~TTransaction()
    {
        // A transaction left without Commit, by an exception or an early return, is rolled back
        // here. The ROLLBACK result is ignored, since a destructor must not throw.
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit()
    {
        Run("COMMIT");
        // done_ is set only after COMMIT succeeds, so a failed commit is still rolled back by the
        // destructor.
        done_ = true;
    }

private:
    void Run(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Exception(std::string("Журнал приборов: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    bool done_ = false;
};

std::string WordsBlob(const std::vector<uint16_t>& words)
{
    // Big-endian, two bytes a register: as the words stand on the wire.
    std::string blob;
    blob.reserve(words.size() * 2);
    for (uint16_t w : words) {
        // For example, 0x1234 becomes the bytes 0x12 then 0x34.
        blob.push_back(char(w >> 8));
        blob.push_back(char(w & 0xFF));
    }
    return blob;
}

std::vector<uint16_t> BlobWords(const std::string& blob)
{
    // Only whole pairs are read, so an odd trailing byte is dropped. A NULL before column gives an
    // empty vector.
    std::vector<uint16_t> words(blob.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t((uint8_t(blob[2 * i]) << 8) | uint8_t(blob[2 * i + 1]));
    return words;
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string_view EventKindName(TEventKind kind)
{
    return kKindNames[int(kind)];
}

int64_t RecordStamp(const std::string& bytes)
{
    int64_t stamp = 0;
    // Packs up to the first six bytes big-endian into one integer. For example, the two bytes 01
    // 02 give 0x0102.
    for (size_t i = 0; i < 6 && i < bytes.size(); ++i)
        stamp = stamp << 8 | uint8_t(bytes[i]);
    return stamp;
}

bool ValidStamp(const std::string& bytes)
{
    if (bytes.size() < 6)
        return false;
    const auto b = [&](int i) { return int(uint8_t(bytes[size_t(i)])); };
    // Requires byte 1 in 1..12, byte 2 in 1..31, byte 3 under 24, and bytes 4 and 5 under 60. Byte
    // 0 is not checked.
    return b(1) >= 1 && b(1) <= 12 && b(2) >= 1 && b(2) <= 31 && b(3) < 24 && b(4) < 60 && b(5) < 60;
}

std::string ZT_HistoryStore::DefaultPath()
{
    // A non-empty ZT_HISTORY environment variable overrides the per-user default file.
    if (std::string path = Env("ZT_HISTORY"); !path.empty())
        return path;
    return UserDataFolder() + "/history.sqlite";
}

ZT_HistoryStore::ZT_HistoryStore(const std::string& path) : path_(path)
{
    const fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    // A folder creation error is ignored here. The open that follows reports a path that still
    // cannot be used.
    if (!folder.empty())
        fs::create_directories(folder, error);
    try {
        Open();
    } catch (...) {
        // No destructor runs for a constructor that raises.
        sqlite3_close_v2(db_);
        throw;
    }
}

ZT_HistoryStore::~ZT_HistoryStore()
{
    sqlite3_close_v2(db_);
}

void ZT_HistoryStore::Exec(const char* sql)
{
    // Switching a new file to the write-ahead log takes the file for a
    // moment; another program doing the same is told "busy" at once, without
    // the busy handler, so such a statement is tried again until the time-out.
    const uint64_t until = GetTickCount64() + kBusyTimeoutMs;
    int rc = SQLITE_OK;
    char* message = nullptr;
    // Only SQLITE_BUSY is retried, every 5 ms, until kBusyTimeoutMs has passed since the call.
    // Each failed attempt's message is freed before the next try.
    while ((rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message)) == SQLITE_BUSY && GetTickCount64() < until) {
        sqlite3_free(message);
        message = nullptr;
        Sleep(5);
    }
    if (rc != SQLITE_OK) {
        // Prefers the message sqlite3_exec filled in, and falls back to the connection's last
        // error.
        const std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw Exception("Журнал приборов: " + text);
    }
}

void ZT_HistoryStore::OpenFresh()
{
    // OpenFresh also reopens the file after SetAside, so any previous handle is closed first.
    // sqlite3_close_v2 accepts null.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still return a handle that carries the error text. Only a null handle
        // leaves no message to read.
        const std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
        throw Exception("Не удалось открыть журнал приборов " + path_ + ": " + text);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // With extended codes off, sqlite3_errcode returns plain SQLITE_BUSY or SQLITE_LOCKED, which
    // Open compares against.
    sqlite3_extended_result_codes(db_, 0);
}

void ZT_HistoryStore::Open()
{
    OpenFresh();
    // What the file is: ours (our id), new (no tables) or not ours. A file
    // that is no database at all fails the first read.
    std::string why;
    try {
        TStatement id(db_, "PRAGMA application_id");
        id.Step();
        const int64_t appId = id.Int(0);
        TStatement tables(db_, "SELECT count(*) FROM sqlite_master");
        tables.Step();
        // A file is accepted when its application id is ours, or when the id is zero and the file
        // has no schema objects at all, as a new file has.
        if (appId != kApplicationId && !(appId == 0 && tables.Int(0) == 0))
            why = "файл принадлежит другой программе";
    } catch (const Exception& error) {
        // A file that another program holds is busy, not damaged: never
        // set it aside.
        const int code = sqlite3_errcode(db_);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw;
        why = "файл повреждён (" + error.Message() + ")";
    }
    if (!why.empty()) {
        SetAside(why);
        // After the rename the original path is free, so this open creates an empty file there.
        OpenFresh();
    }
    // Only a file known to be ours (or empty) is switched to the log.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=ON");
    Migrate();
}

void ZT_HistoryStore::SetAside(const std::string& why)
{
    sqlite3_close_v2(db_);
    db_ = nullptr;
    const std::string stamp = FormatDateTime("yyyymmdd-hhnnss", Now());
    std::string aside;
    for (int n = 0;; ++n) {
        // A counter suffix keeps the name unique: when the name without a suffix already exists,
        // -1, -2 and so on are tried in turn.
        aside = path_ + ".damaged-" + stamp + (n ? Format("-%d", n) : std::string());
        std::error_code error;
        if (!fs::exists(aside, error))
            break;
    }
    if (std::rename(path_.c_str(), aside.c_str()) != 0)
        throw EOSError(errno, "Не удалось отложить журнал приборов " + path_);
    // The write-ahead log belongs to the file set aside; the shared-memory
    // index is rebuilt from nothing.
    std::rename((path_ + "-wal").c_str(), (aside + "-wal").c_str());
    std::remove((path_ + "-shm").c_str());
    // The problem is stored rather than thrown, since opening continues with the new file.
    problem_ = "Журнал приборов " + path_ + ": " + why + "; он сохранён как " + aside + ", начат новый журнал";
}

void ZT_HistoryStore::Migrate()
{
    // Reading the version and applying the steps happen in one immediate transaction, so two
    // processes opening a new file at once do not both create the tables.
    TTransaction transaction(db_);
    int version = 0;
    {
        TStatement has(db_, "SELECT count(*) FROM sqlite_master WHERE name='schema_version'");
        has.Step();
        if (has.Int(0)) {
            TStatement v(db_, "SELECT version FROM schema_version");
            // An existing schema_version table with no row is treated as version 0.
            if (v.Step())
                version = int(v.Int(0));
        }
    }
    // A file from a newer schema is refused rather than written. The exception leaves the
    // constructor, and the store is not opened.
    if (version > kSchemaVersion)
        throw Exception(Format("Журнал приборов %s создан более новой версией программы (схема %d)", path_.c_str(),
                               version));
    if (version == kSchemaVersion) {
        transaction.Commit();
        return;
    }
    // Applies each step from the file's version upward. kSchemaVersion is 1 here, as the
    // static_assert against the one-step table shows, so a new file runs only kMigrations[0].
    for (int step = version; step < kSchemaVersion; ++step)
        Exec(kMigrations[step]);
    // The id is set in the same transaction as the tables, so a file stamped with it also holds
    // the schema it names.
    Exec(Format("PRAGMA application_id=%d", kApplicationId).c_str());
    TStatement set(db_, "UPDATE schema_version SET version=?");
    set.Bind(1, int64_t(kSchemaVersion)).Step();
    transaction.Commit();
}

int ZT_HistoryStore::SchemaVersion()
{
    TStatement v(db_, "SELECT version FROM schema_version");
    return v.Step() ? int(v.Int(0)) : 0;
}

int64_t ZT_HistoryStore::MeterId(const TMeterKeyStruct& key)
{
    TTransaction transaction(db_);
    // INSERT OR IGNORE keeps the first_seen of the first insert. The select then finds the row
    // whether it was just made or already existed.
    TStatement insert(db_, "INSERT OR IGNORE INTO meters(model, modification, serial, first_seen) VALUES(?,?,?,?)");
    insert.Bind(1, key.Model).Bind(2, key.Modification).Bind(3, int64_t(key.Serial)).Bind(4, Now()).Step();
    TStatement find(db_, "SELECT id FROM meters WHERE model=? AND modification=? AND serial=?");
    find.Bind(1, key.Model).Bind(2, key.Modification).Bind(3, int64_t(key.Serial));
    if (!find.Step())
        throw Exception("Журнал приборов: прибор не найден");
    const int64_t id = find.Int(0);
    transaction.Commit();
    return id;
}

namespace {

const char kMeterSelect[] =
    "SELECT m.id, m.model, m.modification, m.serial, m.first_seen, max(e.time), count(e.id) "
    "FROM meters m LEFT JOIN events e ON e.meter = m.id ";

TMeterRowStruct MeterRow(const TStatement& s)
{
    TMeterRowStruct row;
    row.Id = s.Int(0);
    row.Key = {s.Text(1), s.Text(2), uint32_t(s.Int(3))};
    row.FirstSeen = s.Real(4);
    // A meter with no events has a NULL max(e.time), so its LastSeen falls back to FirstSeen. The
    // LEFT JOIN makes count(e.id) 0 for such a meter.
    row.LastSeen = s.Null(5) ? row.FirstSeen : s.Real(5);
    row.Events = s.Int(6);
    return row;
}

} // namespace

std::optional<TMeterRowStruct> ZT_HistoryStore::FindMeter(uint32_t serial)
{
    // Meters of different models may share a serial. ORDER BY 6 DESC returns the one with the
    // latest event.
    TStatement s(db_, (std::string(kMeterSelect) + "WHERE m.serial=? GROUP BY m.id ORDER BY 6 DESC").c_str());
    s.Bind(1, int64_t(serial));
    if (!s.Step())
        return std::nullopt;
    return MeterRow(s);
}

std::vector<TMeterRowStruct> ZT_HistoryStore::Meters()
{
    TStatement s(db_, (std::string(kMeterSelect) + "GROUP BY m.id ORDER BY m.serial, m.id").c_str());
    std::vector<TMeterRowStruct> rows;
    while (s.Step())
        rows.push_back(MeterRow(s));
    return rows;
}

int64_t ZT_HistoryStore::AddEvent(TEventStruct event)
{
    if (event.Time == 0)
        event.Time = Now();
    if (event.User.empty())
        // The user's and host's names are recorded with every write.
        event.User = UserName();
    if (event.Host.empty())
        event.Host = HostName();
    TTransaction transaction(db_);
    TStatement insert(db_, "INSERT INTO events(meter, kind, time, user, host, program, chanel, address, version, "
                           "outcome, step, detail, content) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
    insert.Bind(1, event.Meter).Bind(2, int64_t(event.Kind)).Bind(3, event.Time).Bind(4, event.User);
    insert.Bind(5, event.Host).Bind(6, event.Program).Bind(7, event.Chanel).Bind(8, int64_t(event.Address));
    insert.Bind(9, event.Version).Bind(10, event.Outcome).Bind(11, event.Step).Bind(12, event.Detail);
    if (event.Content.empty())
        insert.BindNull(13);
    else
        insert.BindBlob(13, event.Content.data(), event.Content.size());
    insert.Step();
    // Read right after the insert, inside the transaction, so it is this event's id for the block
    // rows.
    const int64_t id = sqlite3_last_insert_rowid(db_);
    TStatement block(db_, "INSERT INTO blocks(event, seq, first, words, before) VALUES(?,?,?,?,?)");
    int64_t seq = 0;
    for (const TBlockWordsStruct& b : event.Blocks) {
        const std::string words = WordsBlob(b.Words);
        block.Bind(1, id).Bind(2, seq++).Bind(3, int64_t(b.First)).BindBlob(4, words.data(), words.size());
        // An empty Before is stored as NULL, which reads back as an empty vector.
        if (b.Before.empty()) {
            block.BindNull(5);
        } else {
            const std::string before = WordsBlob(b.Before);
            block.BindBlob(5, before.data(), before.size());
        }
        block.Step();
        // Reset lets one prepared statement serve every block. seq numbers the blocks from 0 in
        // vector order, which LoadBlocks sorts by.
        block.Reset();
    }
    transaction.Commit();
    return id;
}

namespace {

const char kEventSelect[] = "SELECT id, meter, kind, time, user, host, program, chanel, address, version, outcome, "
                            "step, detail, content FROM events ";

TEventStruct EventRow(const TStatement& s, bool content)
{
    TEventStruct e;
    e.Id = s.Int(0);
    e.Meter = s.Int(1);
    const int64_t kind = s.Int(2);
    // A stored kind outside kKindNames would index past that table in EventKindName, so it is read
    // as Identify.
    e.Kind = kind >= 0 && kind < int64_t(std::size(kKindNames)) ? TEventKind(kind) : TEventKind::Identify;
    e.Time = s.Real(3);
    e.User = s.Text(4);
    e.Host = s.Text(5);
    e.Program = s.Text(6);
    e.Chanel = s.Text(7);
    e.Address = int32_t(s.Int(8));
    e.Version = s.Text(9);
    e.Outcome = s.Text(10);
    e.Step = s.Text(11);
    e.Detail = s.Text(12);
    if (content)
        e.Content = s.Text(13);
    return e;
}

void LoadBlocks(sqlite3* db, TEventStruct& e)
{
    TStatement s(db, "SELECT first, words, before FROM blocks WHERE event=? ORDER BY seq");
    s.Bind(1, e.Id);
    while (s.Step())
        e.Blocks.push_back({uint16_t(s.Int(0)), BlobWords(s.Text(1)), BlobWords(s.Text(2))});
}

} // namespace

std::vector<TEventStruct> ZT_HistoryStore::Events(int64_t meter, bool withBlocks)
{
    TStatement s(db_, (std::string(kEventSelect) + "WHERE meter=? ORDER BY time, id").c_str());
    s.Bind(1, meter);
    std::vector<TEventStruct> events;
    while (s.Step())
        events.push_back(EventRow(s, withBlocks));
    if (withBlocks)
        for (TEventStruct& e : events)
            LoadBlocks(db_, e);
    return events;
}

std::optional<TEventStruct> ZT_HistoryStore::Event(int64_t id)
{
    TStatement s(db_, (std::string(kEventSelect) + "WHERE id=?").c_str());
    s.Bind(1, id);
    if (!s.Step())
        return std::nullopt;
    TEventStruct e = EventRow(s, true);
    LoadBlocks(db_, e);
    return e;
}

std::vector<std::pair<uint16_t, uint16_t>> ZT_HistoryStore::LastKnownWords(int64_t meter)
{
    TStatement s(db_, "SELECT b.first, b.words FROM blocks b JOIN events e ON e.id = b.event "
                      "WHERE e.meter=? AND (e.kind=? OR (e.kind=? AND e.outcome='confirmed')) "
                      "ORDER BY e.time, e.id, b.seq");
    s.Bind(1, meter).Bind(2, int64_t(TEventKind::Snapshot)).Bind(3, int64_t(TEventKind::Write));
    std::map<uint16_t, uint16_t> known;
    while (s.Step()) {
        const uint16_t first = uint16_t(s.Int(0));
        const std::vector<uint16_t> words = BlobWords(s.Text(1));
        // Later rows overwrite earlier ones, so each register keeps its latest snapshot or
        // confirmed-write word, and failed writes are excluded by the query. The bound stops a
        // block that would run past register 0xFFFF.
        for (size_t i = 0; i < words.size() && first + i <= 0xFFFF; ++i)
            known[uint16_t(first + i)] = words[i];
    }
    // Returned as (register, word) pairs in register order.
    return {known.begin(), known.end()};
}

int32_t ZT_HistoryStore::AddRecords(int64_t meter, int32_t kind, int32_t firstIndex, int32_t last,
                                    const std::vector<std::string>& records,
                                    const std::optional<TRingStateStruct>& ring, int64_t event)
{
    const TDateTime now = Now();
    TTransaction transaction(db_);
    TStatement insert(db_, "INSERT OR IGNORE INTO records(meter, kind, ring_index, stamp, bytes, read_time, event) "
                           "VALUES(?,?,?,?,?,?,?)");
    int32_t added = 0;
    int32_t index = firstIndex;
    for (const std::string& r : records) {
        insert.Bind(1, meter).Bind(2, int64_t(kind)).Bind(3, int64_t(index)).Bind(4, RecordStamp(r));
        insert.BindBlob(5, r.data(), r.size()).Bind(6, now).Bind(7, event);
        insert.Step();
        // sqlite3_changes is 0 when OR IGNORE skipped a duplicate (meter, kind, ring_index,
        // stamp), so added counts only new records.
        added += sqlite3_changes(db_);
        insert.Reset();
        // For a ring, indices wrap within 0..last: last 9 with firstIndex 8 gives 8, 9, 0, 1. With
        // last 0 or less, they simply count up.
        index = last > 0 ? (index + 1) % (last + 1) : index + 1;
    }
    if (ring) {
        TStatement set(db_, "INSERT OR REPLACE INTO rings(meter, kind, last, tail, head, read_time) "
                            "VALUES(?,?,?,?,?,?)");
        set.Bind(1, meter).Bind(2, int64_t(kind)).Bind(3, int64_t(ring->Last)).Bind(4, int64_t(ring->Tail));
        // A zero ReadTime is replaced by the time this call started, the same time stored with its
        // records.
        set.Bind(5, int64_t(ring->Head)).Bind(6, ring->ReadTime ? ring->ReadTime : now).Step();
    }
    transaction.Commit();
    return added;
}

std::optional<TRingStateStruct> ZT_HistoryStore::Ring(int64_t meter, int32_t kind)
{
    TStatement s(db_, "SELECT last, tail, head, read_time FROM rings WHERE meter=? AND kind=?");
    s.Bind(1, meter).Bind(2, int64_t(kind));
    if (!s.Step())
        return std::nullopt;
    return TRingStateStruct{int32_t(s.Int(0)), int32_t(s.Int(1)), int32_t(s.Int(2)), s.Real(3)};
}

std::vector<THeldRecordStruct> ZT_HistoryStore::Records(int64_t meter, int32_t kind)
{
    TStatement s(db_, "SELECT ring_index, bytes, read_time FROM records WHERE meter=? AND kind=? ORDER BY seq");
    s.Bind(1, meter).Bind(2, int64_t(kind));
    std::vector<THeldRecordStruct> records;
    while (s.Step())
        records.push_back({int32_t(s.Int(0)), s.Text(1), s.Real(2)});
    return records;
}

std::optional<THeldRecordStruct> ZT_HistoryStore::RecordAt(int64_t meter, int32_t kind, int32_t index)
{
    TStatement s(db_, "SELECT ring_index, bytes, read_time FROM records WHERE meter=? AND kind=? AND ring_index=? "
                      "ORDER BY seq DESC LIMIT 1");
    s.Bind(1, meter).Bind(2, int64_t(kind)).Bind(3, int64_t(index));
    if (!s.Step())
        return std::nullopt;
    return THeldRecordStruct{int32_t(s.Int(0)), s.Text(1), s.Real(2)};
}

} // namespace ZT_History
