/*
 * Creates named push buttons that are never a dialog's automatic default, and adds an OK and a
 * cancel button wired to a dialog's accept and reject.
 */
#include "controls/buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

QPushButton* NewButton(const char* name, const char* caption, QWidget* parent, const char* hint)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    // Without auto-default a button does not become the default merely by taking focus.
    button->setAutoDefault(false);
    if (hint)
        button->setToolTip(QString::fromUtf8(hint));
    return button;
}

QPushButton* AddOkCancel(QBoxLayout* row, QDialog* dialog, const char* okCaption)
{
    QPushButton* ok = NewButton("OkButton", okCaption, dialog);
    ok->setDefault(true);
    QPushButton* cancel = NewButton("CancelButton", "Отмена", dialog);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}
