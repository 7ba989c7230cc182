/*
 * Asks for a packet name: the caller sets `Name`, showing the dialog puts it in the edit box with
 * all text selected, and OK copies the edited text back to `Name` before accepting.
 */
#include "calibration/namedialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TNameDlg::TNameDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("NameDlg");
    setWindowTitle(QString::fromUtf8("Имя пакета"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMinimumWidth(260);
    layout->addWidget(Edit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkBitBtn = new QPushButton("OK", this);
    OkBitBtn->setObjectName("OkBitBtn");
    OkBitBtn->setDefault(true);
    CancelBitBtn = new QPushButton(QString::fromUtf8("Отмена"), this);
    CancelBitBtn->setObjectName("CancelBitBtn");
    buttons->addWidget(OkBitBtn);
    buttons->addWidget(CancelBitBtn);
    layout->addLayout(buttons);
    // `Name` changes only on OK, so after Cancel the caller's value is left as it was set.
    connect(OkBitBtn, &QPushButton::clicked, this, [this] {
        Name = Edit1->text();
        accept();
    });
    connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Loads `Name` on every show rather than once in the constructor, so a value set after
// construction still appears; selecting it lets typing replace it whole.
void TNameDlg::showEvent(QShowEvent* event)
{
    Edit1->setText(Name);
    Edit1->selectAll();
    QDialog::showEvent(event);
}
