// The protocol of a session against the simulated meter: the meter's
// fields come from its identification, and the coefficients the session
// moved to the calibration page and wrote appear before and after.

#include "calibration/straitkoefframe.h"
#include "calibration/straitreportdlg.h"
#include "calibration/straitworkframe.h"
#include "pages/calibrationframe.h"
#include "tests/support/filechooser.h"
#include "tests/support/questions.h"
#include "tests/support/tempdir.h"
#include "tests/support/workspacefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace StraitNamespace;

namespace {

// Reads pdftotext's layout output from a pipe. A nonzero exit status discards whatever was read,
// so a failed read yields empty text.
std::string PdfText(const std::string& path)
{
    std::string text;
    if (std::FILE* pipe = ::popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        if (::pclose(pipe) != 0)
            text.clear();
    }
    return text;
}

} // namespace

TEST(StraitProtocolE2E, SessionProtocolNamesTheMeterAndItsCoefficientsBeforeAndAfter)
{
    TWorkspaceFixture f;
    TempDir dir;
    // Every question is answered with 0. The chooser returns the protocol path for saves and the
    // example rig file for opens.
    TQuestionScope questions([](const TQuestion&) { return 0; });
    const QString protocol = QString::fromStdString(dir.File("session.pdf"));
    TFileChooserScope files([&](const TFileRequest& request) {
        return request.Save ? QStringList{protocol}
                            : QStringList{QString::fromUtf8(ZT_SOURCE_DIR "/docs/examples/rig-run.pktdat")};
    });
    auto* work = f.workspace->PageOf<TStraitWork>(pgStraitWork);
    auto* calibration = f.workspace->PageOf<TCalibrationSetup>(pgCalibration);
    ASSERT_NE(work, nullptr);
    work->PacketTypeBox()->setCurrentIndex(0);

    // The rig's runs, their sections and one segment.
    work->findChild<QPushButton*>("LoadPacket")->click();
    // The proposed sections are accepted without a dialog, and the approximation must give exactly
    // one segment.
    work->SelectSections = [](StraitPointList&) { return true; };
    work->BoundariesButton()->click();
    work->ApproximationButton()->click();
    const LineList lines = work->CurrentPacket(true)->Packet().GetLines();
    ASSERT_EQ(lines.size(), 1u);

    // The meter's table as read, the segment moved into the page and
    // written.
    f.workspace->SelectPage(pgCalibration);
    // GetSetup reads the meter into the page, and WaitIdle waits for that exchange to end. aBefore
    // is the float the simulator held at 40177 before anything was written.
    calibration->findChild<QPushButton*>("GetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    const float aBefore = f.sim->Device().HoldingFloat(40177);
    // This handles the coefficients window that CoefficientsButton opens: SetDirect copies the
    // segment into the page's direct grid, then OK closes the window. SetSetup then writes the
    // page to the meter.
    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<TStraitKoeficient*>(QApplication::activeModalWidget());
        // A fatal assertion inside the lambda returns from the lambda only.
        ASSERT_NE(window, nullptr);
        window->findChild<QPushButton*>("SetDirect")->click();
        window->findChild<QPushButton*>("OkButton")->click();
    });
    work->CoefficientsButton()->click();
    calibration->findChild<QPushButton*>("SetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    const float aAfter = f.sim->Device().HoldingFloat(40177);
    // After writing, the simulator's float at 40177 equals the segment's A.
    ASSERT_NEAR(aAfter, lines[0].A, 1e-8);

    // The dialog offers the identified meter.
    work->PacketTypeBox()->setCurrentIndex(1);
    QString model, serial;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TReportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        model = dialog->findChild<QLineEdit*>("Model")->text();
        serial = dialog->findChild<QLineEdit*>("SerialNumber")->text();
        dialog->findChild<QComboBox*>("AccuracyClass")->setCurrentText("1");
        dialog->findChild<QLineEdit*>("Qmax")->setText("60");
        dialog->findChild<QPushButton*>("FillLimits")->click();
        dialog->findChild<QPushButton*>("OkButton")->click();
    });
    work->findChild<QPushButton*>("Protocol")->click();
    ZT_IdentityStruct identity = f.workspace->Device().Identity();
    EXPECT_FALSE(identity.ModelName.empty());
    EXPECT_EQ(model.toStdString(), identity.ModelName);
    // The expected serial is the simulator's 32-bit value printed as eight zero-padded digits, so
    // 12345 becomes "00012345".
    const std::string expectedSerial = Format("%08u", unsigned(f.sim->Device().HoldingU32(40027)));
    EXPECT_EQ(serial.toStdString(), expectedSerial);

    // Both A values, before and after writing, must appear in the PDF in %.8g form.
    const std::string text = PdfText(protocol.toStdString());
    ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) reads no document";
    EXPECT_NE(text.find(identity.ModelName), std::string::npos);
    EXPECT_NE(text.find(expectedSerial), std::string::npos);
    EXPECT_NE(text.find("Коэффициенты прибора до и после записи"), std::string::npos);
    EXPECT_NE(text.find(Format("%.8g", double(aBefore))), std::string::npos) << text;
    EXPECT_NE(text.find(Format("%.8g", double(aAfter))), std::string::npos) << text;
}
