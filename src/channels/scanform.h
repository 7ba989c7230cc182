#pragma once
// TScanForm: the dialog "Поиск прибора". It scans the line of the channel
// settings it is given (a serial port through all speeds, or a TCP gateway
// through the addresses) on a channel of its own, shows the progress and
// every meter found, stops at any moment ("Прекратить") and hands the chosen
// meter's speed and address back with one click ("Применить").

#include "channels/comportchanel.h"
#include "channels/tcpchanel.h"
#include "device/zt_scan.h"
#include "engine/processwrapper.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TScanForm : public QDialog {
    Q_OBJECT
public:
    explicit TScanForm(QWidget* owner = nullptr);
    // Cancels a running scan and waits for it (bounded by one probe).
    ~TScanForm() override;

    // The line to scan, copied: the scan never uses the program's channel.
    void SetSerialLine(const TComPortChanelParams& params);
    void SetTcpLine(const TTcpChanelParams& params);
    bool IsScanning() const { return wrapper_.IsRunning(); }
    // The meters found so far.
    std::vector<ZT_FoundMeter> Found() const { return state_->Get().Found; }

    // "Применить": the chosen meter (the selected row, else the first).
    std::function<void(const ZT_FoundMeter& meter)> OnApply;

    QCheckBox* AllCheck = nullptr;      // "Искать все приборы на линии"
    QPushButton* StartButton = nullptr; // "Начать поиск" / "Прекратить"
    QPushButton* ApplyButton = nullptr; // "Применить"
    QPushButton* CloseButton = nullptr; // "Закрыть"
    QProgressBar* Progress = nullptr;
    QLabel* StateLabel = nullptr;
    QTableWidget* FoundTable = nullptr;

    // The wait behind a gateway added to each point's time-out.
    static constexpr int32_t kGatewayDelayMs = 100;

protected:
    void reject() override;

private:
    void StartClick();
    void ApplyClick();
    void ShowState();
    void Finished(const std::string& text);

    std::unique_ptr<TChanelHelperBase> line_;
    ZT_ScanSetup setup_;
    std::shared_ptr<ZT_ScanState> state_ = std::make_shared<ZT_ScanState>();
    std::string lastError_;
    // Declared last: its destructor waits for a worker that uses the
    // members above.
    TProcessWrapper wrapper_;
};
