#pragma once
// TMainForm: the program's one top-level window. It owns the channel choice
// dialog (and through it the current channel), opens and closes the channel
// on its own process wrapper, carries the global commands, shows the
// exchange log, the TX/RX lamps and the seven device status panels, and
// hosts the device workspace.

#include "channels/txrxwrapper.h"
#include "engine/processwrapper.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QUrl;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class QWidget;
class TAboutBox;
class TUserGuideWindow;
class TRegistry;
class TChanelHelperBase;
class TChanelSetupFrame;
class TLinkStatusBar;
class TLogRecorder;
struct ZT_FoundMeter;
class TZT_Frame;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The registry key of the window's values; the channel choice dialog
    // keeps its own under kChanelSetupKey.
    static const char* const kRegistryKey; // "\Software\Selvar\RAZevedavureva"
    // The service start (set before the window is made): the live views,
    // the service parameters and write-all keep their commands and sheets.
    static bool ServiceStart;

    // Appends one line to the exchange log. With a container the text is
    // queued into the operation's record instead (the owning wrapper
    // delivers it); a line from a thread other than the window's is posted
    // to the window thread. Shape of TLogSink, so it serves as the wrappers'
    // OnMessage and the channels' OnLog.
    void LogMessage(const std::string& text, TInteractContainer* container = nullptr);
    // The sink bound to this window.
    TLogSink LogSink();
    bool IsAutoRequest() const;
    // "ZT Конфигуратор " + text.
    void SetDeviceTitle(const std::string& text);
    void ShowDeviceStatus(bool hardwareFault, bool unstable, bool qAboveMax, bool qBelowMin, bool serviceMode,
                          bool emptyPipe, bool integration);

    TChanelHelperBase* CurrentChanel() const { return chanel_; }
    TZT_Frame* Workspace() const { return workspace_; }
    TChanelSetupFrame* ChanelSetup() const { return chanelSetup_.get(); }
    TProcessWrapper& OwnWrapper() { return *wrapper_; }
    TTxRxWrapper& Lamps() { return lamps_; }
    const std::string& CurrentFileName() const { return fileName_; }
    TAboutBox* AboutBox() const { return aboutBox_; }

    // The commands, callable from program code as from their controls.
    void ConnectExecute();
    void ChanelParamsClick();
    // "Поиск прибора": the scan dialog on the line of the current channel
    // (closed first: the scan opens the port itself).
    void ScanMeterExecute();
    // "Сохранить лог...": the exchange log as shown, into a file the user names.
    void SaveLogExecute();
    // "Записывать лог в файл" (remembered), after its check mark flipped:
    // every log line also goes into the rotating file
    // TLogRecorder::DefaultPath() as it arrives.
    void LogToFileExecute();
    TLinkStatusBar* LinkStatus() const { return linkStatus_; }
    TLogRecorder* LogRecorder() const { return logRecorder_.get(); }
    void ReadAllDataExecute();
    void WriteAllDataExecute();
    void IntegrationPanelClick();
    void ConsoleMemoDblClick();
    void AboutActionExecute();
    // "Справка" (F1): the user guide (FindUserGuide) in the program's own
    // window; with the focus on a page, at that page's section.
    void HelpActionExecute();
    // "Экспорт в Excel": the current archive or journal page's tables to a
    // workbook the user names, written on a worker; true when started.
    bool ExportExcelExecute();
    // Enables "Экспорт в Excel" while an archive or journal page is current.
    void UpdateExportAction();
    TProcessWrapper& ExportWrapper() { return *exportWrapper_; }

    // The user guide's window, made by the first "Справка".
    TUserGuideWindow* GuideWindow() const { return guideWindow_; }

    // The configuration file commands. "Открыть" and "Сохранить как..." ask
    // for a file (controls/filedialogs) and hand it to their Accept handlers; an empty name does nothing. The current file name changes
    // only when a load or a save succeeded; every failure is logged.
    void FileOpenExecute();
    // A file named on the command line or opened from the desktop: a packet
    // file of the calibration workbench is loaded into its current packet
    // and the workbench shown; any other file is opened as a configuration.
    void OpenDocument(const std::string& path);
    void FileOpenAccept(const std::string& path);
    void FileSaveExecute();
    void FileSaveAsExecute();
    void FileSaveAsAccept(const std::string& path);
    // "ZT-А_%08d" with the device model's serial number.
    std::string ProposedFileName() const;
    // Every drop-down list of the window, its dialogs and pages shows as
    // many rows as it has items, at most 40.
    void FitDropDownCounts();

    // The close check and the shutdown; closeEvent runs both.
    bool FormCloseQuery();
    void FormClose();

signals:
    // After each ShowDeviceStatus, i.e. after a poll of the current
    // parameters was shown.
    void DeviceStatusShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Writes the workspace's configuration into the file and logs the
    // outcome; false when it failed.
    bool SaveConfigurationFile(const std::string& path);
    // The window's size, place, maximized state and splitter positions:
    // taken from the registry at start, written there at close.
    void RestorePlace();
    void StorePlace(TRegistry& registry);
    void BuildControls();
    void BuildActions();
    void BuildMenus();
    void FormCreate();
    void AdoptChanel(TChanelHelperBase* chanel);
    // A found meter's speed and address into the current channel and its
    // stored settings.
    void ApplyFoundMeter(const ZT_FoundMeter& meter);
    // The connect caption follows a line that broke and closed itself.
    void ShowLinkLost();
    void StartLogFile(bool on);
    void AppendLogLine(const QString& line);
    void UpdateAutoRequestImage();
    // The switches' behaviour, run when their check mark changes.
    void DataProtocolChanged(bool on);
    void AutoRequestChanged(bool on);
    void GraphObservationChanged(bool on);
    void AdcSignalFormChanged(bool on);
    void OnChanelComplete(int32_t id, int32_t tag);
    void OnChanelError(int32_t id, int32_t tag, int32_t code);
    QAction* MakeAction(const char* name, const char* category, const char* caption, const char* hint,
                        int image, bool checkable = false);

    TChanelHelperBase* chanel_ = nullptr;
    TZT_Frame* workspace_ = nullptr;
    std::unique_ptr<TChanelSetupFrame> chanelSetup_;
    TTxRxWrapper lamps_;
    std::unique_ptr<TProcessWrapper> wrapper_;
    std::string fileName_;
    TUserGuideWindow* guideWindow_ = nullptr;
    std::unique_ptr<TProcessWrapper> exportWrapper_;
    TLinkStatusBar* linkStatus_ = nullptr;
    std::unique_ptr<TLogRecorder> logRecorder_;
    bool logProblemSaid_ = false;
    QAction* logToFile_ = nullptr;
    QAction* exportExcel_ = nullptr;
    bool closed_ = false;
    bool openCancelled_ = false;

    QWidget* toolPanel_ = nullptr;
    QWidget* workPanel_ = nullptr;
    QPushButton* openPort_ = nullptr;
    QToolBar* sysToolBar_ = nullptr;
    static constexpr int kConsoleMaxLines = 20000;
    QPlainTextEdit* consoleMemo_ = nullptr;
    QLabel* statusPanels_[7] = {};
    TAboutBox* aboutBox_ = nullptr;

    QAction* connect_ = nullptr;
    QAction* autoRequest_ = nullptr;
    QAction* graphObservation_ = nullptr;
    QAction* adcSignalForm_ = nullptr;
    QAction* dataProtocol_ = nullptr;
    QAction* readAllData_ = nullptr;
    QAction* writeAllData_ = nullptr;
};

// The main window while it exists, null before and after. The free
// functions below do nothing (or return false) while it is null, so pages
// and the workspace may call them at any time from the window thread.
extern TMainForm* MainForm;

void MainLogMessage(const std::string& text, TInteractContainer* container = nullptr);
bool MainIsAutoRequest();
void MainSetDeviceTitle(const std::string& text);
void MainShowDeviceStatus(bool hardwareFault, bool unstable, bool qAboveMax, bool qBelowMin, bool serviceMode,
                          bool emptyPipe, bool integration);
