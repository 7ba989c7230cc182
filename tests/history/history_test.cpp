// The meters' history store: the file's life (new, ours, damaged, another
// program's, newer), events with their words, the register values against
// the device model's images, the field comparison, and the store under
// killed and concurrent writers in other processes.

#include "history/zt_historydevice.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <set>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZT_History;
using namespace ZT_namespace;
namespace fs = std::filesystem;

namespace {

// The one meter key used throughout; its serial, 12345678, is what FindMeter(12345678) and
// kMeter.Serial look up later.
const TMeterKeyStruct kMeter{"ZT-A", "1.0", 12345678};

// A snapshot event of `words` at 40281 (the work settings' first registers).
TEventStruct Snapshot(int64_t meter, std::vector<uint16_t> words)
{
    TEventStruct e;
    e.Meter = meter;
    e.Kind = TEventKind::Snapshot;
    // A block holds its first register, its words and the words before; a snapshot leaves the
    // before list empty, unlike the write built in the first test.
    e.Blocks.push_back({40281, std::move(words), {}});
    return e;
}

// Runs a SQL statement on a file outside the store and returns its first
// column as text.
std::string Query(const std::string& path, const char* sql)
{
    // Opens the file with SQLite itself rather than through ZT_HistoryStore, so a test can inspect
    // or change it as another program would. Errors are not checked: a failed prepare, or a
    // statement that yields no row such as the UPDATE below, returns an empty string, though
    // sqlite3_step still runs the UPDATE.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char* t = sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(t);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

} // namespace

TEST(HistoryStore, NewStore_IsWalWithItsSchemaAndKeepsEventsWithTheirWords)
{
    TempDir dir;
    const std::string path = dir.File("sub/history.sqlite");
    int64_t meter = 0, id = 0;
    {
        ZT_HistoryStore store(path);
        EXPECT_TRUE(store.Problem().empty());
        EXPECT_EQ(store.SchemaVersion(), kSchemaVersion);
        meter = store.MeterId(kMeter);
        // Asking again with the same key returns the same id, so a meter key is registered once.
        EXPECT_EQ(store.MeterId(kMeter), meter);
        TEventStruct write;
        write.Meter = meter;
        write.Kind = TEventKind::Write;
        write.Outcome = "failed";
        write.Step = "WorkSetupBlock";
        write.Blocks.push_back({40281, {0x0001, 0xABCD}, {0x0000, 0x1234}});
        id = store.AddEvent(write);
    }
    // WAL mode is recorded in the database file, so a new connection opened after the store closed
    // still reporting "wal" shows the store set it on the file.
    EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");
    ZT_HistoryStore store(path);
    const auto e = store.Event(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Kind, TEventKind::Write);
    EXPECT_EQ(e->Outcome, "failed");
    EXPECT_EQ(e->Step, "WorkSetupBlock");
    // User was never set on the event, so the store filled it from UserName() when adding it.
    EXPECT_EQ(e->User, UserName());
    ASSERT_EQ(e->Blocks.size(), 1u);
    EXPECT_EQ(e->Blocks[0].Words, (std::vector<uint16_t>{0x0001, 0xABCD}));
    EXPECT_EQ(e->Blocks[0].Before, (std::vector<uint16_t>{0x0000, 0x1234}));
    ASSERT_TRUE(store.FindMeter(12345678));
    EXPECT_EQ(store.FindMeter(12345678)->Events, 1);
    EXPECT_FALSE(store.FindMeter(1));
}

TEST(HistoryStore, LastKnownWords_TakeSnapshotsAndConfirmedWritesOnly)
{
    TempDir dir;
    ZT_HistoryStore store(dir.File("h.sqlite"));
    const int64_t meter = store.MeterId(kMeter);
    store.AddEvent(Snapshot(meter, {1, 2, 3}));
    TEventStruct confirmed = Snapshot(meter, {9});
    confirmed.Kind = TEventKind::Write;
    confirmed.Outcome = "confirmed";
    confirmed.Blocks[0].First = 40282;
    store.AddEvent(confirmed);
    // The failed write is added last and differs from the confirmed one only in outcome and word,
    // so if the latest event simply won, register 40282 would read 7.
    TEventStruct failed = confirmed;
    failed.Outcome = "failed";
    failed.Blocks[0].Words = {7};
    store.AddEvent(failed);
    // Trace: the snapshot gives 40281=1, 40282=2, 40283=3; the confirmed write replaces 40282 with
    // 9; the failed write is skipped, giving the three pairs below.
    const auto words = store.LastKnownWords(meter);
    EXPECT_EQ(words, (std::vector<std::pair<uint16_t, uint16_t>>{{40281, 1}, {40282, 9}, {40283, 3}}));
}

TEST(HistoryStore, FilesThatAreNotOurs_AreSetAsideAndANewStoreStarts)
{
    struct Case {
        const char* Name;
        std::function<void(const std::string&)> Make;
    };
    // Three files the store must not adopt: bytes that are not SQLite at all, the SQLite header
    // text with nothing after it, and a valid SQLite database holding a table of its own.
    const std::vector<Case> cases{
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(5000, 'x'); }},
        {"truncated header", [](const std::string& p) { std::ofstream(p) << "SQLite format 3"; }},
        {"another program's database",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE mine(x); INSERT INTO mine VALUES(42)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string path = dir.File("history.sqlite");
        c.Make(path);
        const std::string before = dir.Read("history.sqlite");
        std::string problem;
        {
            ZT_HistoryStore store(path);
            problem = store.Problem();
            store.AddEvent(Snapshot(store.MeterId(kMeter), {1}));
        }
        // The problem text must carry the phrase "сохранён как" and, checked below, the name of
        // the set-aside file.
        EXPECT_NE(problem.find("сохранён как"), std::string::npos) << problem;
        std::vector<std::string> aside;
        // Names ending in "-wal" are skipped so only the set-aside database itself is counted, not
        // a journal file beside it.
        for (const auto& entry : fs::directory_iterator(dir.Path))
            if (entry.path().filename().string().starts_with("history.sqlite.damaged-") &&
                !entry.path().string().ends_with("-wal"))
                aside.push_back(entry.path().filename().string());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(dir.Read(aside[0]), before); // kept untouched
        EXPECT_NE(problem.find(aside[0]), std::string::npos);
        ZT_HistoryStore again(path); // the new store is ours: nothing set aside
        EXPECT_TRUE(again.Problem().empty());
        EXPECT_EQ(again.Meters().size(), 1u);
    }
}

TEST(HistoryStore, TwoDamagedFilesInOneSecond_GetTwoNames)
{
    TempDir dir;
    const std::string path = dir.File("history.sqlite");
    std::set<std::string> problems;
    // Each round writes different text over the store's path, so the two damaged files differ; the
    // store opened on it sets the file aside and starts a new one there, which the next round
    // overwrites again.
    for (int i = 0; i < 2; ++i) {
        std::ofstream(path) << "not a database " << i;
        problems.insert(ZT_HistoryStore(path).Problem());
    }
    EXPECT_EQ(problems.size(), 2u);
    size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path))
        aside += entry.path().filename().string().starts_with("history.sqlite.damaged-");
    EXPECT_EQ(aside, 2u);
}

TEST(HistoryStore, NewerSchema_IsRefusedAndLeftAsItIs)
{
    TempDir dir;
    const std::string path = dir.File("h.sqlite");
    { ZT_HistoryStore store(path); }
    Query(path, "UPDATE schema_version SET version=99");
    // The store refuses the file with an exception instead of setting it aside as damaged.
    EXPECT_THROW(ZT_HistoryStore store(path), Exception);
    // The version is still 99, so the refused file was neither migrated nor replaced.
    EXPECT_EQ(Query(path, "SELECT version FROM schema_version"), "99");
}

TEST(HistoryStore, Records_AreKeptOnceByIndexAndStampInTheOrderRead)
{
    TempDir dir;
    ZT_HistoryStore store(dir.File("h.sqlite"));
    const int64_t meter = store.MeterId(kMeter);
    // A 64-byte record whose first six bytes are 26, 12, the day and three zeros, the rest being
    // fill; records built with different days differ in those leading bytes.
    const auto record = [](int day, char fill) {
        std::string r(64, fill);
        r[0] = 26, r[1] = 12, r[2] = char(day), r[3] = r[4] = r[5] = 0;
        return r;
    };
    // A ring of 4 slots (last index 3): slots 2, 3, 0.
    EXPECT_EQ(store.AddRecords(meter, 0, 2, 3, {record(1, 'a'), record(2, 'b'), record(3, 'c')},
                               TRingStateStruct{3, 2, 1, 0}, 0),
              3);
    // Read again with one new record: only that one is added.
    EXPECT_EQ(store.AddRecords(meter, 0, 3, 3, {record(2, 'b'), record(3, 'c'), record(4, 'd')},
                               TRingStateStruct{3, 3, 2, 0}, 0),
              1);
    // The first reading added slots 2, 3 and 0. The second read slots 3, 0 and 1, of which 3 and 0
    // held the same bytes as before, so only slot 1 was new. Records returns them in the order
    // read, not by slot.
    const auto held = store.Records(meter, 0);
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ((std::vector<int>{held[0].Index, held[1].Index, held[2].Index, held[3].Index}),
              (std::vector<int>{2, 3, 0, 1}));
    EXPECT_EQ(store.Ring(meter, 0)->Head, 2);
    // Slot 0 rewritten with another stamp: both generations are kept, the
    // newest is the slot's record.
    store.AddRecords(meter, 0, 0, 3, {record(9, 'z')}, std::nullopt, 0);
    // The four earlier records plus a new generation of slot 0, whose stamp differs because its
    // day is 9.
    EXPECT_EQ(store.Records(meter, 0).size(), 5u);
    EXPECT_EQ(store.RecordAt(meter, 0, 0)->Bytes, record(9, 'z'));
    EXPECT_EQ(store.Ring(meter, 0)->Head, 2); // a reading without a ring keeps the held point
}

TEST(HistoryWords, RegisterValues_AreTheWireWordsOfTheImages)
{
    ZT_RegisterImages images;
    images.Set(ZT_Fields::SerialNumber, 0x01020304u);
    // Du's register follows the two SerialNumber registers, so reading three registers from 40027
    // below gives the serial's two halves and then Du.
    images.Set(ZT_Fields::Du, uint16_t(50));
    // A 32-bit value goes high word first, each word high byte first.
    EXPECT_EQ(RegisterValues(images, 40027, 3), (std::vector<uint16_t>{0x0102, 0x0304, 50}));
    ZT_RegisterImages other;
    PutRegisterValues(other, 40027, {0x0102, 0x0304, 50});
    EXPECT_EQ(other.Get(ZT_Fields::SerialNumber), 0x01020304u);
    EXPECT_EQ(other.Get(ZT_Fields::Du), 50);
    // Half of a 32-bit value changes only that half.
    PutRegisterValues(other, 40028, {0xFFFF});
    // Only 40028, the serial's low word, was given, so 0x0304 becomes 0xFFFF while the high word
    // 0x0102 stays.
    EXPECT_EQ(other.Get(ZT_Fields::SerialNumber), 0x0102FFFFu);
}

TEST(HistoryWords, CompareWords_NamesTheChangedFieldsWithTheirTexts)
{
    ZT_RegisterImages a, b;
    a.Set(ZT_Fields::Du, uint16_t(50));
    b.Set(ZT_Fields::Du, uint16_t(80));
    a.Set(ZT_Fields::Type, uint16_t(0));
    b.Set(ZT_Fields::Type, uint16_t(1));
    const auto words = [](const ZT_RegisterImages& im) { return WordMap(SnapshotWords(im)); };
    // Du goes from 50 to 80 and Type from 0 to 1; no other field was set in either image, so only
    // these two are listed.
    const auto changes = CompareWords(words(a), words(b));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Block, "IdentificationBlock");
    EXPECT_EQ(changes[0].Field, "Du");
    EXPECT_EQ(changes[0].Before, "50");
    EXPECT_EQ(changes[0].After, "80");
    EXPECT_EQ(changes[1].Field, "Type");
    EXPECT_EQ(changes[1].Before, ListText(ZT_Fields::Type.List, 0));
    EXPECT_EQ(changes[1].After, ListText(ZT_Fields::Type.List, 1));
    // A field known on one side only is listed with an empty other side.
    std::map<uint16_t, uint16_t> one{{40029, 50}};
    // Register 40029 is Du's, the word that followed the serial's two registers above.
    const auto half = CompareWords(one, {});
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].After, "");
}

// A writer killed at random moments: every event that was committed is
// whole (its blocks are there), and the file is never damaged.
TEST(HistoryStore, WriterKilledInALoop_NeverCorruptsTheStore)
{
    TempDir dir;
    const std::string path = dir.File("h.sqlite");
    { ZT_HistoryStore(path).MeterId(kMeter); }
    std::mt19937 random(28);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                ZT_HistoryStore store(path);
                const int64_t meter = store.MeterId(kMeter);
                // Runs until killed; i is 16-bit and wraps after 65535. Each pass adds a 120-word
                // snapshot and a record in slot i % 1024 of a ring whose last index is 1023, so a
                // kill can land inside either call or between them.
                for (uint16_t i = 0;; ++i) {
                    store.AddEvent(Snapshot(meter, std::vector<uint16_t>(120, i)));
                    store.AddRecords(meter, 0, i % 1024, 1023, {std::string(64, char(i))},
                                     TRingStateStruct{1023, 0, i % 1024, 0}, 0);
                }
            } catch (...) {
                // _exit ends the forked child without running exit handlers or destructors copied
                // from the test process, and status 3 is caught below as an exit rather than a
                // kill.
                _exit(3);
            }
        }
        // Waits 2 to about 32 ms (2000 + 0..29999 microseconds) before the kill.
        usleep(useconds_t(2000 + random() % 30000));
        // SIGKILL cannot be caught, so the store gets no chance to finish or close anything.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
    }
    EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
    ZT_HistoryStore store(path);
    EXPECT_TRUE(store.Problem().empty());
    const auto meter = store.FindMeter(kMeter.Serial);
    ASSERT_TRUE(meter);
    const auto events = store.Events(meter->Id, true);
    // More than 25 events in all over the 25 rounds.
    EXPECT_GT(events.size(), 25u);
    for (const TEventStruct& e : events) {
        // Every committed event still has its one 120-word block, so no event was kept without its
        // words.
        ASSERT_EQ(e.Blocks.size(), 1u);
        EXPECT_EQ(e.Blocks[0].Words.size(), 120u);
    }
}

// Two processes writing at once: nothing is lost and nobody fails.
TEST(HistoryStore, TwoProcessesWritingAtOnce_BothKeepEverything)
{
    TempDir dir;
    const std::string path = dir.File("h.sqlite");
    constexpr int kEach = 150;
    std::vector<pid_t> children;
    // The parent does not create the file first, so the two children also race to create the store
    // before writing at once.
    for (int w = 0; w < 2; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                ZT_HistoryStore store(path);
                const int64_t meter = store.MeterId(kMeter);
                for (int i = 0; i < kEach; ++i) {
                    store.AddEvent(Snapshot(meter, {uint16_t(w), uint16_t(i)}));
                    // Each writer fills its own record set, 0 or 1, at indexes 0 to 149, so each
                    // set should end with 150 records.
                    store.AddRecords(meter, w, i, 1023, {std::string(16, char(i))}, std::nullopt, 0);
                }
                // _exit keeps the child from returning into the test framework and running the
                // remaining tests in a copy of the process.
                _exit(0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "writer %d: %s\n", w, error.what());
                _exit(1);
            }
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ZT_HistoryStore store(path);
    ASSERT_EQ(store.Meters().size(), 1u);
    const int64_t meter = store.Meters()[0].Id;
    EXPECT_EQ(store.Events(meter).size(), size_t(2 * kEach));
    EXPECT_EQ(store.Records(meter, 0).size(), size_t(kEach));
    EXPECT_EQ(store.Records(meter, 1).size(), size_t(kEach));
}
