// "История прибора" and the workspace's recording: the window over a store
// made here, driven with the mouse; the workspace against the simulated
// meter records snapshots and writes through its queue.

#include "app/zt_framemain.h"
#include "controls/goodtable.h"
#include "device/zt_decode.h"
#include "history/historyform.h"
#include "tests/support/questions.h"
#include "tests/support/tempdir.h"
#include "tests/support/workspacefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace ZT_History;
using namespace ZT_namespace;

namespace {

const TMeterKeyStruct kMeter{"ZT-A", "1.0", 555};

// Clicks a row of the table, with Ctrl to add it to the selection.
void ClickRow(QTableWidget* table, int row, bool add = false)
{
    QTableWidgetItem* item = table->item(row, 1);
    ASSERT_TRUE(item);
    const QRect rect = table->visualItemRect(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier,
                      rect.center());
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

class HistoryFormTest : public ::testing::Test, private TQtApp {
protected:
    void SetUp() override
    {
        path = dir.File("h.sqlite");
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
        form.Load(path, kMeter.Serial);
        timeLine = form.findChild<QTableWidget*>("TimeLine");
        compareTable = form.findChild<QTableWidget*>("CompareTable");
        compare = form.findChild<QPushButton*>("CompareButton");
    }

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
    EXPECT_EQ(Cell(timeLine, 1, 2), QString::fromUtf8("Запись"));
    EXPECT_EQ(Cell(timeLine, 1, 5), QString::fromUtf8("подтверждена"));
    ClickRow(timeLine, 0);
    ClickRow(timeLine, 2, true);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    EXPECT_EQ(Cell(compareTable, 0, 0), QString::fromUtf8("Идентификация"));
    EXPECT_EQ(Cell(compareTable, 0, 1), QString::fromUtf8("Ду"));
    EXPECT_EQ(Cell(compareTable, 0, 2), "50");
    EXPECT_EQ(Cell(compareTable, 0, 3), "80");
}

TEST_F(HistoryFormTest, OneWriteChosen_ShowsItsWordsBeforeAndAfter)
{
    ClickRow(timeLine, 1);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    EXPECT_EQ(Cell(compareTable, 0, 1), QString::fromUtf8("Ду"));
    EXPECT_EQ(Cell(compareTable, 0, 2), "50");
    EXPECT_EQ(Cell(compareTable, 0, 3), "80");
}

TEST_F(HistoryFormTest, OneSnapshotChosen_IsComparedWithTheMeterNow)
{
    ZT_RegisterImages now;
    now.Set(ZT_Fields::Du, uint16_t(65));
    form.CurrentWords = [&] { return WordMap(SnapshotWords(now)); };
    ClickRow(timeLine, 2);
    QTest::mouseClick(compare, Qt::LeftButton);
    ASSERT_EQ(compareTable->rowCount(), 1);
    EXPECT_EQ(Cell(compareTable, 0, 2), "80");
    EXPECT_EQ(Cell(compareTable, 0, 3), "65");
    EXPECT_TRUE(form.findChild<QLabel*>("StatusLabel")->text().contains(QString::fromUtf8("прибор сейчас")));
}

// The workspace records through its queue: read-all, a block written, read
// again gives two snapshots and one write with the words before and after.
TEST(HistoryWorkspace, ReadWriteReadAgain_RecordsTwoSnapshotsAndTheWrite)
{
    TempDir dir;
    setenv("ZT_HISTORY", dir.File("h.sqlite").c_str(), 1);
    TWorkspaceFixture f;
    f.sim->Device().SetHoldingU32(40027, 9090);
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    const uint16_t before = f.sim->Device().Holding(40043);
    {
        TDeviceHelperLocker locker(f.workspace->Device());
        f.workspace->Device().Set(ZT_Fields::ObservationChanel1, uint16_t(before == 4 ? 5 : 4));
    }
    ASSERT_TRUE(f.workspace->WriteBlock(ZT_Blocks::ObservationSetupBlock, false));
    ASSERT_TRUE(f.WaitIdle(20000));
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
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
    EXPECT_EQ(snapshots, 2);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Outcome, "confirmed");
    ASSERT_EQ(writes[0].Blocks.size(), 1u);
    EXPECT_EQ(writes[0].Blocks[0].First, 40043);
    EXPECT_EQ(writes[0].Blocks[0].Before.at(0), before);
    EXPECT_EQ(writes[0].Blocks[0].Words.at(0), f.sim->Device().Holding(40043));
    EXPECT_NE(writes[0].Blocks[0].Words.at(0), before);
}

// A snapshot restored from the window: only its calibration chosen, the
// preview tells the words and the fields; "Отмена" sends nothing and the
// model keeps the meter's words, "Записать" writes them, recorded after a
// snapshot of the meter as it was.
TEST(HistoryWorkspace, RestoreFromTheWindow_PreviewThenCancelOrWrite)
{
    TempDir dir;
    setenv("ZT_HISTORY", dir.File("h.sqlite").c_str(), 1);
    TWorkspaceFixture f;
    f.sim->Device().SetHoldingU32(40027, 9191);
    f.sim->Device().SetHoldingFloat(40235, 123.5f); // Qmax
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    f.sim->Device().SetHoldingFloat(40235, 200.0f);
    f.sim->Device().SetHoldingFloat(40339, 3.0f); // Q_low, a work setting
    f.workspace->History().Queue().Flush();

    f.workspace->ShowHistory();
    auto* form = f.workspace->findChild<THistoryForm*>("HistoryForm");
    ASSERT_TRUE(form);
    auto* timeLine = form->findChild<QTableWidget*>("TimeLine");
    int snapshotRow = -1;
    for (int row = 0; row < timeLine->rowCount(); ++row)
        if (Cell(timeLine, row, 2) == QString::fromUtf8("Снимок настроек"))
            snapshotRow = row;
    ASSERT_GE(snapshotRow, 0);
    ClickRow(timeLine, snapshotRow);
    for (const char* name : {"Section_outputs", "Section_work"}) {
        auto* box = form->findChild<QCheckBox*>(name);
        ASSERT_TRUE(box && box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
        EXPECT_FALSE(box->isChecked());
    }
    auto* restore = form->findChild<QPushButton*>("RestoreButton");
    auto* status = form->findChild<QLabel*>("StatusLabel");
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "Отмена" : "Записать");
        TQuestionScope questions([answer](const TQuestion&) { return answer; });
        const uint32_t writes = f.sim->Device().RequestCount(16);
        QTest::mouseClick(restore, Qt::LeftButton);
        ASSERT_TRUE(f.WaitIdle(20000));
        ASSERT_EQ(questions.Asked.size(), 1u) << status->text().toStdString();
        const std::string text = questions.Asked[0].Text.toStdString();
        EXPECT_NE(text.find("40235\t4348 -> 42F7"), std::string::npos) << text;
        EXPECT_NE(text.find("Q_макс\t200 -> 123.5"), std::string::npos) << text;
        EXPECT_EQ(text.find("Q_нп"), std::string::npos) << text;
        if (answer == 1) {
            EXPECT_EQ(f.sim->Device().RequestCount(16), writes);
            TDeviceHelperLocker locker(f.workspace->Device());
            EXPECT_EQ(f.workspace->Device().Get(ZT_Fields::Qmax), 200.0f);
        } else {
            EXPECT_EQ(f.sim->Device().HoldingFloat(40235), 123.5f);
            EXPECT_EQ(status->text(), QString::fromUtf8("Снимок восстановлен"));
        }
    }
    EXPECT_EQ(f.sim->Device().HoldingFloat(40339), 3.0f);

    f.workspace->History().Queue().Flush();
    ZT_HistoryStore store(f.workspace->History().Queue().Path());
    const std::vector<TEventStruct> events = store.Events(store.FindMeter(9191)->Id, true);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].Kind, TEventKind::Snapshot);
    const TEventStruct& write = events.back();
    ASSERT_EQ(write.Kind, TEventKind::Write);
    EXPECT_EQ(write.Outcome, "confirmed");
    ASSERT_EQ(write.Blocks.size(), 1u);
    EXPECT_EQ(write.Blocks[0].First, 40177);
    EXPECT_EQ(write.Blocks[0].Before.at(40235 - 40177), 0x4348);
    EXPECT_EQ(write.Blocks[0].Words.at(40235 - 40177), 0x42F7);
}

// Reviewed writes: a page's "Установить" first shows the fields that will
// change against the words last read; "Отмена" sends nothing.
TEST(HistoryWorkspace, ReviewedWrite_ShowsTheChangeAndWritesOnlyAfterConfirmation)
{
    TempDir dir;
    setenv("ZT_HISTORY", dir.File("h.sqlite").c_str(), 1);
    TWorkspaceFixture f;
    f.workspace->show();
    f.sim->Device().SetHoldingFloat(40235, 123.5f); // Qmax
    f.workspace->ReadAllParams();
    ASSERT_TRUE(f.WaitIdle(20000));
    f.workspace->SetReviewWrites(true);
    f.workspace->SelectPage(pgCalibration);
    TDevicePageFrame* page = f.workspace->Page(pgCalibration);
    auto* qmax = page->findChild<QLineEdit*>("Qmax");
    auto* set = page->findChild<QPushButton*>("SetSetup");
    ASSERT_TRUE(qmax && set);
    for (const int answer : {1, 0}) {
        SCOPED_TRACE(answer ? "Отмена" : "Записать");
        qmax->setFocus();
        qmax->selectAll();
        QTest::keyClicks(qmax, "150");
        TQuestionScope questions([answer](const TQuestion&) { return answer; });
        const uint32_t writes = f.sim->Device().RequestCount(16);
        QTest::mouseClick(set, Qt::LeftButton);
        ASSERT_TRUE(f.WaitIdle(20000));
        ASSERT_EQ(questions.Asked.size(), 1u);
        EXPECT_NE(questions.Asked[0].Text.indexOf(QString::fromUtf8("Q_макс: 123.5 → 150\n")), -1)
            << questions.Asked[0].Text.toStdString();
        EXPECT_EQ(f.sim->Device().RequestCount(16), writes + (answer == 0 ? 1 : 0));
    }
    EXPECT_EQ(f.sim->Device().HoldingFloat(40235), 150.0f);
}

// The operator journal page reads what is new after the records the
// history holds and shows them all; "Считать полностью" reads the ring
// from its tail again.
TEST(HistoryWorkspace, JournalPage_ContinuesFromTheHeldRecordsUnlessFullIsChosen)
{
    TempDir dir;
    setenv("ZT_HISTORY", dir.File("h.sqlite").c_str(), 1);
    TWorkspaceFixture f;
    f.workspace->show();
    f.workspace->SelectPage(pgJournal);
    TDevicePageFrame* page = f.workspace->Page(pgJournal);
    auto* read = page->findChild<QPushButton*>("GetArchive");
    auto* full = page->findChild<QCheckBox*>("FullRead");
    auto* table = page->findChild<TGoodTable*>("JournalTable");
    ASSERT_TRUE(read && full && table);
    const int count = int(f.sim->Device().Ring(kOperatorJournal).Count());
    ASSERT_GT(count, 16);
    const int whole = (count + 15) / 16;
    struct Step {
        const char* Name;
        bool Full;
        int Requests;
        bool FromHistory;
    };
    for (const Step& step : {Step{"first visit", false, whole, false}, Step{"nothing new", false, 1, true},
                             Step{"full", true, whole, false}}) {
        SCOPED_TRACE(step.Name);
        if (full->isChecked() != step.Full)
            QTest::mouseClick(full, Qt::LeftButton, Qt::NoModifier, QPoint(4, full->height() / 2));
        f.log.clear();
        const uint32_t before = f.sim->Device().RequestCount(65);
        QTest::mouseClick(read, Qt::LeftButton);
        ASSERT_TRUE(f.WaitIdle(30000));
        EXPECT_EQ(int(f.sim->Device().RequestCount(65) - before), step.Requests);
        EXPECT_EQ(table->RowCount(), count);
        EXPECT_EQ(f.Logged("записей из истории прибора"), step.FromHistory);
    }
}

} // namespace
