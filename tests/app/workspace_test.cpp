// The device workspace on the window thread: indicator flags, dispatch by
// tag, the polling rules, write-all refusals, the reset while the channel
// is closed and the busy wrappers, against the simulated meter over TCP.

#include "pages/identificationframe.h"
#include "tests/support/workspacefixture.h"

#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace ZT_namespace;

namespace {

// A page that notes what the workspace asked of it.
class TRecordingPage : public TDevicePageFrame {
public:
    // Each page keeps a reference to the test's journal, so the journal must outlive the page.
    // Each entry carries the page index, so a test can check the order of calls across pages as
    // well as which pages were called.
    TRecordingPage(int index, std::vector<std::string>& journal) : index_(index), journal_(journal) {}
    void RefreshPage() override { journal_.push_back("refresh " + std::to_string(index_)); }
    // The call is logged before the answer is returned, so a refusing page still shows up in the
    // journal. Setting refuse makes it answer false, which is how the write-all test stops the
    // sequence at a chosen page.
    bool CollectPage() override
    {
        journal_.push_back("collect " + std::to_string(index_));
        return !refuse;
    }
    void IdentityChanged() override { journal_.push_back("identity " + std::to_string(index_)); }
    // The page logs the request but always answers false. The workspace therefore never sees a
    // read started from here, and the journal alone records which pages it asked.
    bool ReadPage(bool) override
    {
        journal_.push_back("read " + std::to_string(index_));
        return false;
    }
    bool refuse = false;

private:
    int index_;
    std::vector<std::string>& journal_;
};

// Puts a recording page at every index from 0 to kPageCount - 1, all writing to one journal. The
// main window callbacks are then replaced so that indicator updates and titles can be observed.
struct TRecorded {
    explicit TRecorded(TZT_Frame& workspace, std::vector<std::string>& journal, TWorkspaceFixture& f)
    {
        for (int i = 0; i < kPageCount; ++i) {
            pages[i] = new TRecordingPage(i, journal);
            workspace.AttachPage(i, pages[i]);
        }
        // The first callable answers false; the page-read test swaps it for one that answers true
        // before it ticks. The second logs "status" into the same journal, so an indicator update
        // shows up in order among the page refreshes. The third stores the title in the fixture,
        // and the fourth is left empty.
        workspace.SetMainWindow(
            {[] { return false; },
             [&journal](bool, bool, bool, bool, bool, bool, bool) { journal.push_back("status"); },
             [&f](const std::string& t) { f.title = t; },
             {}});
    }
    // Raw pointers to the attached pages are kept so that a test can set refuse on one of them.
    TRecordingPage* pages[kPageCount];
};

} // namespace

TEST(DeviceStatus, StatusWords_GiveTheSevenIndicators)
{
    // Each case gives the hardware, work mode and system words, and the indicators expected from
    // them. Fields not named in the designated initialiser stay false.
    struct Case {
        uint16_t hardware, work, system;
        TDeviceStatusStruct expected;
    };
    // A single bit is enough to light an indicator. Both 0x0001 and 0x0100 in the hardware word
    // set HardwareFault. The last case sets every bit and lists all seven indicators by position.
    const Case cases[] = {
        {0, 0, 0, {}},
        {0x0001, 0, 0, {.HardwareFault = true}},
        {0x0100, 0, 0, {.HardwareFault = true}},
        // Bits outside the hardware mask (memory faults, resets) light nothing.
        {0x0E86, 0, 0, {}},
        {0, 0, 0x0002, {.Unstable = true}},
        {0, 0, 0x8000, {.Unstable = true}},
        {0, 0, 0x0040, {.QAboveMax = true}},
        {0, 0, 0x0080, {.QBelowMin = true}},
        {0, 0, 0x0001, {.EmptyPipe = true}},
        {0, 0x0008, 0, {.ServiceMode = true}},
        {0, 0x0400, 0, {.ServiceMode = true}},
        {0, 0x0001, 0, {.Integration = true}},
        // Q bits of the work mode word are not the system word's Q bits.
        {0, 0x00C0, 0, {}},
        {0xFFFF, 0xFFFF, 0xFFFF, {true, true, true, true, true, true, true}},
    };
    // On failure, the three words are streamed in hex so the failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceStatusFromWords(c.hardware, c.work, c.system), c.expected)
            << std::hex << c.hardware << " " << c.work << " " << c.system;
}

TEST(Workspace, Creation_BuildsSheetsInOrderTreeAndHiddenSheets)
{
    TWorkspaceFixture f;
    TZT_Frame& w = *f.workspace;
    // Building the workspace registers it in both ZT_Frame and PageHost. The reset at the end of
    // this test checks that destroying it clears both.
    EXPECT_EQ(ZT_Frame, &w);
    EXPECT_EQ(PageHost, &w);
    // The names are indexed by page number, so this list also fixes the tab order.
    const char* sheets[kPageCount] = {"CurrentSheet",          "ArchiveSheet",        "NotStaffSheet",
                                      "JournalSheet",          "IdentificationSheet", "SetupSheet",
                                      "SetupSheet_2",          "ImpulseOutTabSheet",  "WorkSetupSheet",
                                      "CalibrationSheet",      "ServiceParamSheet",   "ServiceInfoSheet",
                                      "GraphObservationSheet", "AdcSignalTabSheet",   "StraitWorkTabSheet"};
    ASSERT_EQ(w.PageControl()->count(), kPageCount);
    for (int i = 0; i < kPageCount; ++i)
        EXPECT_EQ(w.PageControl()->widget(i)->objectName(), sheets[i]);
    EXPECT_FALSE(w.PageControl()->isTabVisible(pgServiceParam));
    EXPECT_FALSE(w.PageControl()->isTabVisible(pgGraphObservation));
    EXPECT_FALSE(w.PageControl()->isTabVisible(pgAdcSignal));
    EXPECT_TRUE(w.PageControl()->isTabVisible(pgServiceInfo));

    // Top level: nodes and their pages, children expanded.
    QTreeWidget* tree = w.TreeView();
    // There are four top-level nodes. The iterator also walks their children, so nodes ends up
    // with nine pairs, each holding a node's text and the page index stored under Qt::UserRole.
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    std::vector<std::pair<QString, int>> nodes;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        nodes.emplace_back((*it)->text(0), (*it)->data(0, Qt::UserRole).toInt());
    const std::vector<std::pair<QString, int>> expected = {
        {"Текущие параметры", 0}, {"Архивы", 1},  {"Журнал НС", 2}, {"Журнал оператора", 3}, {"Настройки", 4},
        {"Калибровка", 9},        {"Выходов", 7}, {"Рабочие", 8},   {"Проливка", 14}};
    EXPECT_EQ(nodes, expected);
    // The top-level nodes at positions 1 and 2 have children in the expected list, and they must
    // start expanded.
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(2)->isExpanded());

    f.workspace.reset();
    EXPECT_EQ(ZT_Frame, nullptr);
    EXPECT_EQ(PageHost, nullptr);
}

TEST(Workspace, Completion_RefreshesThePageOfItsTag)
{
    // TRecorded replaces whatever sits at each page index with a recording page. That way every
    // dispatch shows up as journal entries.
    TWorkspaceFixture f(false);
    std::vector<std::string> journal;
    TRecorded recorded(*f.workspace, journal, f);
    // Each tag is paired with the refreshes it must cause, in order. Tag 5 refreshes page 0 and
    // then updates the indicators. Tag 37 does that first and then refreshes the settings pages
    // one after another.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {1, {"refresh 5"}},
        {3, {"refresh 6"}},
        {5, {"refresh 0", "status"}},
        {6, {"refresh 8"}},
        {8, {"refresh 7"}},
        {10, {"refresh 9"}},
        {12, {"refresh 10"}},
        {15, {"refresh 11"}},
        {21, {"refresh 12"}},
        {23, {"refresh 4"}},
        {39, {"refresh 1"}},
        {40, {"refresh 2"}},
        {41, {"refresh 3"}},
        {37,
         {"refresh 0", "status", "refresh 9", "refresh 4", "refresh 10", "refresh 11", "refresh 5",
          "refresh 6", "refresh 7", "refresh 8"}},
        // Writes and commands refresh nothing.
        {2, {}},
        {4, {}},
        {7, {}},
        {19, {}},
        {20, {}},
        {24, {}},
        {25, {}},
        {38, {}},
    };
    for (const auto& [tag, expected] : cases) {
        // The journal is cleared for each tag, so every expectation sees only its own dispatch.
        journal.clear();
        f.workspace->ProcessComplete(1, tag);
        EXPECT_EQ(journal, expected) << "tag " << tag;
    }

    // A fresh identification reaches the identity of both system settings
    // pages and the identification page before the dispatch.
    journal.clear();
    // With the flag set, a completion of tag 6 first tells pages 5, 6 and 4 that the identity
    // changed, then refreshes page 8. The flag is cleared afterwards, so the next completion does
    // not repeat the notifications.
    f.workspace->Device().SetIdentificationChanged(true);
    f.workspace->ProcessComplete(2, 6);
    const std::vector<std::string> identified = {"identity 5", "identity 6", "identity 4", "refresh 8"};
    EXPECT_EQ(journal, identified);
    EXPECT_FALSE(f.workspace->Device().IdentificationChanged());
}

TEST(Workspace, PageReads_OnlyPagesOfTheReadTableOncePerSelection)
{
    TWorkspaceFixture f(false);
    std::vector<std::string> journal;
    TRecorded recorded(*f.workspace, journal, f);
    // Here polling is switched on. The ticked lists show what a timer tick reads on each page, and
    // the selected lists show what selecting the page reads.
    f.workspace->SetMainWindow({[] { return true; }, {}, {}, {}});
    struct Case {
        int page;
        std::vector<std::string> selected, ticked;
    };
    // Archives, journals, the workbench and the hidden graph pages have a
    // read of their own on their buttons only.
    const Case cases[] = {
        {pgArchive, {}, {}},
        {pgNotStaff, {}, {}},
        {pgJournal, {}, {}},
        {pgIdentification, {"read 4"}, {"read 4", "read 0"}},
        {pgCalibration, {}, {}},
        {pgImpulseOut, {"read 7"}, {}},
        {pgWorkSetup, {"read 8"}, {}},
        {pgStraitWork, {}, {"read 0"}},
        {pgCurrent, {"read 0"}, {"read 0"}},
    };
    for (const Case& c : cases) {
        journal.clear();
        f.workspace->SelectPage(c.page);
        EXPECT_EQ(journal, c.selected) << "selected page " << c.page;
        journal.clear();
        f.workspace->TimerTick();
        EXPECT_EQ(journal, c.ticked) << "tick on page " << c.page;
    }
    // A direct ReadPage call on a page outside the read table answers false and asks the page
    // nothing.
    for (int page :
         {pgArchive, pgNotStaff, pgJournal, pgCalibration, pgGraphObservation, pgAdcSignal, pgStraitWork}) {
        journal.clear();
        EXPECT_FALSE(f.workspace->ReadPage(page, true));
        EXPECT_TRUE(journal.empty()) << "page " << page;
    }
}

TEST(Workspace, WriteAll_CollectsInOrderAndStopsAtTheFirstRefusal)
{
    const std::vector<std::string> order = {"collect 4", "collect 5", "collect 6",
                                            "collect 9", "collect 7", "collect 8"};
    // A refusing value of 6 means no page refuses. A fresh fixture is built on every pass because
    // a complete write leaves exchanges behind it.
    for (size_t refusing = 0; refusing <= order.size(); ++refusing) {
        TWorkspaceFixture f(false);
        std::vector<std::string> journal;
        TRecorded recorded(*f.workspace, journal, f);
        const int pagesInOrder[] = {4, 5, 6, 9, 7, 8};
        if (refusing < order.size())
            recorded.pages[pagesInOrder[refusing]]->refuse = true;
        f.workspace->WriteAllParams();
        // When the page at position refusing refuses, collecting stops right after it. For
        // example, refusing = 2 refuses page 6, and the journal holds collects 4, 5 and 6.
        const size_t collected = refusing < order.size() ? refusing + 1 : order.size();
        EXPECT_EQ(journal, std::vector<std::string>(order.begin(), order.begin() + long(collected)));
        // After a refusal, wrapper 1 starts nothing and no request counted under 16 is sent.
        // Without a refusal, the write runs under tag 38 and sends at least six of them.
        if (refusing < order.size()) {
            EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
            EXPECT_EQ(f.Sent(16), 0u);
        } else {
            EXPECT_TRUE(f.workspace->Wrapper(1)->IsRunning());
            EXPECT_EQ(f.workspace->Wrapper(1)->Tag, 38);
            ASSERT_TRUE(f.WaitIdle(20000));
            EXPECT_GE(f.Sent(16), 6u);
        }
    }
}

TEST(Workspace, Polling_ReadsOnlyThePolledPagesOnWrapperOne)
{
    struct Case {
        int page;
        int wrapperOneTag; // -1: nothing starts
    };
    // On the identification, service and service information pages the
    // page read takes wrapper 1 and the current parameters read of the same
    // tick is refused.
    const Case cases[] = {{pgCurrent, 5},    {pgArchive, -1},        {pgNotStaff, -1},
                          {pgJournal, -1},   {pgIdentification, 23}, {pgImpulseOut, -1},
                          {pgWorkSetup, -1}, {pgCalibration, -1},    {pgStraitWork, 5}};
    TWorkspaceFixture f;
    for (const Case& c : cases) {
        // Polling is off while the page is selected, so the selection starts no read of its own.
        // Waiting for idle then leaves every wrapper free before the tick.
        f.autoRequest = false;
        f.workspace->SelectPage(c.page);
        ASSERT_EQ(f.workspace->GetCurrentPage(), c.page);
        ASSERT_TRUE(f.WaitIdle());
        f.autoRequest = true;
        f.workspace->TimerTick();
        // Polling must use wrapper 1 alone; wrappers 2 to 8 stay idle on every page.
        for (int id = 2; id <= 8; ++id)
            EXPECT_FALSE(f.workspace->Wrapper(id)->IsRunning()) << "page " << c.page << " wrapper " << id;
        if (c.wrapperOneTag < 0) {
            EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning()) << "page " << c.page;
        } else {
            EXPECT_TRUE(f.workspace->Wrapper(1)->IsRunning()) << "page " << c.page;
            EXPECT_EQ(f.workspace->Wrapper(1)->Tag, c.wrapperOneTag) << "page " << c.page;
        }
        // Waiting for idle here keeps wrapper 1 free before the next case is selected.
        ASSERT_TRUE(f.WaitIdle());
    }

    // Pages without a tree node, reached as program code does.
    for (auto [page, tag] : {std::pair{pgServiceParam, 12}, std::pair{pgServiceInfo, 15}}) {
        f.autoRequest = false;
        ASSERT_TRUE(f.workspace->ReadPage(page, true));
        EXPECT_EQ(f.workspace->Wrapper(1)->Tag, tag);
        EXPECT_FALSE(f.workspace->ReadPage(pgCurrent, true)) << "wrapper 1 is busy";
        ASSERT_TRUE(f.WaitIdle());
    }
}

TEST(Workspace, TreeSelection_ReadsThePageWhenPollingAndNothingOnArchives)
{
    TWorkspaceFixture f;
    f.autoRequest = true;
    // On the archive page, selecting only switches the tab; no read starts, even with polling on.
    f.workspace->SelectPage(pgArchive);
    EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
    EXPECT_EQ(f.workspace->PageControl()->currentIndex(), pgArchive);

    f.workspace->SelectPage(pgIdentification);
    EXPECT_TRUE(f.workspace->Wrapper(1)->IsRunning());
    EXPECT_EQ(f.workspace->Wrapper(1)->Tag, 23);
    // The identification read is tag 23. It must send requests counted under 4 and leave nothing
    // in the log.
    ASSERT_TRUE(f.WaitIdle());
    // The identification read is no current parameters read: the
    // indicators stay as they were.
    EXPECT_TRUE(f.status.empty());
    EXPECT_EQ(f.Sent(4) > 0, true);
    EXPECT_TRUE(f.log.empty()) << f.log.front();
}

TEST(Workspace, ReadAll_WhilePollRunsIsRefusedThenStarts)
{
    TWorkspaceFixture f;
    zt_sim::SimBehaviour slow;
    // A 300 ms reply delay keeps the poll under tag 5 running when ReadAllParams is called. Since
    // the tag stays 5, the read-all request was refused rather than queued.
    slow.latencyMs = 300;
    f.sim->SetBehaviour(slow);
    f.autoRequest = true;
    f.workspace->TimerTick();
    ASSERT_EQ(f.workspace->Wrapper(1)->Tag, 5);
    f.workspace->ReadAllParams();
    EXPECT_EQ(f.workspace->Wrapper(1)->Tag, 5);
    ASSERT_TRUE(f.WaitIdle());
    f.sim->SetBehaviour({});
    // Polling is switched off so that no tick takes wrapper 1 before read-all starts under tag 37.
    // Tag 37 also dispatches the indicator update, which is why status is not empty afterwards.
    f.autoRequest = false;
    f.workspace->ReadAllParams();
    EXPECT_EQ(f.workspace->Wrapper(1)->Tag, 37);
    ASSERT_TRUE(f.WaitIdle(20000));
    EXPECT_TRUE(f.Logged("Все параметры считаны"));
    EXPECT_FALSE(f.status.empty());
}

TEST(Workspace, ClosedChanel_ResetsTheModelWithinOneSecond)
{
    TWorkspaceFixture f;
    // The simulated meter holds 4321 as a 32-bit value at 40027. The identification operation (tag
    // 23) must read it into SerialNumber.
    f.sim->Device().SetHoldingU32(40027, 4321);
    ASSERT_TRUE(f.workspace->StartMultiOperation(23, false, {}));
    ASSERT_TRUE(f.WaitIdle());
    {
        // Device fields are read only while the helper lock is held. The block scope releases the
        // lock before IsIdentified is called.
        TDeviceHelperLocker lock(f.workspace->Device());
        ASSERT_EQ(f.workspace->Device().Get(ZT_Fields::SerialNumber), 4321u);
    }
    ASSERT_TRUE(f.workspace->Device().IsIdentified());

    // Closing the channel with the poll timer running must clear the device model. The wait allows
    // 1500 ms, but the reset itself must take no more than 1100 ms.
    f.workspace->PollTimer()->start();
    f.chanel->Close(nullptr);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(f.WaitFor([&] { return !f.workspace->Device().IsIdentified(); }, 1500));
    EXPECT_LE(clock.elapsed(), 1100);
    TDeviceHelperLocker lock(f.workspace->Device());
    EXPECT_EQ(f.workspace->Device().Get(ZT_Fields::SerialNumber), 0u);
}

TEST(Workspace, BusyWrapper_RefusesSilentlyAndSecondArchiveClickCancels)
{
    TWorkspaceFixture f;
    zt_sim::SimBehaviour slow;
    slow.latencyMs = 200;
    f.sim->SetBehaviour(slow);
    // A slow meter keeps the first read running while the second one is asked for. StartRead uses
    // wrapper 2, not the polling wrapper 1.
    const TBlockStruct& block = ZT_namespace::ZT_Blocks::CurrentParamsBlock;
    EXPECT_TRUE(f.workspace->StartRead(5, block.First, block.Count, false, "Текущие параметры считаны"));
    EXPECT_FALSE(f.workspace->StartRead(5, block.First, block.Count, false, "Текущие параметры считаны"));
    EXPECT_TRUE(f.workspace->Wrapper(2)->IsRunning());
    EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
    ASSERT_TRUE(f.WaitIdle());
    // The second start was refused without a log entry, so the completion message appears only
    // once.
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "Текущие параметры считаны"), 1);

    ZT_ReadArchiveDataSetup setup;
    setup.Kinds = {0};
    setup.KindMask = 1;
    setup.ReadAll = true;
    // The archive read runs on wrapper 6. A second start while it runs answers false and cancels
    // the running read. The container then holds a record whose result code is kResultCancelled.
    ASSERT_TRUE(f.workspace->StartArchiveRead(ArchiveRead, setup));
    EXPECT_TRUE(f.workspace->Wrapper(6)->IsRunning());
    EXPECT_FALSE(f.workspace->StartArchiveRead(ArchiveRead, setup));
    ASSERT_TRUE(f.WaitIdle(5000));
    // Acquire hands out the wrapper's record; it is handed back with Release(false) once it has
    // been checked.
    TInteract* record = f.workspace->Wrapper(6)->Container->Acquire();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ResultCode, kResultCancelled);
    f.workspace->Wrapper(6)->Container->Release(false);

    // Tag 5 is not an archive tag, so StartArchiveRead refuses it outright.
    EXPECT_FALSE(f.workspace->StartArchiveRead(TArchiveReadStruct{5, ""}, setup)) << "not an archive tag";
}

TEST(Workspace, Observation_StartsOnceAndStops)
{
    TWorkspaceFixture f;
    // Asking twice must not start a second observation. It runs on wrapper 4 with tag 4, and the
    // ADC signal runs on wrapper 5 with tag 5.
    f.workspace->SetObservation(true);
    f.workspace->SetObservation(true);
    EXPECT_TRUE(f.workspace->Wrapper(4)->IsRunning());
    EXPECT_EQ(f.workspace->Wrapper(4)->Tag, 4);
    f.workspace->SetAdcSignal(true);
    EXPECT_TRUE(f.workspace->Wrapper(5)->IsRunning());
    EXPECT_EQ(f.workspace->Wrapper(5)->Tag, 5);
    // Both are stopped before the fixture is torn down, and the test waits for the wrappers to go
    // idle.
    f.workspace->SetObservation(false);
    f.workspace->SetAdcSignal(false);
    ASSERT_TRUE(f.WaitIdle());
}

TEST(Workspace, WriteAll_RefusesWhilePagesOfItsOrderAreNotBuilt)
{
    // Only the identification page exists here: the system settings block
    // would go out as last read.
    TWorkspaceFixture f(false);
    f.workspace->AttachPage(pgIdentification, new TIdentification);
    {
        TDeviceHelperLocker lock(f.workspace->Device());
        // Du is set and the identification page is refreshed, so that the page has a value to
        // collect. Write-all must still refuse, log the name of the missing page and send nothing
        // counted under 16.
        f.workspace->Device().Set(ZT_Fields::Du, uint16_t(50));
    }
    f.workspace->Page(pgIdentification)->RefreshPage();
    f.workspace->WriteAllParams();
    EXPECT_TRUE(f.Logged("Запись всех данных отменена: нет страницы \"Системные настройки\""));
    EXPECT_FALSE(f.workspace->Wrapper(1)->IsRunning());
    EXPECT_EQ(f.Sent(16), 0u);
}
