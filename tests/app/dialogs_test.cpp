// The packet name dialog and the About box.

#include "app/aboutbox.h"
#include "calibration/namedialog.h"
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One TNameDlg object runs exec() twice, so the second run must show the name stored by the first
// OK, and Cancel must leave that stored name unchanged.
TEST(NameDlg, ShownTwice_KeepsNameOfFirstOkAndCancelStoresNothing)
{
    TestApp();
    TNameDlg dialog;
    dialog.Name = "Пакет 1";
    // A zero-delay timer fires only once exec() has started its event loop, so the lambda works on
    // the shown modal dialog, and its button click is what ends exec().
    QTimer::singleShot(0, &dialog, [&dialog] {
        EXPECT_EQ(dialog.Edit1->text(), QString::fromUtf8("Пакет 1"));
        dialog.Edit1->setText("DN50");
        dialog.OkBitBtn->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name, QString("DN50"));

    QString shown;
    // The text is captured by reference so that, after exec() returns, the test can check the edit
    // was filled from Name ("DN50") before it was overwritten.
    QTimer::singleShot(0, &dialog, [&dialog, &shown] {
        shown = dialog.Edit1->text();
        dialog.Edit1->setText("other");
        dialog.CancelBitBtn->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(shown, QString("DN50"));
    EXPECT_EQ(dialog.Name, QString("DN50"));
}

TEST(AboutBox, ShowsVersionAndBuildDateTime)
{
    TestApp();
    // BuildDateTime takes strings shaped like __DATE__ and __TIME__, where a one-digit day is
    // padded with a space, and gives day/month/year: "Mar  5 2024" becomes "05/03/2024".
    EXPECT_EQ(TAboutBox::BuildDateTime("Mar  5 2024", "09:05:07"), QString("05/03/2024 09:05:07"));
    EXPECT_EQ(TAboutBox::BuildDateTime("Dec 31 2025", "23:59:59"), QString("31/12/2025 23:59:59"));
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("О программе"));
    EXPECT_EQ(box.Version->text(), QString(ZT_VERSION));
    EXPECT_FALSE(box.FileDescription->text().isEmpty());
    // The label's real value depends on the build, so only its shape dd/mm/yyyy hh:mm:ss is
    // checked, and the actual text is printed on failure.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(box.DataTime->text())
                    .hasMatch())
        << box.DataTime->text().toStdString();
}

} // namespace
