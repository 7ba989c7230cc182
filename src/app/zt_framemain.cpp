/*
 * Runs the device workspace: a page tree beside a tab control whose sheets hold the device pages,
 * driven by two static tables. PageTable gives each page its sheet, tree node, register block,
 * polling and its places in read-all and write-all. TagTable maps the tag of a finished operation
 * to the page to refresh and an optional follow-up step. Pages start exchanges through ReadBlock,
 * WriteBlock and StartArchiveRead, which pick one of eight process wrappers; each wrapper's end
 * comes back through ProcessComplete or ProcessError, which check identification, dispatch by tag
 * and record the result in the history. The constructor builds only sheets, tree, wrappers and the
 * one-second poll timer; InitPages must follow to build and wire the pages.
 */
#include "app/zt_framemain.h"

#include "history/historyform.h"

#include "app/treeimages.h"
#include "archives/archiveframe.h"
#include "archives/journalframe.h"
#include "archives/notstaffarchiveframe.h"
#include "calibration/straitkoefframe.h"
#include "calibration/straitworkframe.h"
#include "channels/chanelhelper.h"
#include "controls/questions.h"
#include "device/zt_algorithm.h"
#include "observation/adcsignalframe.h"
#include "observation/graphobservationframe.h"
#include "pages/calibrationframe.h"
#include "pages/configuration.h"
#include "pages/currentparamframe.h"
#include "pages/identificationframe.h"
#include "pages/impulsesetupframe.h"
#include "pages/serviceinfoframe.h"
#include "pages/servicesetupframe.h"
#include "pages/systemsetup2frame.h"
#include "pages/systemsetupframe.h"
#include "pages/worksetupframe.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

// Set by the constructor, and cleared by the destructor only while it still points at that same
// instance.
TZT_Frame* ZT_Frame = nullptr;

using namespace ZT_namespace;

namespace {

// Page factory for the table's Make column: each row gets a builder of its own page class, which
// InitPages calls only for pages not attached yet.
template <class T> TDevicePageFrame* Make()
{
    return new T;
}

} // namespace

// The pages in their initialisation order.
const TPageStruct PageTable[kPageCount] = {
    // index, sheet, caption, tree place, parent, image, make, block, select read, polled, hidden, read-all,
    // write-all
    {pgCurrent, "CurrentSheet", "Текущие параметры", 1, -1, 1, Make<TCurrentParams>,
     &ZT_Blocks::CurrentParamsBlock, true, true, false, 1, 0},
    {pgIdentification, "IdentificationSheet", "Настройки", 5, -1, 5, Make<TIdentification>,
     &ZT_Blocks::IdentificationBlock, true, true, false, 3, 1},
    {pgArchive, "ArchiveSheet", "Архивы", 2, -1, 2, Make<TArchiveParam>, nullptr, false, false, false, 0, 0},
    {pgNotStaff, "NotStaffSheet", "Журнал НС", 3, pgArchive, 4, Make<TNotStaffArchive>, nullptr, false, false,
     false, 0, 0},
    {pgJournal, "JournalSheet", "Журнал оператора", 4, pgArchive, 4, Make<TJournalArchive>, nullptr, false, false,
     false, 0, 0},
    {pgGraphObservation, "GraphObservationSheet", "Показания", 0, -1, 11, Make<TObservationFrame>,
     &ZT_Blocks::ObservationSetupBlock, false, true, true, 0, 0},
    {pgAdcSignal, "AdcSignalTabSheet", "Сигнал АЦП", 0, -1, 12, Make<TAdcSignalView>, nullptr, false, false, true,
     0, 0},
    {pgSetup, "SetupSheet", "Системные настройки", 0, pgIdentification, 6, Make<TSystemSetup>, &ZT_Blocks::SystemSetupBlock,
     true, false, false, 6, 2},
    {pgSetup2, "SetupSheet_2", "Системные настройки 2", 0, pgIdentification, 6, Make<TSystemSetup_2>,
     &ZT_Blocks::SystemSetup2Block, true, false, false, 7, 3},
    {pgCalibration, "CalibrationSheet", "Калибровка", 6, pgIdentification, 9, Make<TCalibrationSetup>,
     &ZT_Blocks::CalibrationBlock, false, false, false, 2, 4},
    {pgWorkSetup, "WorkSetupSheet", "Рабочие", 8, pgIdentification, 8, Make<TWorkSetup>,
     &ZT_Blocks::WorkSetupBlock, true, false, false, 9, 6},
    {pgServiceParam, "ServiceParamSheet", "Сервисные параметры", 0, pgIdentification, 7, Make<TServiceSetup>,
     &ZT_Blocks::ServiceSetupBlock, true, true, true, 4, 0},
    {pgServiceInfo, "ServiceInfoSheet", "Сервисная информация", 0, pgIdentification, 10, Make<TServiceInfo>,
     &ZT_Blocks::ServiceInfoBlock, true, true, false, 5, 0},
    {pgImpulseOut, "ImpulseOutTabSheet", "Выходов", 7, pgIdentification, 16, Make<TImpulseSetup>,
     &ZT_Blocks::OutputSetupBlock, true, false, false, 8, 5},
    {pgStraitWork, "StraitWorkTabSheet", "Проливка", 9, -1, 3, Make<TStraitWork>, nullptr, false, true, false, 0,
     0},
};

// A linear search by Index, because the rows are in initialisation order rather than index order
// (the third row is pgArchive, index 1). An unknown index falls back to the first row, the current
// parameters page, so callers always get a row and never a null.
const TPageStruct& PageRow(int32_t index)
{
    for (const TPageStruct& row : PageTable)
        if (row.Index == index)
            return row;
    return PageTable[0];
}

// What each completion refreshes. Writes and commands refresh nothing; the
// calibration write tells the workbench, for its protocol.
const TTagStruct TagTable[] = {
    {1, pgSetup, &TZT_Frame::PassAdcTiming, 0},
    {3, pgSetup2, nullptr, 0},
    {5, pgCurrent, &TZT_Frame::ShowDeviceStatus, 0},
    {6, pgWorkSetup, nullptr, 0},
    {8, pgImpulseOut, nullptr, 0},
    {10, pgCalibration, nullptr, 0},
    {ZT_Blocks::CalibrationBlock.WriteTag, pgStraitWork, &TZT_Frame::CoefficientsWritten, 0},
    {kReadServiceOperation, pgServiceParam, nullptr, 0},
    {15, pgServiceInfo, nullptr, 0},
    {21, pgGraphObservation, nullptr, 0},
    {kReadIdentificationOperation, pgIdentification, nullptr, 0},
    {ArchiveRead.Tag, pgArchive, nullptr, 6},
    {AlarmJournalRead.Tag, pgNotStaff, nullptr, 7},
    {OperatorJournalRead.Tag, pgJournal, nullptr, 8},
};

namespace {

// Returns the first row with this tag. A tag without a row gives null, which Dispatch treats as
// nothing to refresh and StartArchiveRead as no wrapper to use.
const TTagStruct* TagRow(int32_t tag)
{
    for (const TTagStruct& row : TagTable)
        if (row.Tag == tag)
            return &row;
    return nullptr;
}

} // namespace

// Each flag is a nonzero test of one status word against its mask. The hardware word gives only
// the fault flag, the work mode word gives service mode and integration, and the system word gives
// the other four.
TDeviceStatusStruct DeviceStatusFromWords(uint16_t hardwareNotStaff, uint16_t workModeFlags,
                                          uint16_t systemNotStaff)
{
    TDeviceStatusStruct s;
    s.HardwareFault = (hardwareNotStaff & kHardwareFaultMask) != 0;
    s.Unstable = (systemNotStaff & kAlarmMask) != 0;
    s.QAboveMax = (systemNotStaff & kQmaxBit) != 0;
    s.QBelowMin = (systemNotStaff & kQminBit) != 0;
    s.ServiceMode = (workModeFlags & kServiceModeMask) != 0;
    s.EmptyPipe = (systemNotStaff & kEmptyPipeBit) != 0;
    s.Integration = (workModeFlags & kIntegrationBit) != 0;
    return s;
}

// Builds the splitter with the tree and the sheets, the eight wrappers and the poll timer. No page
// is made here, so every entry of Pages stays null until InitPages or AttachPage fills it.
TZT_Frame::TZT_Frame(QWidget* parent) : QWidget(parent)
{
    setObjectName("ZT_Frame");
    setFocusPolicy(Qt::StrongFocus);
    ZT_Frame = this;
    PageHost = this;
    // The visit starts with address -1; RecordOperation replaces it with the device's current
    // address before each record.
    History_ = std::make_unique<ZT_History::ZT_HistoryRecorder>(ZT_History::ZT_HistoryStore::DefaultPath(),
                                                                ZT_History::TVisitStruct{"zt-configurator", {}, -1});
    // A replaceable member: CoefficientsClick goes through this default window unless something
    // assigns another editor.
    EditCoefficients = [this](TCalibrationSetup* page, StraitNamespace::LineList& lines) {
        return TStraitKoeficient::Execute(this, page, lines);
    };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName("Splitter");
    Splitter->setHandleWidth(4);
    layout->addWidget(Splitter);

    TreeView_ = new QTreeWidget(Splitter);
    TreeView_->setObjectName("TreeView");
    TreeView_->setHeaderHidden(true);
    TreeView_->setIndentation(27);
    TreeView_->setIconSize(QSize(24, 24));
    TreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView_->setMinimumWidth(100);

    PagePanel = new QWidget(Splitter);
    PagePanel->setObjectName("PagePanel");
    // The page control is placed by hand and not by a layout, so the panel's resizes are caught
    // here and passed on to PanelResize.
    PagePanel->installEventFilter(this);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    // The tree starts 197 wide and the pages 900; with the stretch factors above, only the page
    // side grows with the window.
    Splitter->setSizes({197, 900});

    // Sheets and tree are built before the currentItemChanged connection below, so filling the
    // tree here never starts a page read.
    BuildSheets();
    BuildTree();
    connect(TreeView_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeViewChange(current); });
    connect(PageControl_, &QTabWidget::currentChanged, this, [this](int index) { PageControlChange(index); });

    // Wrapper id n lives at index n-1. In this file, 1 runs background reads and sequences, 2
    // click reads, 3 writes, 4 and 5 the live streams, and 6 to 8 the readings that the tag table
    // assigns to them.
    for (int32_t id = 1; id <= 8; ++id) {
        auto wrapper = std::make_unique<TProcessWrapper>(id);
        wrapper->OnComplete = [this](int32_t wid, int32_t tag) { ProcessComplete(wid, tag); };
        wrapper->OnError = [this](int32_t wid, int32_t tag, int32_t code) { ProcessError(wid, tag, code); };
        Wrappers[id - 1] = std::move(wrapper);
    }
    // Only the two stream wrappers get data handlers; each passes every record to its page, and
    // records are dropped while that page is not built.
    Wrappers[3]->OnData = [this](TInteract& record) {
        if (Pages[pgGraphObservation])
            Pages[pgGraphObservation]->TakeData(record);
    };
    Wrappers[4]->OnData = [this](TInteract& record) {
        if (Pages[pgAdcSignal])
            Pages[pgAdcSignal]->TakeData(record);
    };
    // Only the archive and journal rows name a wrapper. Each such wrapper's progress goes to the
    // page its row names; for example, wrapper 6 reports to the archive page.
    for (const TTagStruct& row : TagTable) {
        if (row.Wrapper == 0)
            continue;
        const int32_t page = row.Page;
        Wrappers[row.Wrapper - 1]->OnProgress = [this, page](int32_t, int32_t, int32_t percent) {
            if (Pages[page])
                Pages[page]->ShowProgress(percent);
        };
    }

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TZT_Frame::TimerTick);
    Timer->start();
}

// Tears down in an order that keeps callbacks away from half-destroyed state: the timer and the
// tree and tab signals are stopped first, so no tick or selection change reaches a page; then the
// workers end; then the widgets go.
TZT_Frame::~TZT_Frame()
{
    Timer->stop();
    TreeView_->disconnect(this);
    PageControl_->disconnect(this);
    // Every worker ends before the device model and the pages go; the
    // pages go while the workspace is still whole.
    for (auto& wrapper : Wrappers)
        wrapper.reset();
    // Deleting the splitter takes the tree, the panel, the page control and, through their scroll
    // areas, every page with it. Pages is then cleared so that Page and PageOf cannot return a
    // dead pointer.
    delete Splitter;
    Pages.fill(nullptr);
    if (ZT_Frame == this)
        ZT_Frame = nullptr;
    if (PageHost == this)
        PageHost = nullptr;
}

// Tab i is made from the row of page index i, so a tab's position always equals its page index,
// which SelectPage and TreeViewChange rely on when they call setCurrentIndex.
void TZT_Frame::BuildSheets()
{
    PageControl_ = new QTabWidget(PagePanel);
    PageControl_->setObjectName("PageControl");
    // The tabs sit on the right edge, beyond the visible part of the
    // widened control: pages are reached through the tree only.
    PageControl_->setTabPosition(QTabWidget::East);
    for (int32_t i = 0; i < kPageCount; ++i) {
        auto* sheet = new QWidget;
        sheet->setObjectName(PageRow(i).Sheet);
        PageControl_->addTab(sheet, QString::fromUtf8(PageRow(i).Caption));
        Sheets[i] = sheet;
        // A page keeps its laid-out size: in a small window it scrolls
        // instead of squeezing its fields into one another.
        auto* scroll = new QScrollArea(sheet);
        scroll->setObjectName(QString::fromLatin1(PageRow(i).Sheet) + "Scroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Each sheet's scroll area stays empty until AttachPage sets the page as its widget.
        Scrolls[i] = scroll;
    }
}

void TZT_Frame::BuildTree()
{
    TreeView_->clear();
    // Pages with TreePlace 0 get a node only when ShowHidden is set.
    std::vector<const TPageStruct*> order;
    for (const TPageStruct& row : PageTable)
        if (row.TreePlace > 0 || ShowHidden)
            order.push_back(&row);
    // In the service start every page has its node: those without a place
    // of their own come last, in table order, under their parent.
    std::stable_sort(order.begin(), order.end(), [](const TPageStruct* a, const TPageStruct* b) {
        // The sort key is TreePlace, or kPageCount+1 for place 0, which sorts after every real
        // place. For example, Setup and Setup2 (both 0) keep their table order behind WorkSetup
        // (8) and StraitWork (9).
        return (a->TreePlace > 0 ? a->TreePlace : kPageCount + 1) <
               (b->TreePlace > 0 ? b->TreePlace : kPageCount + 1);
    });
    std::array<QTreeWidgetItem*, kPageCount> nodes{};
    for (const TPageStruct* row : order) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromUtf8(row->Caption)});
        // UserRole carries the page index; TreeViewChange, ShowHiddenSheets and SelectPage read it
        // back to find the page.
        item->setData(0, Qt::UserRole, row->Index);
        item->setIcon(0, TreeImage(row->Image));
        nodes[row->Index] = item;
        // A child is attached only when its parent's node was made earlier in this loop, so a
        // parent must sort before its children. Archive (2) precedes NotStaff (3) and Journal (4),
        // and Identification (5) precedes Calibration (6), ImpulseOut (7) and WorkSetup (8).
        if (row->Parent < 0)
            TreeView_->addTopLevelItem(item);
        else if (QTreeWidgetItem* parent = nodes[row->Parent])
            parent->addChild(item);
    }
    TreeView_->expandAll();
}

// An index out of range or a null page is ignored. The page gets its table block before it is
// stored, so a read it starts can already use the block.
void TZT_Frame::AttachPage(int32_t index, TDevicePageFrame* page)
{
    if (index < 0 || index >= kPageCount || !page)
        return;
    page->SetPageBlock(PageRow(index).Block);
    Pages[index] = page;
    // The scroll area takes the page as its widget and sizes it, limited by the minimum size that
    // eventFilter keeps.
    Scrolls[index]->setWidget(page);
    page->installEventFilter(this);
    page->show();
    PanelResize();
}

void TZT_Frame::InitPages()
{
    // Only rows with a factory and no attached page are built, so a page attached earlier through
    // AttachPage is kept.
    for (const TPageStruct& row : PageTable)
        if (row.Make && !Pages[row.Index])
            AttachPage(row.Index, row.Make());
    // Static content, in the order the pages depend on one another.
    for (const TPageStruct& row : PageTable)
        if (Pages[row.Index])
            Pages[row.Index]->InitPage();

    // Cross-page wiring. The output frames' limits follow the calibration
    // page's flow range.
    auto* calibration = PageOf<TCalibrationSetup>(pgCalibration);
    auto* outputs = PageOf<TImpulseSetup>(pgImpulseOut);
    if (calibration && outputs) {
        // The output page follows the calibration flow range from here on; without the calibration
        // or the output page there is no link.
        connect(calibration, &TCalibrationSetup::QminChanged, outputs, &TImpulseSetup::SetQmin);
        connect(calibration, &TCalibrationSetup::QmaxChanged, outputs, &TImpulseSetup::SetQmax);
    }
    // The workbench: its first packet, its two buttons that take data from
    // other pages, and the output weights as its weight fields.
    if (auto* strait = PageOf<TStraitWork>(pgStraitWork)) {
        // The workbench is set up before its buttons are connected to this workspace's handlers.
        strait->InitWorkbench();
        connect(strait->AddPointButton(), &QPushButton::clicked, this, [this] { AddPointClick(); });
        connect(strait->CoefficientsButton(), &QPushButton::clicked, this, [this] { CoefficientsClick(); });
        if (outputs)
            for (int n = 1; n <= 2; ++n)
                outputs->OutFrame(n)->SetOnChangeWeigh([strait, n](const QString& text) {
                    // The output page gives m3 per impulse, the workbench
                    // takes litres per impulse.
                    const QString litres = QString::fromStdString(StraitNamespace::WeightText(
                        StraitNamespace::ParseWeightText(text.toStdString()) * 1000));
                    if (n == 1)
                        strait->SetImpulseWeight1(litres);
                    else
                        strait->SetImpulseWeight2(litres);
                });
    }

    // The current parameters tab is selected before the tree selection below.
    PageControl_->setCurrentIndex(pgCurrent);
    PanelResize();

    // Rebuilt now that the pages exist. Tabs of hidden sheets stay hidden unless ShowHidden is
    // set.
    BuildTree();
    for (const TPageStruct& row : PageTable)
        PageControl_->setTabVisible(row.Index, !row.HiddenSheet || ShowHidden);
    // The first top-level node is the current parameters page (place 1). Selecting it goes through
    // TreeViewChange, so with auto request on that page is read at once.
    TreeView_->setCurrentItem(TreeView_->topLevelItem(0));
}

void TZT_Frame::ShowHiddenSheets()
{
    ShowHidden = true;
    QTreeWidgetItem* current = TreeView_->currentItem();
    // The page shown before the rebuild, read from the node's UserRole; with no node selected it
    // falls back to the current parameters page.
    const int32_t page = current ? current->data(0, Qt::UserRole).toInt() : pgCurrent;
    {
        // Signals are blocked while the old nodes are cleared and the new ones made, so the
        // rebuild does not reach TreeViewChange or start reads.
        const QSignalBlocker blocker(TreeView_);
        BuildTree();
    }
    for (const TPageStruct& row : PageTable)
        if (row.HiddenSheet)
            PageControl_->setTabVisible(row.Index, true);
    // Reselects that page in the new tree, or shows its tab directly if it still has no node.
    SelectPage(page);
}

void TZT_Frame::PanelResize()
{
    // Also called from AttachPage and the event filter, so it must tolerate being called before
    // BuildSheets has run.
    if (!PagePanel || !PageControl_)
        return;
    const int w = PagePanel->width();
    const int h = PagePanel->height();
    // The control is 300 wider than the panel, which pushes the east tab column out of view.
    // Example: a panel of 800 by 600 gives a control of 1100 by 600 and scroll areas of 796 by
    // 590.
    PageControl_->setGeometry(0, 0, w + 300, h);
    // Every page keeps to the visible part of its sheet; the wide pages
    // would otherwise put their right edge under the hidden tab column.
    for (int32_t i = 0; i < kPageCount; ++i)
        Scrolls[i]->setGeometry(0, 0, std::max(0, w - 4), std::max(0, h - 10));
}

bool TZT_Frame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PagePanel && event->type() == QEvent::Resize)
        PanelResize();
    // A page is never given less than the least size its layout allows
    // (with the fonts and texts it has now): in a small window it scrolls
    // instead of squeezing its fields into one another.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) &&
        std::find(Pages.begin(), Pages.end(), watched) != Pages.end()) {
        auto* page = static_cast<QWidget*>(watched);
        // The size is set only when the hint differs, so an unchanged hint sets nothing.
        if (page->minimumSize() != page->minimumSizeHint())
            page->setMinimumSize(page->minimumSizeHint());
    }
    return QWidget::eventFilter(watched, event);
}

void TZT_Frame::SetChanel(TChanelHelperBase* chanel)
{
    // The channel may be null; TimerTick treats a null channel as a closed one.
    Chanel = chanel;
    Device_.SetChanel(chanel);
}

void TZT_Frame::SetMessageSink(TLogSink sink)
{
    // The sink is copied into each of the eight wrappers; a later call replaces it in all of them.
    MessageSink = std::move(sink);
    // The journal readings (wrappers 7 and 8) report their texts and
    // failures like the archive reading does.
    for (int i = 0; i < 8; ++i)
        Wrappers[i]->OnMessage = MessageSink;
}

void TZT_Frame::SetMainWindow(TMainWindowLink link)
{
    MainWindow = std::move(link);
}

void TZT_Frame::LogMessage(const std::string& text)
{
    // With no sink set, the text is dropped. The second argument is always null here.
    if (MessageSink)
        MessageSink(text, nullptr);
}

void TZT_Frame::SetDeviceTitle(const std::string& text)
{
    if (MainWindow.SetDeviceTitle)
        MainWindow.SetDeviceTitle(text);
}

bool TZT_Frame::IsAutoRequest() const
{
    // A missing callback counts as automatic polling off.
    return MainWindow.IsAutoRequest && MainWindow.IsAutoRequest();
}

TProcessWrapper* TZT_Frame::Wrapper(int32_t id) const
{
    // Ids outside 1..8 give null. The callers in this file pass only fixed ids or the ids of the
    // tag table.
    return id >= 1 && id <= 8 ? Wrappers[id - 1].get() : nullptr;
}

TDevicePageFrame* TZT_Frame::Page(int32_t index) const
{
    return index >= 0 && index < kPageCount ? Pages[index] : nullptr;
}

QWidget* TZT_Frame::Sheet(int32_t index) const
{
    return index >= 0 && index < kPageCount ? Sheets[index] : nullptr;
}

bool TZT_Frame::StartRead(int32_t tag, int32_t first, int32_t count, bool background,
                          const std::string& doneText)
{
    // Background reads use wrapper 1 and click reads use wrapper 2, so a click read is not held
    // back by the polling.
    TProcessWrapper* wrapper = Wrapper(background ? 1 : 2);
    auto algorithm = std::make_unique<ZT_ReadModbusRegAlgorithm>(first, count, &Device_,
                                                                 wrapper->Container.get(), background);
    // Background reads start with an empty done text instead of doneText.
    return wrapper->Start(std::move(algorithm), tag, background ? std::string() : doneText);
}

bool TZT_Frame::StartWrite(int32_t tag, int32_t first, int32_t count, const std::string& doneText)
{
    TProcessWrapper* wrapper = Wrapper(3);
    auto algorithm =
        std::make_unique<ZT_WriteModbusRegAlgorithm>(first, count, &Device_, wrapper->Container.get());
    return wrapper->Start(std::move(algorithm), tag, doneText);
}

bool TZT_Frame::StartMultiOperation(int32_t tag, bool background, const std::string& doneText)
{
    // Always wrapper 1, background or not, so a read-all and the background polling compete for
    // the same wrapper.
    TProcessWrapper* wrapper = Wrapper(1);
    auto algorithm =
        std::make_unique<ZT_MultiReadWriteAlgorithm>(tag, &Device_, wrapper->Container.get(), background);
    return wrapper->Start(std::move(algorithm), tag, background ? std::string() : doneText);
}

bool TZT_Frame::StartArchiveRead(const TArchiveReadStruct& read, const ZT_ReadArchiveDataSetup& setup)
{
    const TTagStruct* row = TagRow(read.Tag);
    // The wrapper comes from the tag's row (6, 7 or 8 for the archive, alarm journal and operator
    // journal). A tag without a row, or without a wrapper in it, starts nothing.
    TProcessWrapper* wrapper = row ? Wrapper(row->Wrapper) : nullptr;
    if (!wrapper)
        return false;
    auto algorithm = std::make_unique<ZT_ReadArchiveAlgorithm>(setup, &Device_, wrapper->Container.get());
    if (wrapper->Start(std::move(algorithm), read.Tag, std::string(read.DoneText)))
        return true;
    // The reading button doubles as its stop.
    wrapper->Cancel();
    return false;
}

bool TZT_Frame::ReadBlock(const TBlockStruct& block, bool background)
{
    const std::string text(block.ReadText);
    // Range reads First..First+Count-1 as one register read; Sequence runs the multi-step
    // operation keyed by the block's read tag; any other read kind starts nothing.
    switch (block.Read) {
    case TBlockRead::Range:
        return StartRead(block.ReadTag, block.First, block.Count, background, text);
    case TBlockRead::Sequence:
        return StartMultiOperation(block.ReadTag, background, text);
    default:
        return false;
    }
}

bool TZT_Frame::WriteBlock(const TBlockStruct& block, bool second)
{
    // second selects WriteTag2 and WriteText2. A tag of 0 means the block has no such write, and
    // nothing starts.
    const int32_t tag = second ? block.WriteTag2 : block.WriteTag;
    if (tag == 0)
        return false;
    return StartWrite(tag, block.First, block.Count,
                      std::string(second ? block.WriteText2 : block.WriteText));
}

bool TZT_Frame::ReadPage(int32_t page, bool background)
{
    // Only the pages that a selection reads are read this way: the archive,
    // graph and workbench pages read only on their own buttons.
    if (page < 0 || page >= kPageCount)
        return false;
    const TPageStruct& row = PageRow(page);
    if (!row.SelectRead || !row.Block)
        return false;
    // A built page reads through its own ReadPage and may add page-specific steps before its block
    // is read.
    if (TDevicePageFrame* frame = Page(page))
        return frame->ReadPage(background);
    // A page not built yet still has its block read, so that polling and
    // the other pages see current values.
    return ReadBlock(*row.Block, background);
}

void TZT_Frame::TimerTick()
{
    // A null or closed channel resets the device model on every tick until the channel is open
    // again.
    if (!Chanel || !Chanel->IsOpen()) {
        // A reconnect then always identifies the meter afresh.
        Device_.Reset();
        return;
    }
    // Polling needs both auto request and a polled current page. On the service parameters page
    // (polled) both it and the current parameters page are read each second; on the calibration
    // page (not polled) nothing is read.
    if (!IsAutoRequest() || !PageRow(CurrentPage).Polled)
        return;
    ReadPage(CurrentPage, true);
    if (CurrentPage != pgCurrent)
        ReadPage(pgCurrent, true);
}

void TZT_Frame::SelectPage(int32_t page)
{
    // A page with a node is selected through the tree, so TreeViewChange does the tab switch and
    // the read.
    for (QTreeWidgetItemIterator it(TreeView_); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == page) {
            TreeView_->setCurrentItem(*it);
            return;
        }
    if (page < 0 || page >= kPageCount)
        return;
    // Clearing the tree selection first keeps a stale node from looking selected; the null item it
    // reports is ignored by TreeViewChange.
    TreeView_->setCurrentItem(nullptr);
    CurrentPage = page;
    // The tab is made visible so a hidden sheet can still be shown this way; the block keeps
    // PageControlChange from reading a second time.
    PageControl_->setTabVisible(page, true);
    {
        const QSignalBlocker blocker(PageControl_);
        PageControl_->setCurrentIndex(page);
    }
    if (IsAutoRequest())
        ReadPage(CurrentPage, true);
}

void TZT_Frame::TreeViewChange(QTreeWidgetItem* current)
{
    if (!current)
        return;
    // CurrentPage is taken from the node's UserRole before the tab switch, since the timer and
    // PageControlChange read it.
    CurrentPage = current->data(0, Qt::UserRole).toInt();
    {
        // The page control's own change handler is for its tabs; the read
        // of a tree selection is made once, below.
        const QSignalBlocker blocker(PageControl_);
        PageControl_->setCurrentIndex(CurrentPage);
    }
    if (IsAutoRequest())
        ReadPage(CurrentPage, true);
}

void TZT_Frame::PageControlChange(int)
{
    // Reads CurrentPage rather than the tab index: the tabs are out of view, and both selection
    // paths set CurrentPage before they switch tabs.
    if (IsAutoRequest())
        ReadPage(CurrentPage, true);
}

void TZT_Frame::RefreshPage(int32_t page)
{
    if (TDevicePageFrame* frame = Page(page))
        frame->RefreshPage();
    // The signal is emitted even when the page is not built.
    emit PageRefreshed(page);
}

void TZT_Frame::CheckIdentificationChanged()
{
    if (!Device_.IdentificationChanged())
        return;
    // The flag is cleared before the pages are told, so each change of identification notifies
    // them once.
    Device_.SetIdentificationChanged(false);
    for (int32_t page : {pgSetup, pgSetup2, pgIdentification})
        if (Pages[page])
            Pages[page]->IdentityChanged();
}

void TZT_Frame::ProcessComplete(int32_t, int32_t tag)
{
    // Identification is checked before the refresh, so the pages adjust to a newly identified
    // meter before showing its values; the history record comes last.
    CheckIdentificationChanged();
    Dispatch(tag);
    RecordOperation(tag, true);
}

void TZT_Frame::RecordOperation(int32_t tag, bool ok)
{
    // The visit is renewed with the device address before each record, so the history follows a
    // change of meter address.
    History_->SetVisit({"zt-configurator", {}, Device_.GetAddress()});
    History_->OperationEnded(Device_, tag, ok);
    // The recorder's queued texts are drained into the message sink after each record.
    for (const std::string& message : History_->Queue().TakeMessages())
        LogMessage(message);
}

void TZT_Frame::Dispatch(int32_t tag)
{
    // Read-all is refreshed as its separate reads would be: only pages with a read-all place and a
    // block, sorted by place. Here that gives Current 1, Calibration 2, Identification 3,
    // ServiceParam 4, ServiceInfo 5, Setup 6, Setup2 7, ImpulseOut 8 and WorkSetup 9.
    if (tag == kReadAllOperation) {
        // Read-all completes as the reads of its pages would, in its order.
        std::vector<const TPageStruct*> order;
        for (const TPageStruct& row : PageTable)
            if (row.ReadAllPlace > 0 && row.Block)
                order.push_back(&row);
        std::sort(order.begin(), order.end(), [](const TPageStruct* a, const TPageStruct* b) {
            return a->ReadAllPlace < b->ReadAllPlace;
        });
        for (const TPageStruct* row : order)
            Dispatch(row->Block->ReadTag);
        return;
    }
    // A tag without a row, such as a write, refreshes nothing.
    const TTagStruct* row = TagRow(tag);
    if (!row)
        return;
    RefreshPage(row->Page);
    // The optional step runs after the refresh; for the current parameters tag it shows the device
    // status, for the system settings tag it passes the ADC timing.
    if (row->After)
        (this->*row->After)();
}

void TZT_Frame::PassAdcTiming()
{
    // Does nothing unless both the system settings page and the ADC signal page are built.
    TSystemSetup* setup = PageOf<TSystemSetup>(pgSetup);
    if (setup && Pages[pgAdcSignal])
        Pages[pgAdcSignal]->TakeAdcTiming(setup->AdcConversionPeriod(), setup->AccelDuration());
}

void TZT_Frame::ProcessError(int32_t, int32_t tag, int32_t)
{
    // The operations report their own failures in the exchange log.
    RecordOperation(tag, false);
}

TDeviceStatusStruct TZT_Frame::DeviceStatus()
{
    // The lock is held while all three words are read, so the flags are computed from one set of
    // values.
    TDeviceHelperLocker locker(Device_);
    return DeviceStatusFromWords(Device_.Get(ZT_Fields::HardwareNotStaff),
                                 Device_.Get(ZT_Fields::WorkModeFlags),
                                 Device_.Get(ZT_Fields::SystemNotStaff));
}

void TZT_Frame::ShowDeviceStatus()
{
    // Without a main-window callback the device model is not read at all.
    if (!MainWindow.ShowDeviceStatus)
        return;
    TDeviceStatusStruct s = DeviceStatus();
    MainWindow.ShowDeviceStatus(s.HardwareFault, s.Unstable, s.QAboveMax, s.QBelowMin, s.ServiceMode,
                                s.EmptyPipe, s.Integration);
}

void TZT_Frame::ShowHistory()
{
    std::optional<uint32_t> serial;
    // The serial is given only for an identified meter; otherwise the window loads with no serial.
    if (Device_.IsIdentified())
        serial = ZT_History::MeterKey(Device_).Serial;
    // An existing window is looked up among direct children by object name, so repeated calls
    // reuse it and only reload it.
    auto* form = findChild<THistoryForm*>("HistoryForm", Qt::FindDirectChildrenOnly);
    if (!form) {
        form = new THistoryForm(this);
        form->setWindowFlag(Qt::Window);
        // The callback gives the identified meter's current words taken under the device lock, or
        // an empty map when no meter is identified.
        form->CurrentWords = [this]() -> std::map<uint16_t, uint16_t> {
            if (!Device_.IsIdentified())
                return {};
            TDeviceHelperLocker locker(Device_);
            return ZT_History::WordMap(ZT_History::SnapshotWords(Device_));
        };
    }
    // The window never waits for the recording queue: what it has not
    // written yet appears on "Обновить".
    form->Load(History_->Queue().Path(), serial);
    form->show();
    form->raise();
}

void TZT_Frame::ReadAllParams()
{
    // An edit that kept the focus would be skipped by the refreshes.
    setFocus(Qt::OtherFocusReason);
    // Read-all runs as one multi-step operation on wrapper 1 with a done text; its completion is
    // spread over the pages by Dispatch.
    StartMultiOperation(kReadAllOperation, false, "Все параметры считаны");
}

void TZT_Frame::WriteAllParams()
{
    // Pages are collected in write-all order: Identification 1, Setup 2, Setup2 3, Calibration 4,
    // ImpulseOut 5, WorkSetup 6.
    std::vector<const TPageStruct*> order;
    for (const TPageStruct& row : PageTable)
        if (row.WriteAllPlace > 0)
            order.push_back(&row);
    std::sort(order.begin(), order.end(),
              [](const TPageStruct* a, const TPageStruct* b) { return a->WriteAllPlace < b->WriteAllPlace; });
    for (const TPageStruct* row : order) {
        // A block that no page collected would be written as last read.
        if (!Pages[row->Index]) {
            LogMessage(std::string("Запись всех данных отменена: нет страницы \"") + row->Caption + "\"");
            return;
        }
        // A page that refuses its collect stops write-all before anything is sent, and the pages
        // collected before it stay collected.
        if (!Pages[row->Index]->CollectPage())
            return;
    }
    // Started only after every page has collected, with an empty done text.
    StartMultiOperation(kWriteAllOperation, false, {});
}

bool TZT_Frame::CanCloseWorkspace()
{
    auto* strait = PageOf<TStraitWork>(pgStraitWork);
    // Without a workbench page, or without an unsaved packet, the workspace may close without
    // asking.
    if (!strait || !strait->HasUnsavedPacket())
        return true;
    // The answer Yes allows closing.
    return AskYesNo(this, QString::fromUtf8("Внимание"), QString::fromUtf8("Пакет не сохранен\nВыйти из программы ?"));
}

void TZT_Frame::AddPointClick()
{
    auto* strait = PageOf<TStraitWork>(pgStraitWork);
    auto* current = PageOf<TCurrentParams>(pgCurrent);
    if (!strait || !current)
        return;
    // A point is made from the current parameters page's integrator values; the two impulse counts
    // are narrowed to int32_t.
    const TIntegrationValuesStruct values = current->IntegrationValues();
    StraitNamespace::StraitPoint point;
    point.Eizm = values.CodeIntegrator;
    point.Tet = values.TimeIntegrator;
    point.N1out = static_cast<int32_t>(values.ImpulseIntegrator_1);
    point.N2out = static_cast<int32_t>(values.ImpulseIntegrator_2);
    point.GradSigRaito = values.GradSigRaito;
    strait->AddPoint(point);
}

void TZT_Frame::CoefficientsClick()
{
    auto* strait = PageOf<TStraitWork>(pgStraitWork);
    auto* calibration = PageOf<TCalibrationSetup>(pgCalibration);
    if (!strait || !calibration || !EditCoefficients)
        return;
    // The segments are copied out of the current packet, edited, and written back only when the
    // editor returns true; the workbench is then told.
    TStraitPacket* packet = strait->CurrentPacket(true);
    StraitNamespace::LineList lines = packet->Packet().GetLines();
    if (EditCoefficients(calibration, lines)) {
        packet->Packet().SetLines(lines);
        strait->CoefficientsMoved();
    }
}

void TZT_Frame::CoefficientsWritten()
{
    // Called after the calibration write completes, through the After step of its tag row.
    if (auto* strait = PageOf<TStraitWork>(pgStraitWork))
        strait->CoefficientsWritten();
}

void TZT_Frame::SetObservation(bool on)
{
    // The observation stream runs on wrapper 4, whose data goes to the readings page.
    SetStream(4, on, [this](TInteractContainer* container) {
        return std::make_unique<ZT_ObservationAlgorithm>(&Device_, container);
    });
}

void TZT_Frame::SetAdcSignal(bool on)
{
    // The ADC signal stream runs on wrapper 5, whose data goes to the ADC signal page.
    SetStream(5, on, [this](TInteractContainer* container) {
        return std::make_unique<ZT_AdcSignalAlgorithm>(&Device_, container);
    });
}

void TZT_Frame::SetStream(int32_t id, bool on,
                          const std::function<std::unique_ptr<ProcessAlgorithm>(TInteractContainer*)>& make)
{
    // The stream's wrapper id is also its tag.
    TProcessWrapper* wrapper = Wrapper(id);
    // Starts only a stopped stream and cancels only a running one, so repeated on or off calls
    // change nothing.
    if (on && !wrapper->IsRunning())
        wrapper->Start(make(wrapper->Container.get()), id, {});
    else if (!on && wrapper->IsRunning())
        wrapper->Cancel();
}

void TZT_Frame::ToggleIntegration(bool running)
{
    auto* page = PageOf<TCurrentParams>(pgCurrent);
    if (!page)
        return;
    // Starting or stopping passes no sender; the current parameters page's own button handlers do
    // the work, and nothing happens when that page is not built.
    if (running)
        page->StopButtonClick(nullptr);
    else
        page->StartButtonClick(nullptr);
}

// Pages are saved in a fixed order: identification, calibration, outputs, work settings.
void TZT_Frame::SaveConfiguration(const ZT_Pages::TConfiguration& root)
{
    using namespace ZT_Pages;
    if (auto* page = PageOf<TIdentification>(pgIdentification))
        page->WriteSection(root.ChildNodeByName(kIdentificationSection));
    if (auto* page = PageOf<TCalibrationSetup>(pgCalibration))
        page->WriteSection(root.ChildNodeByName(kCalibrationSection));
    if (auto* page = PageOf<TImpulseSetup>(pgImpulseOut))
        page->WriteSection(root.ChildNodeByName(kOutputSetupSection));
    if (auto* page = PageOf<TWorkSetup>(pgWorkSetup))
        page->WriteSection(root.ChildNodeByName(kWorkSetupSection));
}

// Pages are loaded in the same fixed order as SaveConfiguration, from the same section names.
void TZT_Frame::LoadConfiguration(const ZT_Pages::TConfiguration& root)
{
    using namespace ZT_Pages;
    if (auto* page = PageOf<TIdentification>(pgIdentification))
        page->ReadSection(root.ChildNodeByName(kIdentificationSection));
    if (auto* page = PageOf<TCalibrationSetup>(pgCalibration))
        page->ReadSection(root.ChildNodeByName(kCalibrationSection));
    if (auto* page = PageOf<TImpulseSetup>(pgImpulseOut))
        page->ReadSection(root.ChildNodeByName(kOutputSetupSection));
    if (auto* page = PageOf<TWorkSetup>(pgWorkSetup))
        page->ReadSection(root.ChildNodeByName(kWorkSetupSection));
}
