// The meters' history end to end: the real zt-cli against the simulated
// meter over loopback TCP, with a store of the test's own.

#include "history/zt_historydevice.h"
#include "sim/metersim.h"
#include "tests/support/clirunner.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZT_History;

namespace {

class HistoryE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = dir.File("history.sqlite");
        setenv("ZT_HISTORY", store.c_str(), 1);
        sim.StartTcp(0);
        line = {"--tcp", "127.0.0.1:" + std::to_string(sim.Port()), "--tcp-timeout", "100"};
    }
    CliResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), line.begin(), line.end());
        return RunCli(args, 60000);
    }
    // The hourly records the meter writes in the `count` hours after its
    // newest (after `from` hours from it: a clock set back when negative).
    void AddHours(int count, int from = 1)
    {
        const zt_sim::ArchiveRing ring = sim.Device().Ring(0);
        const uint8_t* newest = ring.Slot(uint16_t((ring.Head() + ring.LastIndex()) % ring.Capacity()));
        const zt_sim::CivilTime t{2000 + newest[0], newest[1], newest[2], newest[3], newest[4], newest[5]};
        for (int i = 1; i <= count; ++i)
            sim.Device().AppendRecord(
                0, zt_sim::BuildArchiveRecord(zt_sim::SecondsToCivil(zt_sim::CivilToSeconds(t) + 3600 * (i - 1 + from)), {}));
    }
    uint32_t RecordReads() { return sim.Device().RequestCount(65); }
    static size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

    TempDir dir;
    std::string store;
    zt_sim::MeterSimulator sim;
    std::vector<std::string> line;
};

TEST_F(HistoryE2E, ReadWriteReadAgain_TwoSnapshotsAndOneWriteWithItsOldAndNewWords)
{
    sim.Device().SetHoldingU32(40027, 4242);
    sim.Device().SetHoldingFloat(40235, 123.5f); // Qmax: two registers
    const uint16_t oldWord = sim.Device().Holding(40043);
    ASSERT_EQ(Run({"dump"}).status, 0);
    const CliResult w = Run({"write", "40043", "0003"});
    ASSERT_EQ(w.status, 0) << w.err;
    ASSERT_EQ(Run({"dump"}).status, 0);

    ZT_HistoryStore history(store);
    const auto meter = history.FindMeter(4242);
    ASSERT_TRUE(meter);
    std::vector<TEventStruct> snapshots, writes;
    for (const TEventStruct& e : history.Events(meter->Id, true))
        (e.Kind == TEventKind::Snapshot ? snapshots : e.Kind == TEventKind::Write ? writes : snapshots).push_back(e);
    std::erase_if(snapshots, [](const TEventStruct& e) { return e.Kind != TEventKind::Snapshot; });
    ASSERT_EQ(snapshots.size(), 2u);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].Blocks.size(), 1u);
    EXPECT_EQ(writes[0].Blocks[0].First, 40043);
    EXPECT_EQ(writes[0].Blocks[0].Before, std::vector<uint16_t>{oldWord});
    EXPECT_EQ(writes[0].Blocks[0].Words, std::vector<uint16_t>{3});
    EXPECT_EQ(writes[0].Outcome, "confirmed");
    // The snapshots hold the meter's own register values, 32-bit ones too.
    const auto first = WordMap(snapshots[0].Blocks), second = WordMap(snapshots[1].Blocks);
    EXPECT_EQ(first.at(40043), oldWord);
    EXPECT_EQ(second.at(40043), 3);
    EXPECT_EQ(second.at(40235), sim.Device().Holding(40235));
    EXPECT_EQ(second.at(40236), sim.Device().Holding(40236));

    // The command line shows the same: the write's field, and the diff.
    const CliResult show = RunCli({"history", "show", "4242"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("ObservationChanel1\t"), std::string::npos) << show.out;
    const CliResult diff = RunCli({"history", "diff", "4242"});
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(Lines(diff.out), 2u) << diff.out; // the caption line and the one field
    EXPECT_EQ(diff.out.rfind("ObservationChanel1\t", std::string::npos) != std::string::npos, true);
    const CliResult csv = RunCli({"history", "export", "4242"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(";ObservationChanel1;"), std::string::npos) << csv.out;
}

TEST_F(HistoryE2E, NoHistory_RecordsNothing)
{
    ASSERT_EQ(Run({"--no-history", "identify"}).status, 0);
    EXPECT_TRUE(ZT_HistoryStore(store).Meters().empty());
}

// A revisit of the hourly ring (1023 records, wrapped) after the meter
// changed it: how many records are asked for, and what is shown.
TEST_F(HistoryE2E, Revisit_AsksOnlyForWhatIsNewUnlessTheRingDoesNotContinue)
{
    struct Case {
        const char* Name;
        std::function<void()> Change;
        uint32_t Requests; // function 65 requests of the revisit
        bool Continued;
    };
    const std::vector<Case> cases{
        {"a day later", [&] { AddHours(24); }, 6, true},
        // The last held record is read again to see that it is still there.
        {"nothing new", [] {}, 1, true},
        {"cleared, then 8 records",
         [&] {
             sim.Device().SetRingPointers(0, 0, 0);
             AddHours(8);
         },
         2, false},
        {"run past the held records", [&] { AddHours(1100); }, 256, false},
        // The pointers and the date search continue, the stamps go back: the
        // new records are read, then the ring again in full.
        {"clock set back", [&] { AddHours(24, -200); }, 6 + 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::remove(store.c_str());
        sim.Device().RefillHistory(zt_sim::LocalWallSeconds());
        const CliResult full = Run({"archive", "hourly"});
        ASSERT_EQ(full.status, 0) << full.err;
        EXPECT_EQ(Lines(full.out), 1u + 1023u);
        c.Change();
        const uint32_t before = RecordReads();
        const CliResult again = Run({"archive", "hourly"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(RecordReads() - before, c.Requests);
        const zt_sim::ArchiveRing ring = sim.Device().Ring(0);
        ZT_HistoryStore history(store);
        const int64_t meter = history.Meters().at(0).Id;
        const size_t held = history.Records(meter, 0).size();
        // Everything ever read is shown, the older records marked with
        // when they were read.
        EXPECT_EQ(Lines(again.out), 1u + held);
        EXPECT_GE(held, size_t(ring.Count()));
        if (c.Continued) {
            EXPECT_EQ(held, 1023u + (c.Requests > 1 ? 24u : 0u));
        }
        EXPECT_NE(again.err.find("records from the history"), std::string::npos) << again.err;
        EXPECT_EQ(history.Ring(meter, 0)->Head, ring.Head());
    }
}

TEST_F(HistoryE2E, FullOption_ReadsFromTheTailAndShowsOnlyWhatWasRead)
{
    ASSERT_EQ(Run({"archive", "ns"}).status, 0);
    const uint32_t before = RecordReads();
    const CliResult full = Run({"archive", "ns", "--full"});
    ASSERT_EQ(full.status, 0) << full.err;
    const uint32_t count = sim.Device().Ring(3).Count();
    EXPECT_EQ(RecordReads() - before, (count + 15) / 16);
}

} // namespace
