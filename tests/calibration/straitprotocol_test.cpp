// "Протокол…" on the workbench: the dialog of the protocol's fields (its
// remembered rig, operator and class table), the PDF file it writes (read
// back with pdftotext), and the same text from `zt-cli packet --report` for
// the same packet.

#include "calibration/straitreport.h"
#include "calibration/straitreportdlg.h"
#include "calibration/straitworkframe.h"
#include "tests/support/clirunner.h"
#include "tests/support/filechooser.h"
#include "tests/support/pagefixture.h"
#include "tests/support/questions.h"
#include "tests/support/tempdir.h"
#include "util/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace StraitNamespace;

namespace {

const std::string kRigFile = ZT_SOURCE_DIR "/docs/examples/rig-run.pktdat";

// The text of a PDF file as pdftotext lays it out; empty when it is not a
// PDF document.
std::string PdfText(const std::string& path)
{
    std::string text;
    if (std::FILE* pipe = ::popen(("pdftotext -layout '" + path + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        // A nonzero exit from pdftotext discards any partial output.
        if (::pclose(pipe) != 0)
            text.clear();
    }
    return text;
}

// Runs `fill` on the protocol dialog once it is shown, as a person fills it.
void OnDialog(std::function<void(TReportDlg&)> fill)
{
    // The zero-delay timer runs only inside the modal loop started by the next Protocol click, so
    // OnDialog must be called before that click.
    QTimer::singleShot(0, [fill] {
        auto* dialog = qobject_cast<TReportDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fill(*dialog);
    });
}

void Type(TReportDlg& dialog, const char* name, const char* text)
{
    auto* edit = dialog.findChild<QLineEdit*>(name);
    // The edit's object name is printed when the field is missing, and the assertion ends only
    // this helper.
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(QString::fromUtf8(text));
}

QString Field(TReportDlg& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(name)->text();
}

struct StraitProtocolTest : testing::Test {
    StraitProtocolTest()
    {
        TRegistry registry;
        // Deleting the stored report settings keeps a rig, operator or limits table remembered
        // from earlier runs out of the dialog.
        registry.DeleteKey(kReportKey);
        work().InitWorkbench();
    }
    TStraitWork& work() { return f.page; }

    // The example rig file loaded, sections accepted as distributed and
    // the approximation built, then the packet switched to verification.
    void LoadRigRun()
    {
        work().PacketTypeBox()->setCurrentIndex(0);
        // The chooser returns openFiles for open requests, so it must be set before LoadPacket is
        // clicked.
        openFiles = {QString::fromStdString(kRigFile)};
        f.Find<QPushButton>("LoadPacket")->click();
        work().SelectSections = [](StraitPointList&) { return true; };
        work().BoundariesButton()->click();
        work().ApproximationButton()->click();
        ASSERT_EQ(work().CurrentPacket(true)->Packet().GetLines().size(), 1u);
        work().PacketTypeBox()->setCurrentIndex(1);
    }

    TPageFixture<TStraitWork> f;
    TempDir dir;
    TQuestionScope questions{[](const TQuestion&) { return 0; }};
    QStringList openFiles;
    QString saveFile;
    TFileRequest lastRequest;
    // The chooser reads saveFile and openFiles when a request arrives, so tests set them just
    // before clicking. lastRequest keeps the latest request for checks.
    TFileChooserScope files{[this](const TFileRequest& request) {
        lastRequest = request;
        return request.Save ? QStringList{saveFile} : openFiles;
    }};
};

} // namespace

// The dialog is filled completely, and FillLimits builds the class-1 table for Qmax 60. The save
// request must propose a PDF name, and the last log line must name the saved file.
TEST_F(StraitProtocolTest, WritesTheProtocolOfTheCurrentPacketAndRemembersTheRig)
{
    LoadRigRun();
    saveFile = QString::fromStdString(dir.File("protocol.pdf"));
    OnDialog([](TReportDlg& d) {
        Type(d, "SerialNumber", "00012345");
        Type(d, "Model", "ZT-A");
        Type(d, "DateTime", "13.12.2026 10:30");
        Type(d, "RigName", "УПР-50");
        Type(d, "RigSerial", "1021");
        Type(d, "RigCalibrationDue", "01.06.2027");
        Type(d, "Operator", "Иванов И. И.");
        d.findChild<QComboBox*>("AccuracyClass")->setCurrentText("1");
        Type(d, "Qmax", "60");
        d.findChild<QPushButton*>("FillLimits")->click();
        d.findChild<QPushButton*>("OkButton")->click();
    });
    work().findChild<QPushButton*>("Protocol")->click();

    EXPECT_TRUE(lastRequest.Save);
    EXPECT_EQ(lastRequest.DefaultSuffix, "pdf");
    EXPECT_TRUE(lastRequest.Proposed.startsWith(QString::fromUtf8("Поверка_0_")))
        << lastRequest.Proposed.toStdString();
    EXPECT_TRUE(lastRequest.Proposed.endsWith(".pdf"));
    ASSERT_EQ(f.host.log.back(), "Протокол " + dir.File("protocol.pdf") + " сохранен");

    // The document holds the serial number, each point's error as the
    // protocol computes it, and the verdict.
    const std::string text = PdfText(dir.File("protocol.pdf"));
    ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) reads no document";
    EXPECT_NE(text.find("Протокол поверки"), std::string::npos);
    EXPECT_NE(text.find("00012345"), std::string::npos);
    // The report is rebuilt from the same packet with the class-1 limits alone, to get the
    // expected errors. Each of its 14 point rows must show its column-6 text in the PDF.
    ReportSetupStruct setup;
    setup.Limits = ClassLimits("1", 60);
    const StraitReport report = BuildReport(setup, {&work().CurrentPacket(true)->Packet()});
    const ReportTable points = ReportPointTable(report);
    ASSERT_EQ(points.Rows.size(), 14u);
    for (const auto& row : points.Rows)
        EXPECT_NE(text.find(row[6]), std::string::npos) << row[6];
    // With these limits the packet fails, and the document runs to two pages.
    EXPECT_EQ(report.Verdict, ReportVerdict::Fail);
    EXPECT_NE(text.find(ReportVerdictText(report)), std::string::npos);
    EXPECT_NE(text.find("Страница 1 из 2"), std::string::npos);

    // The next protocol offers the rig, the operator and the class table
    // again; Отмена writes nothing.
    saveFile = QString::fromStdString(dir.File("second.pdf"));
    QString rig, op, firstLimit;
    OnDialog([&](TReportDlg& d) {
        rig = Field(d, "RigName");
        op = Field(d, "Operator");
        firstLimit = d.findChild<QTableWidget*>("Limits")->item(0, 2)->text();
        d.findChild<QPushButton*>("CancelButton")->click();
    });
    work().findChild<QPushButton*>("Protocol")->click();
    EXPECT_EQ(rig, QString::fromUtf8("УПР-50"));
    EXPECT_EQ(op, QString::fromUtf8("Иванов И. И."));
    EXPECT_EQ(firstLimit, "5");
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.pdf")));
}

// The limits table is cleared and given one row from 0.4 to 60 with the limit "1,5", the comma
// form of the command line's "0.4-60:1.5". The two PDFs' texts must match exactly and pass.
TEST_F(StraitProtocolTest, CommandLineWritesTheSameTextForTheSamePacket)
{
    LoadRigRun();
    saveFile = QString::fromStdString(dir.File("window.pdf"));
    OnDialog([](TReportDlg& d) {
        Type(d, "Model", "ZT-A");
        Type(d, "SerialNumber", "00012345");
        Type(d, "Du", "50");
        Type(d, "DateTime", "13.12.2026 10:30");
        Type(d, "RigName", "УПР-50");
        Type(d, "Operator", "Иванов И. И.");
        Type(d, "Temperature", "21");
        d.findChild<QComboBox*>("AccuracyClass")->setCurrentText("1");
        auto* limits = d.findChild<QTableWidget*>("Limits");
        limits->clearContents();
        const char* row[] = {"0.4", "60", "1,5"};
        for (int c = 0; c < 3; ++c)
            limits->setItem(0, c, new QTableWidgetItem(QString::fromUtf8(row[c])));
        d.findChild<QPushButton*>("OkButton")->click();
    });
    work().findChild<QPushButton*>("Protocol")->click();

    // Each option mirrors one dialog field. --approximate builds the segment the way the
    // Approximation button did, and --mode verification matches the switched packet type.
    const CliResult r = RunCli({"packet",
                                kRigFile,
                                "--approximate",
                                "--report",
                                dir.File("cli.pdf"),
                                "--mode",
                                "verification",
                                "--model",
                                "ZT-A",
                                "--serial-number",
                                "00012345",
                                "--dn",
                                "50",
                                "--date",
                                "13.12.2026 10:30",
                                "--rig",
                                "УПР-50",
                                "--operator",
                                "Иванов И. И.",
                                "--temperature",
                                "21",
                                "--class",
                                "1",
                                "--limits",
                                "0.4-60:1.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string window = PdfText(dir.File("window.pdf")), cli = PdfText(dir.File("cli.pdf"));
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(window, cli);
    EXPECT_NE(window.find("Заключение: годен"), std::string::npos);
}

// A limits row with a lower bound and a limit but no upper bound is refused. The question names
// row 1 for table row 0, the dialog stays open after OK, and no file is written.
TEST_F(StraitProtocolTest, ALimitsRowThatIsNotARangeKeepsTheDialogOpen)
{
    LoadRigRun();
    saveFile = QString::fromStdString(dir.File("never.pdf"));
    bool stillOpen = false;
    OnDialog([&](TReportDlg& d) {
        auto* limits = d.findChild<QTableWidget*>("Limits");
        limits->setItem(0, 0, new QTableWidgetItem("5"));
        limits->setItem(0, 2, new QTableWidgetItem("1"));
        d.findChild<QPushButton*>("OkButton")->click();
        // The visibility is read right after OK, before Cancel closes the dialog.
        stillOpen = d.isVisible();
        d.findChild<QPushButton*>("CancelButton")->click();
    });
    work().findChild<QPushButton*>("Protocol")->click();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(questions.Asked.size(), 1u);
    EXPECT_EQ(questions.Asked[0].Text, QString::fromUtf8("Неверная строка таблицы допусков: 1"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("never.pdf")));
}

TEST_F(StraitProtocolTest, AllPacketsPutsThePointsOfEveryPacketWithPoints)
{
    LoadRigRun();
    QAction* addPacket = work().findChild<QAction*>("AddPacket");
    addPacket->trigger(); // empty: left out
    // This second new packet becomes current and gets one point with flow 123.5.
    addPacket->trigger();
    StraitPacket& second = work().CurrentPacket(true)->Packet();
    StraitPoint p;
    p.Get = 123.5;
    p.Tet = 60;
    second.SetPoints({p});
    // Going back to the first tab makes the rig packet current, so only AllPackets can bring in
    // the added packet.
    work().PageControl()->setCurrentIndex(0);
    saveFile = QString::fromStdString(dir.File("all.pdf"));
    OnDialog([](TReportDlg& d) {
        d.findChild<QCheckBox*>("AllPackets")->setChecked(true);
        d.findChild<QPushButton*>("OkButton")->click();
    });
    work().findChild<QPushButton*>("Protocol")->click();
    const std::string text = PdfText(dir.File("all.pdf"));
    EXPECT_NE(text.find("rig-run.pktdat, Пакет 2"), std::string::npos) << text;
    EXPECT_NE(text.find("123.50"), std::string::npos);
    // The rig file's 14 points come first, so the added point is the fifteenth row.
    EXPECT_NE(text.find(" 15 "), std::string::npos); // the fifteenth row
}
