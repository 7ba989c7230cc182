/*
 * Main window of the device configurator. It builds the actions, a tool panel with TX/RX lamps and
 * seven device-status panels, a work area holding the page workspace above a log console, and the
 * menus. One process wrapper runs the channel open and close operations and reports back through
 * OnComplete and OnError, with tag 0 for open and 1 for close; a second wrapper runs the Excel
 * export. Log text from any thread goes through LogMessage, which moves it to the window's thread
 * and appends it to the console and the optional log file. Switches and the window's place are
 * read from the registry in FormCreate and RestorePlace and written in FormClose, which then ends
 * operations and frees the workspace before the channel setup.
 */
#include "app/mainframe.h"

#include "app/aboutbox.h"
#include "app/linkstatusbar.h"
#include "app/userguide.h"
#include "app/zt_framemain.h"
#include "archives/archivepageframe.h"
#include "calibration/straitfile.h"
#include "calibration/straitworkframe.h"
#include "channels/chanelhelper.h"
#include "channels/chanelsetupform.h"
#include "channels/comportchanel.h"
#include "channels/scanform.h"
#include "channels/tcpchanel.h"
#include "controls/filedialogs.h"
#include "device/zt_xlsx.h"
#include "pages/configuration.h"
#include "util/fileutil.h"
#include "util/logrecorder.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/stat.h>

// The one main window, reached by the free Main* functions below; null until the constructor ends
// and again once the destructor starts, so those functions do nothing then.
TMainForm* MainForm = nullptr;

const char* const TMainForm::kRegistryKey = "\\Software\\Selvar\\RAZevedavureva";
// Read in FormCreate: true keeps the observation and ADC buttons and shows the hidden sheets,
// false trims the tool bar.
bool TMainForm::ServiceStart = false;

namespace {

// Value names of the three switches read in FormCreate and written in FormClose; LogToFile is kept
// separately through ReadFlag and WriteFlag.
const char* const kAutoRequestValue = "AutoRequest";
const char* const kGraphObservationValue = "GraphObservation";
const char* const kAdcSignalFormValue = "AdcSignalForm";
const char* const kLogToFileValue = "LogToFile";
// The window's place and its splitters, kept between runs.
const char* const kFormLeftValue = "FormLeft";
const char* const kFormTopValue = "FormTop";
const char* const kFormWidthValue = "FormWidth";
const char* const kFormHeightValue = "FormHeight";
const char* const kFormMaximizedValue = "FormMaximized";
const char* const kLogHeightValue = "LogHeight";
const char* const kTreeWidthValue = "TreeWidth";

// The captions are UTF-8 literals; converting through fromUtf8 keeps the Cyrillic text intact.
QString Utf(const char* text)
{
    return QString::fromUtf8(text);
}

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

// On: the given background and text colour; off: the button-face background with black text.
// IntegrationPanelClick later compares the background against the button face to tell the
// integration panel's state.
void PaintStatus(QLabel* panel, bool on, const QColor& color, const QColor& text)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, on ? color : TTxRxWrapper::ButtonFace());
    palette.setColor(QPalette::WindowText, on ? text : kBlack);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

// Word wrap lets a two-word caption take two lines inside the fixed 38-pixel height the status
// panels get.
QLabel* MakePanel(QWidget* parent, const char* name, const QString& caption)
{
    auto* panel = new QLabel(caption, parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAlignment(Qt::AlignCenter);
    panel->setWordWrap(true);
    panel->setAutoFillBackground(true);
    return panel;
}

// The tool bar's pictures, drawn here: a glyph on a rounded square.
QIcon ToolIcon(const QString& glyph, const QColor& colour)
{
    // 32 x 32 matches the icon size set on the system tool bar.
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    // The half-pixel inset keeps the antialiased border inside the 32-pixel picture.
    painter.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 5, 5);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, glyph);
    return QIcon(picture);
}

} // namespace

// For code that holds no window reference; a container routes the text to that operation's message
// queue.
void MainLogMessage(const std::string& text, TInteractContainer* container)
{
    if (MainForm)
        MainForm->LogMessage(text, container);
}

// False while no window exists, so auto-request is off before construction and after destruction.
bool MainIsAutoRequest()
{
    return MainForm && MainForm->IsAutoRequest();
}

void MainSetDeviceTitle(const std::string& text)
{
    if (MainForm)
        MainForm->SetDeviceTitle(text);
}

void MainShowDeviceStatus(bool hardwareFault, bool unstable, bool qAboveMax, bool qBelowMin, bool serviceMode,
                          bool emptyPipe, bool integration)
{
    if (MainForm)
        MainForm->ShowDeviceStatus(hardwareFault, unstable, qAboveMax, qBelowMin, serviceMode, emptyPipe,
                                   integration);
}

// Order matters: BuildControls and BuildMenus look the actions up by name, so BuildActions runs
// first, and FormCreate logs to the console that BuildControls made.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    setWindowTitle(Utf("ZT Конфигуратор"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    BuildActions();
    BuildControls();
    BuildMenus();

    wrapper_ = std::make_unique<TProcessWrapper>(0);
    // The tag is the one ConnectExecute passes to Start: 0 for open, 1 for close.
    wrapper_->OnComplete = [this](int32_t id, int32_t tag) { OnChanelComplete(id, tag); };
    wrapper_->OnError = [this](int32_t id, int32_t tag, int32_t code) { OnChanelError(id, tag, code); };
    // The reason of a failed open (the port, the socket, the modem's answer)
    // is the message the operation queues; without this sink it would be lost.
    // A cancelled opening stays silent, its "cancelled" text included.
    wrapper_->OnMessage = [this](const std::string& text, TInteractContainer* container) {
        // openCancelled_ is set by ConnectExecute when a click cancels an opening in progress.
        if (!openCancelled_)
            LogMessage(text, container);
    };

    // The export writes its workbook on a worker of its own; its failure
    // text comes as the operation's message.
    exportWrapper_ = std::make_unique<TProcessWrapper>(9);
    exportWrapper_->OnMessage = [this](const std::string& text, TInteractContainer* container) {
        LogMessage(text, container);
    };

    FormCreate();

    aboutBox_ = new TAboutBox(this);

    // The client area is 1111 x 749; the menu bar lies above it, the status
    // bar below.
    resize(1111, 749 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    RestorePlace();
    // Set last, so calls through the free functions during construction are dropped.
    MainForm = this;
}

// FormClose may already have deleted the workspace and reset the setup; a null workspace_ and an
// empty chanelSetup_ make those steps harmless here.
TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
    // Operations end before the channel and the device model they use go.
    wrapper_->NotifyWindow.Destroy();
    // The export wrapper is not ended by FormClose, so this is where its operation finishes.
    wrapper_->CancelAndWait();
    exportWrapper_->NotifyWindow.Destroy();
    exportWrapper_->CancelAndWait();
    delete workspace_;
    workspace_ = nullptr;
    chanel_ = nullptr;
    chanelSetup_.reset();
}

QAction* TMainForm::MakeAction(const char* name, const char* category, const char* caption, const char* hint,
                               int image, bool checkable)
{
    // The action's parent is the window, which is what lets findChild locate it by object name in
    // BuildControls, BuildMenus and FormCreate.
    auto* action = new QAction(Utf(caption), this);
    action->setObjectName(name);
    action->setProperty("category", QString::fromLatin1(category));
    // The image number is kept only as a property; several actions pass -1.
    action->setProperty("imageIndex", image);
    if (hint) {
        // A hint "short|long": the short part on the tool tip, the long one
        // on the status line.
        const QString text = Utf(hint);
        action->setProperty("hint", text);
        // For "Сохранить как..|Сохранить файл с новым именем" the tool tip gets the text before
        // the bar and the status tip the text after it; a hint without a bar gives both the whole
        // text.
        const qsizetype bar = text.indexOf('|');
        action->setToolTip(bar < 0 ? text : text.left(bar));
        action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
    }
    action->setCheckable(checkable);
    return action;
}

void TMainForm::BuildActions()
{
    auto* fileOpen = MakeAction("FileOpen", "File", "&Открыть...", "Открыть файл", 0);
    fileOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    auto* fileSave = MakeAction("FileSave", "File", "&Сохранить", "Сохранить файл", 1);
    fileSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    auto* fileSaveAs = MakeAction("FileSaveAs", "File", "Сохранить &как...",
                                  "Сохранить как..|Сохранить файл с новым именем", 1);
    connect(fileOpen, &QAction::triggered, this, [this] { FileOpenExecute(); });
    connect(fileSave, &QAction::triggered, this, [this] { FileSaveExecute(); });
    connect(fileSaveAs, &QAction::triggered, this, [this] { FileSaveAsExecute(); });
    auto* fileExit = MakeAction("FileExit", "File", "В&ыход", "Exit|Quits the application", 43);
    // Exit goes through close(), so closeEvent's query and FormClose apply to it as to the
    // window's own close button.
    connect(fileExit, &QAction::triggered, this, &QWidget::close);
    exportExcel_ = MakeAction("ExportExcel", "File", "&Экспорт в Excel", "Экспорт в Excel", 12);
    // UpdateExportAction enables it only while an archive page is current.
    exportExcel_->setEnabled(false);
    connect(exportExcel_, &QAction::triggered, this, [this] { ExportExcelExecute(); });

    readAllData_ = MakeAction("ReadAllData", "Exchange", "&Считать все данные", "Считать все данные (F5)", 6);
    readAllData_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(readAllData_, &QAction::triggered, this, [this] { ReadAllDataExecute(); });
    writeAllData_ = MakeAction("WriteAllData", "Exchange", "&Записать все данные", "Записать все данные (F6)", 5);
    writeAllData_->setShortcut(QKeySequence(Qt::Key_F6));
    connect(writeAllData_, &QAction::triggered, this, [this] { WriteAllDataExecute(); });
    auto* configChanel = MakeAction("ConfigChanel", "Exchange", "&Канал связи...", "Настройка канала", 9);
    configChanel->setShortcut(QKeySequence(Qt::Key_F3));
    connect(configChanel, &QAction::triggered, this, [this] { ChanelParamsClick(); });
    auto* scanMeter = MakeAction("ScanMeter", "Exchange", "Поиск прибора",
                                 "Поиск прибора|Найти прибор на линии: перебор скоростей и адресов", -1);
    connect(scanMeter, &QAction::triggered, this, [this] { ScanMeterExecute(); });
    // OnChanelComplete and OnChanelError flip the caption between open and close; the same action
    // cancels an opening in progress.
    connect_ = MakeAction("Connect", "Exchange", "&Открыть", "Открыть / закрыть канал (F4)", -1);
    connect_->setShortcut(QKeySequence(Qt::Key_F4));
    connect(connect_, &QAction::triggered, this, [this] { ConnectExecute(); });
    // The four switches keep their state in the action's own check mark:
    // a click (or trigger()) flips it, and the change of the mark carries
    // the behaviour, so a start from the registry is applied the same way.
    autoRequest_ = MakeAction("AutoRequest", "Exchange", "&Автозапрос", "Автозапрос (F9)", 4, true);
    autoRequest_->setShortcut(QKeySequence(Qt::Key_F9));
    // toggled is emitted by setChecked as well, so the registry values set in FormCreate reach
    // these handlers.
    connect(autoRequest_, &QAction::toggled, this, [this](bool on) { AutoRequestChanged(on); });
    graphObservation_ = MakeAction("GraphObservationAction", "Exchange", "Показания", "Показания", 16, true);
    connect(graphObservation_, &QAction::toggled, this, [this](bool on) { GraphObservationChanged(on); });
    adcSignalForm_ = MakeAction("AdcSignalFormAction", "Exchange", "Форма сигнала", "Сигнал АЦП", 15, true);
    connect(adcSignalForm_, &QAction::toggled, this, [this](bool on) { AdcSignalFormChanged(on); });

    // Not remembered between runs: FormCreate unchecks it on every start.
    dataProtocol_ = MakeAction("DataProtocolAction", "Service", "&Лог обмена данных", nullptr, -1, true);
    connect(dataProtocol_, &QAction::toggled, this, [this](bool on) { DataProtocolChanged(on); });
    MakeAction("ChanelProtocolAction", "Service", "Лог обмена &канала", nullptr, -1)->setEnabled(false);
    auto* saveLog = MakeAction("SaveLogAction", "Service", "Сохранить лог...", "Сохранить журнал обмена в файл", -1);
    connect(saveLog, &QAction::triggered, this, [this] { SaveLogExecute(); });
    logToFile_ = MakeAction("LogToFileAction", "Service", "Записывать лог в файл",
                            "Записывать журнал обмена в файл в папке данных пользователя", -1, true);
    // Connected to triggered, not toggled: FormCreate's setChecked does not run LogToFileExecute,
    // so FormCreate starts the recorder itself.
    connect(logToFile_, &QAction::triggered, this, [this] { LogToFileExecute(); });
    MakeAction("StraitSetupAction", "Setup", "Настройки проливки", nullptr, -1)->setEnabled(false);
    auto* help = MakeAction("HelpAction", "Help", "&Справка", "Справка (F1)", 13);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, [this] { HelpActionExecute(); });
    auto* about = MakeAction("AboutAction", "Help", "&О программе", "О программе", 14);
    connect(about, &QAction::triggered, this, [this] { AboutActionExecute(); });
}

void TMainForm::BuildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName("CentralWidget");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolPanel_ = new QFrame(central);
    toolPanel_->setObjectName("ToolPanel");
    // This 44-pixel height is subtracted again in the splitter sizes below.
    toolPanel_->setFixedHeight(44);
    auto* tools = new QHBoxLayout(toolPanel_);
    tools->setContentsMargins(4, 3, 4, 3);
    tools->setSpacing(4);

    auto* chanelParams = new QToolButton(toolPanel_);
    chanelParams->setObjectName("ChanelParams");
    chanelParams->setDefaultAction(findChild<QAction*>("ConfigChanel"));
    chanelParams->setMinimumSize(80, 32);
    tools->addWidget(chanelParams);
    auto* openPort = new QToolButton(toolPanel_);
    openPort->setObjectName("OpenPort");
    openPort->setDefaultAction(connect_);
    openPort->setMinimumSize(70, 32);
    tools->addWidget(openPort);

    auto* txPanel = MakePanel(toolPanel_, "TXPanel", "TX");
    auto* rxPanel = MakePanel(toolPanel_, "RXPanel", "RX");
    for (QLabel* lamp : {txPanel, rxPanel}) {
        lamp->setFixedSize(36, 27);
        // Start green; FormCreate hands both lamps to lamps_, which drives them afterwards.
        TTxRxWrapper::PaintPanel(lamp, kGreen);
        tools->addWidget(lamp);
    }

    sysToolBar_ = new QToolBar(toolPanel_);
    sysToolBar_->setObjectName("SysToolBar");
    sysToolBar_->setIconSize(QSize(32, 32));
    sysToolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    readAllData_->setIcon(ToolIcon(Utf("↓"), QColor(30, 110, 200)));
    writeAllData_->setIcon(ToolIcon(Utf("↑"), QColor(200, 90, 30)));
    graphObservation_->setIcon(ToolIcon(Utf("~"), QColor(60, 140, 60)));
    adcSignalForm_->setIcon(ToolIcon(Utf("∿"), QColor(120, 60, 160)));
    // Each button sits in a widget action named after the action plus "Item"; FormCreate looks
    // these names up to remove or hide buttons outside the service start.
    for (QAction* action : {autoRequest_, readAllData_, writeAllData_, graphObservation_, adcSignalForm_}) {
        auto* button = new QToolButton(sysToolBar_);
        button->setObjectName(action->objectName() + "Button");
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        sysToolBar_->addWidget(button)->setObjectName(action->objectName() + "Item");
    }
    tools->addWidget(sysToolBar_);

    struct PanelDef {
        const char* name;
        const char* caption;
    };
    // The order is used by index: ShowDeviceStatus paints by position, and index 6, the
    // integration panel, is the only one that takes clicks.
    const PanelDef panels[7] = {
        {"HardNSPanel", "Аппаратный отказ"},     {"WarningPanel", "Нестабильная работа"},
        {"QmoreQmaxPanel", "Q>Qмакс"},           {"QlessQminPanel", "Q<Qмин"},
        {"ServiceModePanel", "Сервисный режим"}, {"EmptyPipePanel", "Пустая труба"},
        {"IntegrationPanel", "Проливка"},
    };
    for (int i = 0; i < 7; ++i) {
        QLabel* panel = MakePanel(toolPanel_, panels[i].name, Utf(panels[i].caption));
        // Indexes 2 and 3 are the Q>Qmax and Q<Qmin panels, shown in a 10-point font.
        if (i == 2 || i == 3) {
            QFont big = panel->font();
            big.setPointSize(10);
            panel->setFont(big);
        }
        // Where the design font is missing, a wider substitute must not cut
        // a word of the caption.
        int widest = 0;
        for (const QString& word : panel->text().split(' '))
            widest = std::max(widest, panel->fontMetrics().horizontalAdvance(word));
        // Width is the larger of the designed minimum (80 for indexes 0, 1 and 4, else 70) and the
        // widest word plus 12; a 90-pixel word gives max(70, 102) = 102.
        panel->setFixedSize(std::max(i == 0 || i == 1 || i == 4 ? 80 : 70, widest + 12), 38);
        PaintStatus(panel, false, kGreen, kWhite);
        statusPanels_[i] = panel;
        tools->addWidget(panel);
    }
    // The filter routes its left-button release to IntegrationPanelClick.
    statusPanels_[6]->installEventFilter(this);
    statusPanels_[6]->setCursor(Qt::PointingHandCursor);
    tools->addStretch(1);
    layout->addWidget(toolPanel_);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName("Splitter1");
    splitter->setHandleWidth(4);
    splitter->setChildrenCollapsible(false);
    workPanel_ = new QWidget(splitter);
    workPanel_->setObjectName("WorkPanel");
    auto* work = new QVBoxLayout(workPanel_);
    work->setContentsMargins(0, 0, 0, 0);
    consoleMemo_ = new QPlainTextEdit(splitter);
    consoleMemo_->setObjectName("ConsoleMemo");
    consoleMemo_->setReadOnly(true);
    consoleMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    consoleMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A service session with the frame log on runs for hours: the oldest
    // lines give way so that the log never grows without bound.
    consoleMemo_->setMaximumBlockCount(kConsoleMaxLines);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    mono.setPointSize(8);
    // When the Courier New request does not resolve to a fixed-pitch font, the system's fixed font
    // is used at the same size.
    if (!QFontInfo(mono).fixedPitch()) {
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(8);
    }
    consoleMemo_->setFont(mono);
    // Mouse events of a plain text edit arrive at its viewport, so the double click is watched
    // there.
    consoleMemo_->viewport()->installEventFilter(this);
    splitter->addWidget(workPanel_);
    splitter->addWidget(consoleMemo_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    // The client height 749 less the 44-pixel tool panel, the 147-pixel log and the 4-pixel handle
    // leaves 554 for the work panel.
    splitter->setSizes({749 - 44 - 147 - 4, 147});
    layout->addWidget(splitter, 1);

    setCentralWidget(central);
    linkStatus_ = new TLinkStatusBar(this);
    setStatusBar(linkStatus_);
    // After each status-bar refresh ShowLinkLost resets the connect caption when the link has been
    // lost.
    connect(linkStatus_, &TLinkStatusBar::Refreshed, this, [this] { ShowLinkLost(); });
}

void TMainForm::BuildMenus()
{
    auto find = [this](const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); };
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(Utf("&Файл"));
    file->addAction(find("FileOpen"));
    file->addAction(find("FileSave"));
    file->addAction(find("FileSaveAs"));
    file->addSeparator();
    file->addAction(find("ExportExcel"));
    file->addSeparator();
    file->addAction(Utf("&Печать"))->setEnabled(false);
    file->addAction(Utf("&Настройка печати"))->setEnabled(false);
    file->addSeparator();
    file->addAction(find("FileExit"));

    QMenu* exchange = bar->addMenu(Utf("&Обмен"));
    exchange->addAction(find("ConfigChanel"));
    exchange->addAction(find("ScanMeter"));
    exchange->addAction(connect_);
    exchange->addAction(autoRequest_);
    exchange->addAction(readAllData_);
    exchange->addAction(writeAllData_);

    QMenu* service = bar->addMenu(Utf("С&ервис"));
    service->addAction(dataProtocol_);
    service->addAction(find("SaveLogAction"));
    service->addAction(logToFile_);
    // The meters' history: the connected meter's, or any meter's in the store.
    QAction* history = service->addAction(Utf("&История прибора"));
    history->setObjectName("HistoryAction");
    // Does nothing while there is no workspace, as after FormClose.
    connect(history, &QAction::triggered, this, [this] {
        if (workspace_)
            workspace_->ShowHistory();
    });
    bar->addMenu(Utf("&Настройки"))->setEnabled(false);
    QMenu* help = bar->addMenu(Utf("&Справка"));
    help->addAction(find("HelpAction"));
    help->addSeparator();
    help->addAction(find("AboutAction"));
}

namespace {

// A remembered option of the window; false when absent or unreadable.
bool ReadFlag(const char* name)
{
    // Opens without creating the key; a missing key, a value of another type or any exception
    // reads as false.
    try {
        TRegistry registry;
        return registry.OpenKey(TMainForm::kRegistryKey, false) &&
               registry.GetDataType(name) == TRegDataType::rdInteger && registry.ReadInteger(name) != 0;
    } catch (...) {
        return false;
    }
}

// Creates the key when needed; any exception is swallowed.
void WriteFlag(const char* name, bool on)
{
    try {
        TRegistry registry;
        if (registry.OpenKey(TMainForm::kRegistryKey, true))
            registry.WriteInteger(name, on ? 1 : 0);
    } catch (...) {
        // Not remembered; the option works for this session.
    }
}

} // namespace

void TMainForm::FormCreate()
{
    // POSIX sockets need no library set-up; the channel layer sends without
    // SIGPIPE.
    bool values[3] = {false, false, false};
    const char* names[3] = {kAutoRequestValue, kGraphObservationValue, kAdcSignalFormValue};
    try {
        TRegistry registry;
        // Each value is read in its own try block, so one unreadable value leaves the others as
        // read.
        if (registry.OpenKey(kRegistryKey, true)) {
            for (int i = 0; i < 3; ++i) {
                try {
                    if (registry.GetDataType(names[i]) == TRegDataType::rdInteger)
                        values[i] = registry.ReadInteger(names[i]) != 0;
                } catch (...) {
                    values[i] = false;
                }
            }
        }
        // Closed even when the open failed.
        registry.CloseKey();
    } catch (...) {
        // A registry that cannot be read leaves every action unchecked.
    }
    // Said once, at the start: the settings store has read its file by now.
    if (const std::string problem = TRegistry::LoadProblem(); !problem.empty())
        LogMessage(problem);
    // setChecked emits toggled only on a change, so a false value from the registry sends no
    // signal here.
    autoRequest_->setChecked(values[0]);
    graphObservation_->setChecked(values[1]);
    adcSignalForm_->setChecked(values[2]);
    dataProtocol_->setChecked(false);
    // Needed because an auto-request left unchecked sends no toggled signal to paint its icon.
    UpdateAutoRequestImage();
    // The log-file switch is read through ReadFlag, which does not create the key.
    logToFile_->setChecked(ReadFlag(kLogToFileValue));
    // The recorder starts here since setChecked does not fire the triggered handler.
    StartLogFile(logToFile_->isChecked());

    chanelSetup_ = std::make_unique<TChanelSetupFrame>(this, kChanelSetupKey);
    // chanel_ is taken from the setup frame; it is nulled before that frame is reset in FormClose
    // and the destructor.
    chanel_ = chanelSetup_->CurrentChanel();
    if (chanel_)
        AdoptChanel(chanel_);

    lamps_.SetIndicators(findChild<QWidget*>("TXPanel"), findChild<QWidget*>("RXPanel"));

    // The workspace is created after the switches were set, so their toggled handlers found no
    // workspace and the streams are set explicitly below.
    workspace_ = new TZT_Frame(workPanel_);
    workPanel_->layout()->addWidget(workspace_);
    workspace_->InitPages();
    workspace_->SetChanel(chanel_);
    workspace_->SetMessageSink(LogSink());
    // The link gives the workspace callbacks into this window without going through the global
    // pointer.
    TMainWindowLink link;
    link.IsAutoRequest = [this] { return IsAutoRequest(); };
    link.ShowDeviceStatus = [this](bool a, bool b, bool c, bool d, bool e, bool f, bool g) {
        ShowDeviceStatus(a, b, c, d, e, f, g);
    };
    link.SetDeviceTitle = [this](const std::string& text) { SetDeviceTitle(text); };
    workspace_->SetMainWindow(std::move(link));
    // The workspace's own handler has made the page current by then.
    connect(workspace_->TreeView(), &QTreeWidget::currentItemChanged, this, [this] { UpdateExportAction(); });
    // Sets the export action for the page that is current after InitPages.
    UpdateExportAction();

    // Live observation and the ADC signal have no command on this window
    // but in the service start: both streams stay off whatever the registry
    // said.
    workspace_->SetObservation(false);
    workspace_->SetAdcSignal(false);
    if (ServiceStart) {
        graphObservation_->setChecked(false);
        adcSignalForm_->setChecked(false);
        workspace_->ShowHiddenSheets();
    } else {
        // Outside the service start the observation and ADC buttons leave the tool bar and the
        // write button is hidden; the bar is narrowed to 100 pixels for what remains.
        for (QAction* action : {graphObservation_, adcSignalForm_})
            if (QAction* item = sysToolBar_->findChild<QAction*>(action->objectName() + "Item"))
                sysToolBar_->removeAction(item);
        if (QAction* item = sysToolBar_->findChild<QAction*>("WriteAllDataItem"))
            item->setVisible(false);
        sysToolBar_->setFixedWidth(100);
    }

    // Runs last, so the combo boxes of the workspace pages are counted too.
    FitDropDownCounts();
}

void TMainForm::FitDropDownCounts()
{
    for (QComboBox* combo : findChildren<QComboBox*>()) {
        // A list filled when it drops down (the port list) has no items yet
        // and keeps the default row count.
        if (combo->count() > 0)
            combo->setMaxVisibleItems(std::min(combo->count(), 40));
    }
}

// Run for the channel found at start and for each channel accepted in the setup dialog: logging,
// indicator window, the current exchange-log switch and the status bar all follow it.
void TMainForm::AdoptChanel(TChanelHelperBase* chanel)
{
    chanel->SetOnLog(LogSink());
    chanel->SetIndicatorWindow(lamps_.Window());
    chanel->SetLogExchange(dataProtocol_->isChecked());
    if (linkStatus_)
        linkStatus_->SetChanel(chanel);
}

TLogSink TMainForm::LogSink()
{
    return [this](const std::string& text, TInteractContainer* container) { LogMessage(text, container); };
}

void TMainForm::LogMessage(const std::string& text, TInteractContainer* container)
{
    // A container means the text belongs to a running operation: it is queued there rather than
    // shown here.
    if (container) {
        QueueMessage(container, text);
        return;
    }
    const QString line = QString::fromStdString(text);
    // From another thread the line is copied into a queued call, so the console is only touched on
    // the window's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, line] { AppendLogLine(line); }, Qt::QueuedConnection);
        return;
    }
    AppendLogLine(line);
}

bool TMainForm::IsAutoRequest() const
{
    return autoRequest_->isChecked();
}

void TMainForm::SetDeviceTitle(const std::string& text)
{
    // The device text follows the fixed program caption after a space.
    setWindowTitle(Utf("ZT Конфигуратор ") + QString::fromStdString(text));
}

void TMainForm::ShowDeviceStatus(bool hardwareFault, bool unstable, bool qAboveMax, bool qBelowMin,
                                 bool serviceMode, bool emptyPipe, bool integration)
{
    // Hardware fault shows red, unstable work yellow with blue text; the other five show green
    // with white text.
    PaintStatus(statusPanels_[0], hardwareFault, kRed, kWhite);
    PaintStatus(statusPanels_[1], unstable, kYellow, kBlue);
    PaintStatus(statusPanels_[2], qAboveMax, kGreen, kWhite);
    PaintStatus(statusPanels_[3], qBelowMin, kGreen, kWhite);
    PaintStatus(statusPanels_[4], serviceMode, kGreen, kWhite);
    PaintStatus(statusPanels_[5], emptyPipe, kGreen, kWhite);
    PaintStatus(statusPanels_[6], integration, kGreen, kWhite);
    // Emitted after all seven panels are painted.
    emit DeviceStatusShown();
}

void TMainForm::UpdateAutoRequestImage()
{
    // Image 4 with a green icon when on, image 3 with a grey one when off.
    autoRequest_->setProperty("imageIndex", IsAutoRequest() ? 4 : 3);
    autoRequest_->setIcon(ToolIcon(Utf("A"), IsAutoRequest() ? QColor(0, 150, 0) : QColor(150, 150, 150)));
}

void TMainForm::ConnectExecute()
{
    if (!chanel_)
        return;
    // An open channel is closed, tag 1; messages are shown again.
    if (chanel_->IsOpen()) {
        openCancelled_ = false;
        wrapper_->Start(std::make_unique<CloseChanelAlgorithm>(chanel_, nullptr), 1, {});
        return;
    }
    // Not open but busy means an opening is running: this click cancels it and silences its
    // messages, including its cancellation text.
    if (wrapper_->IsRunning()) {
        openCancelled_ = true;
        wrapper_->Cancel();
        return;
    }
    openCancelled_ = false;
    // Otherwise an open starts, tag 0, with messages shown.
    wrapper_->Start(std::make_unique<OpenChanelAlgorithm>(chanel_, nullptr), 0, {});
}

void TMainForm::OnChanelComplete(int32_t, int32_t tag)
{
    // The lamps show the channel's state for every kind of channel; only
    // the serial channel posts these codes itself.
    if (tag == 0) {
        LogMessage("Канал связи открыт");
        connect_->setText(Utf("&Закрыть"));
        lamps_.HandleCode(kIndicatorOpened);
    } else if (tag == 1) {
        LogMessage("Канал связи закрыт");
        connect_->setText(Utf("&Открыть"));
        lamps_.HandleCode(kIndicatorClosed);
        // The setup frame is told the channel is closed only on a close; open completion does not
        // call it here.
        if (chanelSetup_)
            chanelSetup_->SetChanelOpened(false);
    }
    // The status bar tells the new state at once, not at its next tick.
    if (linkStatus_)
        linkStatus_->Refresh();
}

void TMainForm::OnChanelError(int32_t, int32_t tag, int32_t code)
{
    // Only kResultFailed is reported; any other code leaves the caption and the log as they are.
    if (code != kResultFailed)
        return;
    if (tag == 0) {
        LogMessage("Сбой при открытии канала связи");
        connect_->setText(Utf("&Открыть"));
    } else if (tag == 1) {
        LogMessage("Сбой при закрытии канала связи");
        // A failed close leaves the channel open, so the caption keeps offering to close.
        connect_->setText(Utf("&Закрыть"));
    }
}

void TMainForm::ChanelParamsClick()
{
    if (!chanelSetup_)
        return;
    TChanelHelperBase* previous = chanel_;
    // chanel_ is null while the dialog is open, so handlers running meanwhile, such as
    // ShowLinkLost or ConnectExecute, see no channel.
    chanel_ = nullptr;
    // While an open or close runs the channel must not be replaced under it.
    chanelSetup_->SetChanelBusy(wrapper_->IsRunning());
    // On accept the new channel is adopted and given to the workspace; on cancel the previous
    // pointer comes back unchanged.
    if (chanelSetup_->exec() == QDialog::Accepted) {
        chanel_ = chanelSetup_->CurrentChanel();
        if (chanel_)
            AdoptChanel(chanel_);
        if (workspace_)
            workspace_->SetChanel(chanel_);
    } else {
        chanel_ = previous;
    }
    // The status bar follows whichever channel results, including null.
    if (linkStatus_)
        linkStatus_->SetChanel(chanel_);
}

void TMainForm::ScanMeterExecute()
{
    if (!chanel_)
        return;
    // The search drives the line itself, so the channel must be closed and no open or close may be
    // running.
    if (chanel_->IsOpen() || wrapper_->IsRunning()) {
        LogMessage("Поиск прибора: сначала закройте канал связи");
        return;
    }
    TScanForm form(this);
    if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel_))
        form.SetSerialLine(serial->Params);
    else if (auto* tcp = dynamic_cast<TcpChanelHelper*>(chanel_))
        form.SetTcpLine(tcp->Params);
    else
        return;
    form.OnApply = [this](const ZT_FoundMeter& meter) { ApplyFoundMeter(meter); };
    form.exec();
}

void TMainForm::ApplyFoundMeter(const ZT_FoundMeter& meter)
{
    if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel_)) {
        // A speed of 0 means none was found: the serial speed stays as it was; the address is
        // always taken.
        if (meter.Speed > 0)
            serial->Params.Speed = meter.Speed;
        serial->Params.NetAddr = meter.Address;
        // Parameters are saved only for a channel with a key path.
        if (!serial->KeyPath.empty())
            serial->SaveParams(serial->Params, serial->KeyPath, nullptr);
    } else if (auto* tcp = dynamic_cast<TcpChanelHelper*>(chanel_)) {
        tcp->Params.NetAddr = meter.Address;
        if (!tcp->KeyPath.empty())
            tcp->SaveParams(tcp->Params, tcp->KeyPath, nullptr);
    } else {
        return;
    }
    // %08u pads the number: a serial number of 1234 gives ", заводской номер 00001234"; without a
    // number the part is empty.
    const std::string number = meter.HasSerialNumber ? Format(", заводской номер %08u", unsigned(meter.SerialNumber)) : "";
    const std::string speed = meter.Speed > 0 ? Format("скорость %d бит/с, ", int(meter.Speed)) : "";
    LogMessage(Format("Найден прибор %s%s: %sадрес %d. Настройки канала изменены", meter.Model.c_str(),
                      number.c_str(), speed.c_str(), int(meter.Address)));
    if (chanelSetup_)
        chanelSetup_->RefreshFrame();
    if (linkStatus_)
        linkStatus_->Refresh();
}

void TMainForm::ShowLinkLost()
{
    // Acts only when the channel reports a lost link, is already closed, and nothing is running;
    // the caption then offers to open again.
    if (!chanel_ || !chanel_->LinkLost || chanel_->IsOpen() || wrapper_->IsRunning())
        return;
    connect_->setText(Utf("&Открыть"));
    if (chanelSetup_)
        chanelSetup_->SetChanelOpened(false);
}

void TMainForm::SaveLogExecute()
{
    TFileRequest request;
    request.Save = true;
    request.Caption = Utf("Сохранить лог");
    request.Filters = QStringList{Utf("Текстовые файлы (*.txt *.log)"), Utf("Все файлы (*)")};
    request.DefaultSuffix = QStringLiteral("txt");
    const QString file = ChooseFile(this, request);
    if (file.isEmpty())
        return;
    const std::string path = file.toStdString();
    try {
        // The console keeps at most kConsoleMaxLines lines, so the file holds only what is still
        // shown, plus a final newline.
        WriteFileAtomically(path, consoleMemo_->toPlainText().toStdString() + "\n");
        LogMessage("Журнал обмена сохранен в файл " + path);
    } catch (const std::exception& error) {
        LogMessage(std::string("Журнал обмена не сохранен: ") + error.what());
    }
}

void TMainForm::LogToFileExecute()
{
    // A checkable action: a click or trigger() has flipped it already.
    const bool on = logToFile_->isChecked();
    // The flag is stored first, then the recorder follows the new state.
    WriteFlag(kLogToFileValue, on);
    StartLogFile(on);
    if (on && logRecorder_)
        LogMessage("Журнал обмена записывается в файл " + logRecorder_->Path());
}

void TMainForm::StartLogFile(bool on)
{
    // The previous recorder goes before a new one is made; resetting the flag lets the new
    // recorder's problem be reported once.
    logRecorder_.reset();
    logProblemSaid_ = false;
    if (on)
        logRecorder_ = std::make_unique<TLogRecorder>(TLogRecorder::DefaultPath());
}

void TMainForm::AppendLogLine(const QString& line)
{
    // Every line reaches the console; the file gets it only while a recorder exists.
    consoleMemo_->appendPlainText(line);
    if (!logRecorder_)
        return;
    logRecorder_->Append(line.toStdString());
    if (logProblemSaid_)
        return;
    // A recorder problem is told once per recorder, straight to the console so that it is not fed
    // back into the recorder.
    if (const std::string problem = logRecorder_->Problem(); !problem.empty()) {
        logProblemSaid_ = true;
        consoleMemo_->appendPlainText(QString::fromStdString(problem));
    }
}

void TMainForm::DataProtocolChanged(bool on)
{
    // Without a channel the switch is kept and AdoptChanel applies it to the next channel.
    if (chanel_)
        chanel_->SetLogExchange(on);
}

void TMainForm::AutoRequestChanged(bool)
{
    UpdateAutoRequestImage();
}

void TMainForm::GraphObservationChanged(bool on)
{
    if (workspace_)
        workspace_->SetObservation(on);
}

void TMainForm::AdcSignalFormChanged(bool on)
{
    if (workspace_)
        workspace_->SetAdcSignal(on);
}

void TMainForm::ReadAllDataExecute()
{
    if (workspace_)
        workspace_->ReadAllParams();
}

void TMainForm::WriteAllDataExecute()
{
    if (workspace_)
        workspace_->WriteAllParams();
}

void TMainForm::IntegrationPanelClick()
{
    // Any background other than the button face counts as running; ShowDeviceStatus sets it from
    // the device's integration flag.
    const bool running = statusPanels_[6]->palette().color(QPalette::Window) != TTxRxWrapper::ButtonFace();
    if (workspace_)
        workspace_->ToggleIntegration(running);
}

void TMainForm::ConsoleMemoDblClick()
{
    // Reached by a double click on the console viewport, through eventFilter.
    consoleMemo_->clear();
}

namespace {

std::string AbsolutePath(const std::string& path)
{
    // A relative name is resolved against the current working directory.
    return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// The file dialog of both commands: configuration files first, any file on
// request; ".xml" added to a name typed without it.
std::string ChooseConfigurationFile(QWidget* parent, bool save, const std::string& proposed)
{
    // Both commands use the same filters; the proposed name fills the dialog's name field.
    TFileRequest request;
    request.Save = save;
    request.Filters = {Utf("Файл данных (*.xml)"), Utf("Все файлы (*)")};
    request.DefaultSuffix = QStringLiteral("xml");
    request.Proposed = QString::fromStdString(proposed);
    return ChooseFile(parent, request).toStdString();
}

} // namespace

std::string TMainForm::ProposedFileName() const
{
    uint32_t serial = 0;
    if (workspace_) {
        // The serial number is read under the device lock; with no workspace it is 0.
        TDeviceHelperLocker locker(workspace_->Device());
        serial = workspace_->Device().Get(ZT_namespace::ZT_Fields::SerialNumber);
    }
    // The letter after the hyphen is the Cyrillic А.
    return Format("ZT-А_%08d", static_cast<int>(serial));
}

void TMainForm::FileOpenExecute()
{
    // The dialog proposes the current file; a cancelled dialog returns an empty path, which
    // FileOpenAccept ignores.
    const std::string path = ChooseConfigurationFile(this, false, fileName_);
    FileOpenAccept(path);
}

void TMainForm::OpenDocument(const std::string& path)
{
    bool packet = false;
    try {
        // A file readable as a packet document of any kind other than None goes to the calibration
        // workbench.
        packet = StraitNamespace::ReadPacketDocument(path).Kind() != StraitNamespace::PacketFileKind::None;
    } catch (const std::exception&) {
        // Not readable as XML: the configuration loader says why.
    }
    auto* workbench = workspace_ ? workspace_->PageOf<TStraitWork>(pgStraitWork) : nullptr;
    // Without a packet or without the workbench page, the file is opened as a configuration.
    if (!packet || !workbench) {
        FileOpenAccept(path);
        return;
    }
    workspace_->SelectPage(pgStraitWork);
    // The workbench page is made current before it loads the file by its absolute path.
    workbench->LoadFiles({QString::fromStdString(AbsolutePath(path))});
}

void TMainForm::FileOpenAccept(const std::string& path)
{
    if (path.empty())
        return;
    const std::string full = AbsolutePath(path);
    try {
        // Opening names a file that exists: a mistyped name is reported,
        // never made.
        struct stat st {};
        // stat fails on a missing file; errno goes into the EOSError message with the full path.
        if (::stat(full.c_str(), &st) != 0)
            throw EOSError(errno, "Не удалось открыть файл " + full);
        ZT_Pages::TRootConfiguration root(full, ZT_Pages::kConfigurationRoot);
        if (workspace_)
            workspace_->LoadConfiguration(root);
        LogMessage(Format("Файл %s загружен", full.c_str()));
        // The remembered name changes only after the load succeeded; a failure keeps the previous
        // file for Save.
        fileName_ = full;
    } catch (const std::exception& error) {
        LogMessage(error.what());
    }
}

// Any std::exception from building, filling or saving the document is logged and returns false;
// success is logged with the path.
bool TMainForm::SaveConfigurationFile(const std::string& path)
{
    try {
        ZT_Pages::TRootConfiguration root(path, ZT_Pages::kConfigurationRoot);
        if (workspace_)
            workspace_->SaveConfiguration(root);
        root.Save();
    } catch (const std::exception& error) {
        LogMessage(error.what());
        return false;
    }
    LogMessage(Format("Файл %s сохранен", path.c_str()));
    return true;
}

void TMainForm::FileSaveExecute()
{
    // With no file opened or saved yet, Save does nothing and shows no dialog.
    if (!fileName_.empty())
        SaveConfigurationFile(fileName_);
}

void TMainForm::FileSaveAsExecute()
{
    // Save As always proposes the name built from the device's serial number, not the current
    // file.
    const std::string proposed = ProposedFileName();
    const std::string path = ChooseConfigurationFile(this, true, proposed);
    FileSaveAsAccept(path);
}

void TMainForm::FileSaveAsAccept(const std::string& path)
{
    if (path.empty())
        return;
    const std::string full = AbsolutePath(path);
    // The new name is remembered only when the save succeeded.
    if (SaveConfigurationFile(full))
        fileName_ = full;
}

void TMainForm::AboutActionExecute()
{
    if (aboutBox_)
        aboutBox_->exec();
}

namespace {

// The guide's section of each page: the heading it starts with.
const char* GuideSection(int32_t page)
{
    // Archive, unstaffed and journal pages share one section, as do observation and ADC signal;
    // any other page uses its row caption.
    switch (page) {
    case pgArchive:
    case pgNotStaff:
    case pgJournal:
        return "Архивы";
    case pgGraphObservation:
    case pgAdcSignal:
        return "Показания и сигнал АЦП";
    case pgStraitWork:
        return "Поверка на проливочном стенде";
    default:
        return PageRow(page).Caption;
    }
}

} // namespace

void TMainForm::HelpActionExecute()
{
    // The guide is looked up from the executable's folder; none found is logged and nothing opens.
    const QString guide = FindUserGuide(QCoreApplication::applicationDirPath());
    if (guide.isEmpty()) {
        LogMessage("Руководство пользователя не найдено");
        return;
    }
    // F1 with the focus on a page opens that page's section.
    QWidget* focus = QApplication::focusWidget();
    // The focus is read before the guide window shows and takes it.
    const bool onPage = workspace_ && focus && workspace_->isAncestorOf(focus);
    // One guide window is made on first use and reused; it reloads only when the found path
    // differs from the one it holds.
    if (!guideWindow_)
        guideWindow_ = new TUserGuideWindow(this);
    if (guideWindow_->Path() != guide && !guideWindow_->Open(guide)) {
        LogMessage("Не удалось открыть руководство пользователя: " + guide.toStdString());
        return;
    }
    guideWindow_->show();
    guideWindow_->raise();
    guideWindow_->activateWindow();
    // Laid out at the shown width, the section's heading goes to the top.
    if (onPage)
        guideWindow_->ShowSection(QString::fromUtf8(GuideSection(workspace_->GetCurrentPage())));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // A double click on the console clears it and is consumed.
    if (consoleMemo_ && watched == consoleMemo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        ConsoleMemoDblClick();
        return true;
    }
    // Only a left-button release on the integration panel counts; other buttons and events pass
    // on.
    if (watched == statusPanels_[6] && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        IntegrationPanelClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::RestorePlace()
{
    // Any value missing from the store reads as 0, which the checks below treat as absent.
    int32_t left = 0, top = 0, width = 0, height = 0, logHeight = 0, treeWidth = 0;
    bool maximized = false;
    try {
        TRegistry registry;
        // Reading does not create the key; a missing key keeps the designed place.
        if (!registry.OpenKey(kRegistryKey, false))
            return;
        left = registry.ReadIntegerDef(kFormLeftValue, 0);
        top = registry.ReadIntegerDef(kFormTopValue, 0);
        width = registry.ReadIntegerDef(kFormWidthValue, 0);
        height = registry.ReadIntegerDef(kFormHeightValue, 0);
        maximized = registry.ReadIntegerDef(kFormMaximizedValue, 0) != 0;
        logHeight = registry.ReadIntegerDef(kLogHeightValue, 0);
        treeWidth = registry.ReadIntegerDef(kTreeWidthValue, 0);
    } catch (...) {
        // An unreadable store keeps the designed place.
        return;
    }
    // A place on a screen that is gone is not taken.
    const QRect stored(left, top, width, height);
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(stored);
    // The stored rectangle is used only when it is at least 200 x 150 and meets some screen's
    // available area; maximizing applies either way.
    if (width >= 200 && height >= 150 && onScreen)
        setGeometry(stored);
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (auto* splitter = findChild<QSplitter*>("Splitter1"); splitter && logHeight > 0) {
        const QList<int> sizes = splitter->sizes();
        // The log keeps its stored height, and the total grows when needed to leave the work panel
        // 50 pixels: sizes 554 and 147 with a stored 200 give 501 and 200; a stored 900 gives 50
        // and 900.
        const int total = std::max(sizes.value(0) + sizes.value(1), logHeight + 50);
        splitter->setSizes({total - logHeight, logHeight});
    }
    if (workspace_ && treeWidth > 0) {
        QSplitter* splitter = workspace_->TreeSplitter();
        const QList<int> sizes = splitter->sizes();
        // The tree gets its stored width and the page at least 100: a sum of 800 and a stored 250
        // give 250 and 550.
        splitter->setSizes({treeWidth, std::max(100, sizes.value(0) + sizes.value(1) - treeWidth)});
    }
}

void TMainForm::StorePlace(TRegistry& registry)
{
    // When maximized the normal geometry is stored, so a restore brings back the unmaximized
    // place.
    const QRect place = normalGeometry().isValid() ? normalGeometry() : geometry();
    registry.WriteInteger(kFormLeftValue, place.x());
    registry.WriteInteger(kFormTopValue, place.y());
    registry.WriteInteger(kFormWidthValue, place.width());
    registry.WriteInteger(kFormHeightValue, place.height());
    registry.WriteInteger(kFormMaximizedValue, isMaximized() ? 1 : 0);
    // Stores the log's height, the second pane of the main splitter, and the tree's width, the
    // first pane of the workspace splitter.
    if (auto* splitter = findChild<QSplitter*>("Splitter1"))
        registry.WriteInteger(kLogHeightValue, splitter->sizes().value(1));
    if (workspace_)
        registry.WriteInteger(kTreeWidthValue, workspace_->TreeSplitter()->sizes().value(0));
}

bool TMainForm::FormCloseQuery()
{
    // Without a workspace the window may always close; otherwise the workspace decides.
    return !workspace_ || workspace_->CanCloseWorkspace();
}

void TMainForm::FormClose()
{
    // closed_ makes the save and teardown run once, whatever calls it again.
    if (closed_)
        return;
    closed_ = true;
    try {
        TRegistry registry;
        if (registry.OpenKey(kRegistryKey, true)) {
            registry.WriteInteger(kAutoRequestValue, autoRequest_->isChecked() ? 1 : 0);
            registry.WriteInteger(kGraphObservationValue, graphObservation_->isChecked() ? 1 : 0);
            registry.WriteInteger(kAdcSignalFormValue, adcSignalForm_->isChecked() ? 1 : 0);
            // StorePlace writes through the key already opened here.
            StorePlace(registry);
        }
        registry.CloseKey();
    } catch (const std::exception& error) {
        // A failure to save settings is logged and the teardown still goes on.
        LogMessage(error.what());
    }
    // Every operation that may use the channel ends before the dialog
    // destroys it: the own wrapper's, then the workspace's.
    wrapper_->CancelAndWait();
    if (workspace_) {
        // The workspace drops its channel before it is deleted, so nothing in it keeps the
        // pointer.
        workspace_->SetChanel(nullptr);
        delete workspace_;
        workspace_ = nullptr;
    }
    chanel_ = nullptr;
    chanelSetup_.reset();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A refusal leaves the window open with nothing saved or freed.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

namespace {

// Builds the tables and writes the workbook on the worker.
class TExportExcelAlgorithm : public ProcessAlgorithm {
public:
    // Source builds the tables when called; the call happens in Execute, on the export worker.
    TExportExcelAlgorithm(TArchivePageFrame::TExportSource source, std::string path, TInteractContainer* container)
        : ProcessAlgorithm(container), Source(std::move(source)), Path(std::move(path))
    {
    }
    void Execute() override
    {
        const std::vector<ZT_namespace::TArchiveTableStruct> tables = Source();
        // No tables means nothing to write: the exception's text becomes the operation's message,
        // which the export wrapper logs.
        if (tables.empty())
            throw Exception("Нет данных для экспорта в Excel");
        ZT_namespace::WriteArchiveWorkbook(Path, tables);
    }
    TArchivePageFrame::TExportSource Source;
    std::string Path;
};

} // namespace

void TMainForm::UpdateExportAction()
{
    // True only when the current page is an archive frame; with no workspace the action is
    // disabled.
    const bool archive =
        workspace_ && qobject_cast<TArchivePageFrame*>(workspace_->Page(workspace_->GetCurrentPage()));
    exportExcel_->setEnabled(archive);
}

bool TMainForm::ExportExcelExecute()
{
    auto* page = workspace_ ? qobject_cast<TArchivePageFrame*>(workspace_->Page(workspace_->GetCurrentPage()))
                            : nullptr;
    // Returns false with no archive page, while an export already runs, or when the dialog is
    // cancelled; true or false from Start otherwise.
    if (!page || exportWrapper_->IsRunning())
        return false;
    uint32_t serial = 0;
    {
        // The serial number is read under the device lock and goes into the proposed name with the
        // current date and time.
        TDeviceHelperLocker locker(workspace_->Device());
        serial = workspace_->Device().Get(ZT_namespace::ZT_Fields::SerialNumber);
    }
    const QString name =
        QString::fromStdString(Format("Архив_%u_%s.xlsx", unsigned(serial), FormatDateTime("yyyy_mm_dd_hh_nn", Now()).c_str()));
    TFileRequest request;
    request.Save = true;
    request.Caption = Utf("Экспорт в Excel");
    request.Filters = {Utf("Книга Excel (*.xlsx)")};
    request.DefaultSuffix = QStringLiteral("xlsx");
    request.Proposed = name;
    const QString path = ChooseFile(this, request);
    if (path.isEmpty())
        return false;
    const std::string file = path.toStdString();
    // The table source is taken from the page here, on the window's thread; the text naming the
    // file goes to Start with the operation.
    return exportWrapper_->Start(
        std::make_unique<TExportExcelAlgorithm>(page->ExportSource(), file, exportWrapper_->Container.get()), 0,
        "Экспорт в Excel выполнен: " + file);
}
