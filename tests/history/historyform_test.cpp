// "История прибора" and the workspace's recording: the window over a store
// made here, driven with the mouse; the workspace against the simulated
// meter records snapshots and writes through its queue.

#include "app/zt_framemain.h"
#include "history/historyform.h"
#include "tests/support/tempdir.h"
#include "tests/support/workspacefixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace ZT_History;
using namespace ZT_namespace;

namespace {

// The meter the window is loaded for; the meter list shows its serial padded as "00000555".
const TMeterKeyStruct kMeter{"ZT-A", "1.0", 555};

// Clicks a row of the table, with Ctrl to add it to the selection.
void ClickRow(QTableWidget* table, int row, bool add = false)
{
    QTableWidgetItem* item = table->item(row, 1);
    ASSERT_TRUE(item);
    const QRect rect = table->visualItemRect(item);
    // Ctrl adds the row to the selection instead of replacing it, which is how two events are
    // chosen for comparison.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier,
                      rect.center());
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    // An empty string for a missing item, so a check on an absent cell fails on its text instead
    // of on a null pointer.
    return item ? item->text() : QString();
}

class HistoryFormTest : public ::testing::Test, private TQtApp {
protected:
    void SetUp() override
    {
        path = dir.File("h.sqlite");
        // Records for meter 555 a snapshot with Du 50, a confirmed write of 80 to Du's register
        // 40029 and a snapshot with Du 80, then one empty event for a second meter so the meter
        // list holds two entries.
        ZT_HistoryStore store(path);
        ZT_RegisterImages a, b;
        a.Set(ZT_Fields::Du, uint16_t(50));
        b.Set(ZT_Fields::Du, uint16_t(80));
        const auto snapshot = [&](const ZT_RegisterImages& images) {
            TEventStruct e;
            e.Kind = TEventKind::Snapshot;
            e.Blocks = SnapshotWords(images);
            RecordMeterEvent(store, kMeter, e);
        };
        snapshot(a);
        TEventStruct write;
        write.Kind = TEventKind::Write;
        write.Outcome = "confirmed";
        write.Blocks.push_back({40029, {80}, {}});
        RecordMeterEvent(store, kMeter, write); // before: 50, from the snapshot
        snapshot(b);
        RecordMeterEvent(store, {"ZT-E", "2.0", 777}, TEventStruct{});
        form.show();
        // Loads the file with serial 555 chosen; the time line then shows its three events in the
        // order recorded.
        form.Load(path, kMeter.Serial);
        timeLine = form.findChild<QTableWidget*>("TimeLine");
        compareTable = form.findChild<QTableWidget*>("CompareTable");
        compare = form.findChild<QPushButton*>("CompareButton");
    }

    // dir is declared first, so it is destroyed last, after the form that loaded its file.
    TempDir dir;
    std::string path;
    THistoryForm form;
    QTableWidget* timeLine = nullptr;
    QTableWidget* compareTable = nullptr;
    QPushButton* compare = nullptr;
};

TEST_F(HistoryFormTest, TwoSnapshotsChosen_AreComparedFieldByField)
{
    EXPECT_EQ(form.findChild<QComboBox*>("MeterBox")->count(), 2);
    EXPECT_TRUE(form.findChild<QComboBox*>("MeterBox")->currentText().startsWith("00000555"));
    ASSERT_EQ(timeLine->rowCount(), 3);
    // Row 1 is the write: column 2 holds the event kind and column 5 its outcome, in the window's
    // texts.
    EXPECT_EQ(Cell(timeLine, 1, 2), QString::fromUtf8("Запись"));
    EXPECT_EQ(Cell(timeLine, 1, 5), QString::fromUtf8("подтверждена"));
    // Rows 0 and 2 are the two snapshots; comparing them leaves one changed field, Du from 50 to
    // 80.
    ClickRow(timeLine, 0);
    ClickRow(timeLine, 2, true);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    EXPECT_EQ(Cell(compareTable, 0, 0), "IdentificationBlock");
    EXPECT_EQ(Cell(compareTable, 0, 1), "Du");
    EXPECT_EQ(Cell(compareTable, 0, 2), "50");
    EXPECT_EQ(Cell(compareTable, 0, 3), "80");
}

TEST_F(HistoryFormTest, OneWriteChosen_ShowsItsWordsBeforeAndAfter)
{
    // A write chosen alone is compared as its words before (50, taken from the earlier snapshot)
    // against its words after (80).
    ClickRow(timeLine, 1);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    EXPECT_EQ(Cell(compareTable, 0, 1), "Du");
    EXPECT_EQ(Cell(compareTable, 0, 2), "50");
    EXPECT_EQ(Cell(compareTable, 0, 3), "80");
}

TEST_F(HistoryFormTest, OneSnapshotChosen_IsComparedWithTheMeterNow)
{
    ZT_RegisterImages now;
    now.Set(ZT_Fields::Du, uint16_t(65));
    // CurrentWords supplies what the meter holds now; here Du is 65.
    form.CurrentWords = [&] { return WordMap(SnapshotWords(now)); };
    ClickRow(timeLine, 2);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    // The chosen snapshot (Du 80) is the left side and the meter now (65) the right.
    EXPECT_EQ(Cell(compareTable, 0, 2), "80");
    EXPECT_EQ(Cell(compareTable, 0, 3), "65");
    EXPECT_TRUE(form.findChild<QLabel*>("StatusLabel")->text().contains(QString::fromUtf8("прибор сейчас")));
}

// The workspace records through its queue: read-all, a block written, read
// again gives two snapshots and one write with the words before and after.
TEST(HistoryWorkspace, ReadWriteReadAgain_RecordsTwoSnapshotsAndTheWrite)
{
    TempDir dir;
    // Points ZT_HISTORY at a file in the temporary directory before the workspace is built.
    setenv("ZT_HISTORY", dir.File("h.sqlite").c_str(), 1);
    TWorkspaceFixture f;
    // Serial 9090 is placed in the simulated meter at 40027, and the history is looked up by it
    // below.
    f.sim->Device().SetHoldingU32(40027, 9090);
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    // The simulator's word at 40043 before the write, compared later with the recorded write's
    // words before and after.
    const uint16_t before = f.sim->Device().Holding(40043);
    {
        TDeviceHelperLocker locker(f.workspace->Device());
        // Picks 5 if the word was 4 and 4 otherwise, so the written value always differs from the
        // one before.
        f.workspace->Device().Set(ZT_Fields::ObservationChanel1, uint16_t(before == 4 ? 5 : 4));
    }
    ASSERT_TRUE(f.workspace->WriteBlock(ZT_Blocks::ObservationSetupBlock, false));
    ASSERT_TRUE(f.WaitIdle(20000));
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    // Flushes so the queued events are in the file before it is opened here.
    f.workspace->History().Queue().Flush();

    ZT_HistoryStore store(f.workspace->History().Queue().Path());
    const auto meter = store.FindMeter(9090);
    ASSERT_TRUE(meter);
    int snapshots = 0;
    std::vector<TEventStruct> writes;
    for (const TEventStruct& e : store.Events(meter->Id, true)) {
        snapshots += e.Kind == TEventKind::Snapshot;
        if (e.Kind == TEventKind::Write)
            writes.push_back(e);
        EXPECT_EQ(e.Program, "zt-configurator");
    }
    // One snapshot for each ReadAllParams and one write for the block.
    EXPECT_EQ(snapshots, 2);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Outcome, "confirmed");
    ASSERT_EQ(writes[0].Blocks.size(), 1u);
    EXPECT_EQ(writes[0].Blocks[0].First, 40043);
    EXPECT_EQ(writes[0].Blocks[0].Before.at(0), before);
    EXPECT_EQ(writes[0].Blocks[0].Words.at(0), f.sim->Device().Holding(40043));
    EXPECT_NE(writes[0].Blocks[0].Words.at(0), before);
}

} // namespace
