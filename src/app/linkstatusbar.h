#pragma once
// TLinkStatusBar: the main window's status bar. It shows the current
// channel and its settings (port and speed, or address:port), the meter
// address, the connection state and the link statistics since the channel
// opened, refreshed once a second and on demand.

#include <QStatusBar>

#include <functional>
#include <string>

class QLabel;
class QTimer;
class TChanelHelperBase;

class TLinkStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TLinkStatusBar(QWidget* parent = nullptr);

    // The channel shown (null: none); the window thread owns the pointer.
    void SetChanel(TChanelHelperBase* chanel);
    void Refresh();

    // "COM ttyUSB0, 19200 бит/с", "COM ttyS0, 9600 бит/с, модем 84951234567",
    // "TCP 10.0.0.5:4001", "Канал не выбран".
    static std::string ChanelText(TChanelHelperBase* chanel);
    // "Открыт", "Закрыт" or, after the line broke under an exchange,
    // "Соединение потеряно".
    static std::string StateText(TChanelHelperBase* chanel);

signals:
    // After each refresh, so that the window follows a line that broke.
    void Refreshed();

public:
    QLabel* ChanelLabel = nullptr;
    QLabel* AddressLabel = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* StatsLabel = nullptr;

private:
    TChanelHelperBase* chanel_ = nullptr;
    QTimer* timer_ = nullptr;
};
