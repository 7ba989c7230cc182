/*
 * Keeps four labels in the status bar filled from the current channel, on a one-second timer, on
 * SetChanel and on demand. Each Refresh recomputes every label from the channel pointer alone and
 * then emits Refreshed. The channel's kind is found by dynamic_cast against the serial and TCP
 * helpers, and a channel of any other kind is shown as none chosen.
 */
#include "app/linkstatusbar.h"

#include "channels/comportchanel.h"
#include "channels/linkstats.h"
#include "channels/tcpchanel.h"
#include "util/sysutil.h"

#include <QLabel>
#include <QTimer>

namespace {

QLabel* NewPanel(QStatusBar* bar, const char* name, int stretch)
{
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    bar->addWidget(label, stretch);
    return label;
}

} // namespace

TLinkStatusBar::TLinkStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("LinkStatusBar");
    setSizeGripEnabled(false);
    ChanelLabel = NewPanel(this, "ChanelStatus", 0);
    AddressLabel = NewPanel(this, "AddressStatus", 0);
    StateLabel = NewPanel(this, "StateStatus", 0);
    // Only the statistics panel stretches, taking the bar's spare width.
    StatsLabel = NewPanel(this, "StatsStatus", 1);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    timer_->start();
    // A first fill at once, so that the labels are not blank until the timer's first tick.
    Refresh();
}

void TLinkStatusBar::SetChanel(TChanelHelperBase* chanel)
{
    chanel_ = chanel;
    Refresh();
}

std::string TLinkStatusBar::ChanelText(TChanelHelperBase* chanel)
{
    if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel)) {
        std::string text = Format("COM %s, %d бит/с", serial->Params.ComPortName.c_str(), int(serial->Params.Speed));
        if (serial->Params.ModemConnection)
            text += ", модем " + serial->Params.PhoneNumber;
        return text;
    }
    if (auto* tcp = dynamic_cast<TcpChanelHelper*>(chanel))
        return "TCP " + tcp->ChanelName();
    return "Канал не выбран";
}

std::string TLinkStatusBar::StateText(TChanelHelperBase* chanel)
{
    if (!chanel)
        return "";
    if (chanel->IsOpen())
        return "Открыт";
    // LinkLost is only consulted for a closed channel; an open one always reads as open.
    return chanel->LinkLost ? "Соединение потеряно" : "Закрыт";
}

void TLinkStatusBar::Refresh()
{
    ChanelLabel->setText(QString::fromStdString(ChanelText(chanel_)));
    // Stays 0 for a channel of neither kind; the address text is left empty only when there is no
    // channel at all.
    int32_t address = 0;
    if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel_))
        address = serial->Params.NetAddr;
    else if (auto* tcp = dynamic_cast<TcpChanelHelper*>(chanel_))
        address = tcp->Params.NetAddr;
    AddressLabel->setText(chanel_ ? QString::fromStdString(Format("Адрес %d", int(address))) : QString());
    StateLabel->setText(QString::fromStdString(StateText(chanel_)));
    StatsLabel->setText(chanel_ ? QString::fromStdString(LinkStatisticsText(chanel_->Stats.Get())) : QString());
    emit Refreshed();
}
