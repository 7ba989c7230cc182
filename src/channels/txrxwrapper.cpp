/*
 * Colours two indicator lamps from codes that channels post to a notification window. HandleCode
 * turns a code into a colour and, for transmit and receive, starts a countdown; the timer's Tick
 * turns a lamp bright green when its countdown runs out. State codes zero the countdowns so that a
 * late tick cannot repaint over them.
 */
#include "channels/txrxwrapper.h"

#include "channels/chanelhelper.h"

#include <QApplication>
#include <QFrame>
#include <QPalette>

TTxRxWrapper::TTxRxWrapper()
{
    // Only WM_INDICATOR messages are acted on; the indicator code comes in the first parameter.
    window_ = TNotifyWindow::Create([this](uint32_t message, intptr_t code, intptr_t) {
        if (message == WM_INDICATOR)
            HandleCode(code);
    });
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
}

TTxRxWrapper::~TTxRxWrapper()
{
    timer_.stop();
    window_.Destroy();
}

void TTxRxWrapper::SetIndicators(QWidget* transmit, QWidget* receive)
{
    tx_ = transmit;
    rx_ = receive;
}

QColor TTxRxWrapper::ButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

void TTxRxWrapper::PaintPanel(QWidget* widget, const QColor& color)
{
    // Only QFrame widgets are painted; a lamp deleted since SetIndicators reads as null through
    // QPointer and is skipped as well. Auto-fill makes the Window colour fill the frame's
    // background.
    if (!qobject_cast<QFrame*>(widget))
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void TTxRxWrapper::HandleCode(intptr_t code)
{
    switch (code) {
    // A state colour (failed, opened, closed) ends the countdowns, so that
    // the tick of an earlier frame does not paint over it.
    case kIndicatorFailed:
        PaintPanel(rx_, Black());
        rxCount_ = 0;
        break;
    case kIndicatorTransmit:
        PaintPanel(tx_, Yellow());
        txCount_ = kCountdown;
        break;
    case kIndicatorReceive:
        PaintPanel(rx_, Yellow());
        rxCount_ = kCountdown;
        break;
    case kIndicatorLost:
        PaintPanel(tx_, Black());
        PaintPanel(rx_, Black());
        txCount_ = rxCount_ = 0;
        break;
    case kIndicatorOpened:
        PaintPanel(tx_, BrightGreen());
        PaintPanel(rx_, BrightGreen());
        txCount_ = rxCount_ = 0;
        break;
    case kIndicatorClosed:
        PaintPanel(tx_, ButtonFace());
        PaintPanel(rx_, ButtonFace());
        txCount_ = rxCount_ = 0;
        break;
    default:
        break;
    }
}

// With kCountdown 5 and kTickMs 5, a lamp turned yellow by a frame goes green about 25 ms later,
// unless a state code zeroed its count first.
void TTxRxWrapper::Tick()
{
    if (txCount_ > 0 && --txCount_ == 0)
        PaintPanel(tx_, BrightGreen());
    if (rxCount_ > 0 && --rxCount_ == 0)
        PaintPanel(rx_, BrightGreen());
}
