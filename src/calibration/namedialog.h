#pragma once
// TNameDlg: the calibration workbench asks for a packet name.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class TNameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNameDlg(QWidget* parent = nullptr);

    // The packet name: set by the caller before showing, read after OK.
    QString Name;

    QLineEdit* Edit1 = nullptr;
    QPushButton* OkBitBtn = nullptr;
    QPushButton* CancelBitBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
