/*
 * Implements the dialog that owns the current channel and edits its settings. The combo box index
 * equals the channel kind. Choosing another kind loads a pending settings record in
 * SelectionChanged, and ShowFrame rebuilds the settings frame over whatever record ShownParams
 * picks. Every way the dialog ends goes through done. OK runs Commit, which builds a channel of
 * the new kind from the pending record and retires the old one; any other end runs Revert back to
 * the channel's kind.
 */
#include "channels/chanelsetupform.h"

#include "channels/comportchanelframe.h"
#include "channels/scanform.h"
#include "controls/buttons.h"
#include "channels/tcpchanelframe.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TChanelSetupFrame::TChanelSetupFrame(QWidget* owner, const std::string& keyPath)
    : QDialog(owner), keyPath_(keyPath)
{
    setObjectName("ChanelSetupFrame");
    setWindowTitle(QString::fromUtf8("Настройка канала связи"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromUtf8("Канал связи"), this));
    ChanelComboBox = new QComboBox(this);
    ChanelComboBox->setObjectName("ChanelComboBox");
    // The items follow TChanelKind order (serial 0, TCP 1), so a combo index is used directly as a
    // kind throughout this dialog.
    ChanelComboBox->addItem(QString::fromUtf8("COM порт (RS232 / RS485)"));
    ChanelComboBox->addItem(QString::fromUtf8("TCP / IP (прозрачный канал)"));
    top->addWidget(ChanelComboBox, 1);
    layout->addLayout(top);

    auto* panel = new QFrame(this);
    panel->setObjectName("ParamsPanel");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMinimumSize(320, 180);
    new QVBoxLayout(panel);
    panel->layout()->setContentsMargins(0, 0, 0, 0);
    ParamsPanel = panel;
    layout->addWidget(ParamsPanel, 1);

    auto* bottom = new QHBoxLayout;
    ScanButton = NewButton("ScanButton", "Поиск прибора", this,
                           "Найти прибор на линии: перебор скоростей и адресов");
    bottom->addWidget(ScanButton);
    bottom->addStretch(1);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    bottom->addWidget(OkButton);
    layout->addLayout(bottom);

    // ReadCurentChanel yields only the serial or TCP kind, so CreateChanel returns a channel here.
    const int32_t kind = keyPath_.empty() ? ckComPort : ReadCurentChanel(keyPath_);
    chanel_ = CreateChanel(kind, ChanelKeyPath(keyPath_, kind));
    // selecting_ keeps SelectionChanged from treating this programmatic change as a user's choice.
    selecting_ = true;
    ChanelComboBox->setCurrentIndex(kind);
    selecting_ = false;
    ShowFrame();

    connect(ChanelComboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { SelectionChanged(index); });
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ScanButton, &QPushButton::clicked, this, [this] { ScanClick(); });
}

TChanelSetupFrame::~TChanelSetupFrame()
{
    // The frame was built over a settings record held by chanel_ or by this dialog. Deleting it
    // here, before those members are destroyed, keeps it from outliving that record.
    delete frame_;
    frame_ = nullptr;
}

int32_t TChanelSetupFrame::CurrentKind() const
{
    return chanel_ ? chanel_->ChanelKind() : -1;
}

void TChanelSetupFrame::SetChanelOpened(bool open)
{
    ChanelComboBox->setEnabled(!open);
    ParamsPanel->setEnabled(!open);
    OkButton->setEnabled(!open);
    // The scan opens the port itself: never while the channel holds it.
    ScanButton->setEnabled(!open);
}

void TChanelSetupFrame::showEvent(QShowEvent* event)
{
    // Recomputed on each show, since the channel may have been opened or closed while the dialog
    // was hidden.
    SetChanelOpened(busy_ || (chanel_ && chanel_->IsOpen()));
    QDialog::showEvent(event);
}

void TChanelSetupFrame::SelectionChanged(int index)
{
    if (selecting_)
        return;
    // Going back to the channel's own kind drops the pending record. Choosing another kind
    // restarts the record from defaults and the registry, so edits made before an earlier switch
    // are lost. For example, serial → TCP → serial shows the channel's own serial settings again.
    if (index == CurrentKind()) {
        pendingKind_ = -1;
    } else {
        pendingKind_ = index;
        const std::string path = ChanelKeyPath(keyPath_, index);
        if (index == ckComPort) {
            pendingComPort_ = TComPortChanelParams{};
            if (!path.empty())
                pendingComPort_.Load(path);
        } else if (index == ckTcp) {
            pendingTcp_ = TTcpChanelParams{};
            if (!path.empty())
                pendingTcp_.Load(path);
        }
    }
    ShowFrame();
}

void TChanelSetupFrame::ShownParams(TComPortChanelParams*& comPort, TTcpChanelParams*& tcp)
{
    comPort = nullptr;
    tcp = nullptr;
    if (pendingKind_ == ckComPort)
        comPort = &pendingComPort_;
    else if (pendingKind_ == ckTcp)
        tcp = &pendingTcp_;
    else if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel_.get()))
        comPort = &serial->Params;
    else if (auto* net = dynamic_cast<TcpChanelHelper*>(chanel_.get()))
        tcp = &net->Params;
}

void TChanelSetupFrame::ScanClick()
{
    TComPortChanelParams* comPort = nullptr;
    TTcpChanelParams* tcp = nullptr;
    ShownParams(comPort, tcp);
    if (!comPort && !tcp)
        return;
    TScanForm form(this);
    if (comPort)
        form.SetSerialLine(*comPort);
    else
        form.SetTcpLine(*tcp);
    // The lambda captures the local pointers by reference, and exec runs the form to completion
    // while they are still in scope. A meter speed of 0 or less leaves the configured speed; a TCP
    // line takes only the address.
    form.OnApply = [&](const ZT_FoundMeter& meter) {
        if (comPort) {
            if (meter.Speed > 0)
                comPort->Speed = meter.Speed;
            comPort->NetAddr = meter.Address;
        } else {
            tcp->NetAddr = meter.Address;
        }
    };
    form.exec();
    // Rebuilt so the frame shows any speed or address the scan wrote.
    ShowFrame();
}

void TChanelSetupFrame::ShowFrame()
{
    // The old frame goes first, so the panel holds at most one.
    delete frame_;
    frame_ = nullptr;
    TComPortChanelParams* comPort = nullptr;
    TTcpChanelParams* tcp = nullptr;
    ShownParams(comPort, tcp);
    if (comPort)
        frame_ = new TComPortChanelFrame(*comPort, ParamsPanel);
    else if (tcp)
        frame_ = new TTcpChanelFrame(*tcp, ParamsPanel);
    if (frame_)
        ParamsPanel->layout()->addWidget(frame_);
}

void TChanelSetupFrame::Commit()
{
    const int32_t kind = ChanelComboBox->currentIndex();
    // A new channel is built only when the pending kind is still the one selected; with no pending
    // kind, only the stored kind is written.
    if (pendingKind_ >= 0 && pendingKind_ == kind) {
        auto chanel = CreateChanel(kind, ChanelKeyPath(keyPath_, kind));
        if (auto* serial = dynamic_cast<ComPortChanelHelper*>(chanel.get()))
            serial->Params = pendingComPort_;
        else if (auto* net = dynamic_cast<TcpChanelHelper*>(chanel.get()))
            net->Params = pendingTcp_;
        // The frame edits the pending record; it is rebound below.
        delete frame_;
        frame_ = nullptr;
        if (chanel_)
            retired_.push_back(std::move(chanel_));
        chanel_ = std::move(chanel);
        pendingKind_ = -1;
        ShowFrame();
    }
    if (!keyPath_.empty())
        WriteCurentChanel(keyPath_, kind);
}

void TChanelSetupFrame::Revert()
{
    // Nothing needs undoing when no kind is pending and the list still shows the channel's kind.
    if (pendingKind_ < 0 && ChanelComboBox->currentIndex() == CurrentKind())
        return;
    pendingKind_ = -1;
    selecting_ = true;
    // Puts the list back on the channel's kind without running SelectionChanged.
    ChanelComboBox->setCurrentIndex(CurrentKind());
    selecting_ = false;
    ShowFrame();
}

void TChanelSetupFrame::done(int result)
{
    // Reached on accept and on every reject path, so pending edits are either applied or discarded
    // before the dialog closes.
    if (result == QDialog::Accepted)
        Commit();
    else
        Revert();
    QDialog::done(result);
}
