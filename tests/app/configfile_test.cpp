// The configuration file through the pages: the workspace's load and save
// of the four sections against the simulated meter's workspace, and the
// main window's file commands with their log lines and current file name.

#include "app/mainframe.h"
#include "app/zt_framemain.h"
#include "calibration/straitworkframe.h"
#include "pages/calibrationframe.h"
#include "pages/configuration.h"
#include "pages/identificationframe.h"
#include "tests/support/filechooser.h"
#include "tests/support/tempdir.h"
#include "tests/support/clirunner.h"
#include "tests/support/workspacefixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QAction>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "controls/goodtable.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZT_namespace;
using namespace ZT_Pages;

namespace {

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Fixture("") is a root with no sections. The tests load it to get defaults and compare a file
// with it afterwards to show that a load left it untouched.
std::string Fixture(const std::string& body)
{
    return kDecl + std::string("<ZT_Configuration>") + body + "</ZT_Configuration>\n";
}

// Each test gets a workspace over a simulated meter and a temporary folder. The helpers reach page
// widgets by their object names.
class ConfigFileTest : public ::testing::Test {
protected:
    template <class T> T* Find(int32_t page, const char* name)
    {
        T* widget = f.workspace->Page(page)->findChild<T*>(name);
        // A missing widget is recorded as a failure under its name before the caller uses the
        // pointer.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(int32_t page, const char* name) { return Find<QLineEdit>(page, name)->text(); }
    void SetText(int32_t page, const char* name, const char* text)
    {
        Find<QLineEdit>(page, name)->setText(QString::fromUtf8(text));
    }
    // The calibration page holds two coefficient tables, and reverse picks which one. The tests
    // use columns 1 to 3 of each.
    TGoodTable* Koef(bool reverse)
    {
        return f.workspace->PageOf<TCalibrationSetup>(pgCalibration)->KoefTable(reverse);
    }

    // Only the pages and the device model are filled from the tree. The file itself is not
    // written.
    void Load(const std::string& name)
    {
        TRootConfiguration root(dir.File(name), kConfigurationRoot);
        f.workspace->LoadConfiguration(root);
    }
    void Save(const std::string& name)
    {
        TRootConfiguration root(dir.File(name), kConfigurationRoot);
        // SaveConfiguration only fills the tree; without root.Save() the file on disk would stay
        // as it was.
        f.workspace->SaveConfiguration(root);
        root.Save();
    }
    // Both counters are read before and after an action; an unchanged sum shows that nothing was
    // written to the meter.
    size_t Writes() { return f.Sent(6) + f.Sent(16); }

    TWorkspaceFixture f;
    TempDir dir;
};

// A root with no sections gives the pages their defaults and puts them into the device model too,
// with no write sent and the file untouched.
TEST_F(ConfigFileTest, Load_EmptyRoot_ShowsTheDefaultsAndSendsNothing)
{
    const size_t writes = Writes();
    dir.Write("empty.xml", Fixture(""));
    Load("empty.xml");
    EXPECT_EQ(Find<QSpinBox>(pgWorkSetup, "IntervalArchivePeriod")->value(), 60);
    EXPECT_EQ(Text(pgWorkSetup, "NoiseRelThreshold"), "10");
    EXPECT_EQ(Text(pgWorkSetup, "NoiseAbsThreshold"), "10");
    EXPECT_EQ(Text(pgWorkSetup, "WaterResistanceThreshold"), "1000");
    EXPECT_EQ(Text(pgWorkSetup, "DropVoltageThreshold"), "2000");
    EXPECT_EQ(Find<QComboBox>(pgWorkSetup, "TypePressureSensor")->currentIndex(), 7);
    for (bool reverse : {false, true})
        for (int row = 0; row < 5; ++row) {
            // For a default load, columns 2 and 3 of every row in both tables read "0".
            EXPECT_EQ(Koef(reverse)->Cells(row, 2), "0") << row;
            EXPECT_EQ(Koef(reverse)->Cells(row, 3), "0") << row;
        }
    {
        // The lock is scoped so that it is released before f.WaitIdle runs.
        TDeviceHelperLocker lock(f.workspace->Device());
        EXPECT_EQ(f.workspace->Device().Get(ZT_Fields::DropVoltageThreshold), 2000);
    }
    // Queued work is allowed to finish first, so a late write would still show up in the count.
    f.WaitIdle();
    EXPECT_EQ(Writes(), writes);
    EXPECT_EQ(dir.Read("empty.xml"), Fixture(""));
}

// Du is chosen by its text. Type and class are taken as list indices: 7 selects nothing, while 2
// selects the third class.
TEST_F(ConfigFileTest, Load_IdentificationSelectsOnlyIndicesOfItsLists)
{
    dir.Write("id.xml",
              Fixture("<Identification SerialNumber='00000042' Du='80' Type='7' \xD0\xA1lass='2'/>"));
    Load("id.xml");
    EXPECT_EQ(Text(pgIdentification, "SerialNumber"), "00000042");
    EXPECT_EQ(Find<QComboBox>(pgIdentification, "DuCombo")->currentText(), "80");
    EXPECT_EQ(Find<QComboBox>(pgIdentification, "TypeDevice")->currentIndex(), -1);
    EXPECT_EQ(Find<QComboBox>(pgIdentification, "ClassDevice")->currentIndex(), 2);
    // A load also puts Du and the serial number into the main window's title.
    EXPECT_NE(f.title.find("80"), std::string::npos) << f.title;
    EXPECT_NE(f.title.find("00000042"), std::string::npos) << f.title;
}

TEST_F(ConfigFileTest, SaveThenLoad_GivesThePagesBackAndStopsTheTableAtAZeroRow)
{
    dir.Write("base.xml", Fixture(""));
    Load("base.xml"); // valid work settings to collect
    // Row 2 has zeros in both columns 2 and 3. The save stops the direct table there, so only rows
    // 0 and 1 reach the file. Rows 3 and 4 are dropped, including row 4 with its empty first
    // column.
    const char* rows[5][3] = {
        {"100", "1.5", "0.5"}, {"200", "2", "1"}, {"300", "0", "0"}, {"400", "4", "4"}, {"", "5", "5"}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            Koef(false)->SetCells(r, c + 1, rows[r][c]);
    SetText(pgCalibration, "Qmin", "0.5");
    SetText(pgCalibration, "Qmax", "120");
    SetText(pgWorkSetup, "Q_low", "1.75");
    SetText(pgWorkSetup, "Q_hi", "99.5");
    Find<QComboBox>(pgIdentification, "ClassDevice")->setCurrentIndex(3);
    Save("saved.xml");

    {
        TRootConfiguration root(dir.File("saved.xml"), kConfigurationRoot);
        const TConfiguration lines =
            root.ChildNodeByName(kCalibrationSection).ChildNodeByName("KoefDirect").ChildNodeByName("Lines");
        // Two lines means rows 0 and 1, the rows before the zero row.
        EXPECT_EQ(lines.ChildCount(), 2);
        // The sections are saved in this fixed order, whatever order the pages use.
        const char* order[] = {kIdentificationSection, kCalibrationSection, kOutputSetupSection,
                               kWorkSetupSection};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(root.ChildNodes(i).NodeName(), order[i]);
    }

    // Other values on the pages, then the file again.
    Koef(false)->SetCells(0, 2, "9");
    // Each change here must be overwritten by the load that follows.
    SetText(pgCalibration, "Qmin", "7");
    SetText(pgWorkSetup, "Q_low", "3");
    Find<QComboBox>(pgIdentification, "ClassDevice")->setCurrentIndex(0);
    Load("saved.xml");
    // Row 0 gets its saved "1.5" back, replacing the "9" typed in after the save.
    EXPECT_EQ(Koef(false)->Cells(0, 2), "1.5");
    EXPECT_EQ(Koef(false)->Cells(1, 1), "200");
    EXPECT_EQ(Koef(false)->Cells(3, 2), "0"); // beyond the zero row nothing was kept
    EXPECT_EQ(Text(pgCalibration, "Qmin"), "0.5");
    EXPECT_EQ(Text(pgWorkSetup, "Q_low"), "1.75");
    EXPECT_EQ(Find<QComboBox>(pgIdentification, "ClassDevice")->currentIndex(), 3);
    TDeviceHelperLocker lock(f.workspace->Device());
    // The load also reaches the device model. 1.75 is exact as a float, so the comparison is
    // exact.
    EXPECT_EQ(f.workspace->Device().Get(ZT_Fields::Q_low), 1.75f);
}

// A zero noise threshold makes the work settings page refuse its values. The save logs that
// message and leaves the file's WorkSetup section as it was, but still writes the other sections.
TEST_F(ConfigFileTest, Save_WorkSetupRefusal_KeepsItsSectionAndSavesTheOthers)
{
    dir.Write("base.xml", Fixture(""));
    Load("base.xml");
    const std::string work = "<WorkSetup IntervalArchivePeriod=\"33\"><Extra /></WorkSetup>";
    dir.Write("keep.xml", Fixture(work));
    SetText(pgWorkSetup, "NoiseRelThreshold", "0");
    SetText(pgIdentification, "SerialNumber", "00000777");
    Save("keep.xml");
    EXPECT_TRUE(f.Logged("Не корректное значение пороговых значений"));
    TRootConfiguration root(dir.File("keep.xml"), kConfigurationRoot);
    const TConfiguration ws = root.ChildNodeByName(kWorkSetupSection);
    EXPECT_EQ(ws.ReadInteger("IntervalArchivePeriod", 0), 33);
    // The section still has its one Extra child and its old period of 33, so it was not rewritten.
    EXPECT_EQ(ws.ChildCount(), 1);
    EXPECT_EQ(root.ChildNodeByName(kIdentificationSection).ReadString("SerialNumber", ""), "00000777");
    // Calibration was written fresh, with its two children.
    EXPECT_EQ(root.ChildNodeByName(kCalibrationSection).ChildCount(), 2);
}

// A value that will not parse throws while the sections are read in order. Identification, which
// comes before it, is already on its page. The calibration page keeps its earlier "2".
TEST_F(ConfigFileTest, Load_BadAttributeStopsThereAndKeepsTheSectionsBefore)
{
    dir.Write("bad.xml", Fixture("<Identification SerialNumber='00000001'/><Calibration Qmin='fast'/>"));
    SetText(pgCalibration, "Qmin", "2");
    EXPECT_THROW(Load("bad.xml"), Exception);
    EXPECT_EQ(Text(pgIdentification, "SerialNumber"), "00000001");
    EXPECT_EQ(Text(pgCalibration, "Qmin"), "2");
}

// The program and the command line on the same meter: a file saved by one
// is what the other reads.
class ConfigFileCliTest : public ConfigFileTest {
protected:
    // The meter gets known values, which a full read puts on the pages. Then the program's
    // connection is closed so that the command line can connect.
    void SetUp() override
    {
        auto& meter = f.sim->Device();
        meter.SetHoldingFloat(40339, 1.75f); // Q_low
        meter.SetHoldingFloat(40233, 0.3f);  // Qmin: a float without a short decimal form
        meter.SetHoldingFloat(40235, 120.0f);
        f.workspace->ReadAllParams();
        // The wait is bounded at 20000. If the read does not finish, the ASSERT ends the test
        // before it checks pages that were never filled.
        ASSERT_TRUE(f.WaitIdle(20000));
        ASSERT_EQ(Text(pgWorkSetup, "Q_low"), "1.75");
        // The page shows the short "0.3" even though the register holds the nearest float.
        ASSERT_EQ(Text(pgCalibration, "Qmin"), "0.3");
        // The meter serves one connection at a time.
        f.chanel->Close(nullptr);
    }
    CliResult Cli(std::vector<std::string> args)
    {
        // Every command is aimed at the simulator's port through --tcp.
        args.insert(args.begin(), {"--tcp", "127.0.0.1:" + std::to_string(f.sim->Port())});
        return RunCli(args);
    }
};

TEST_F(ConfigFileCliTest, ProgramSave_HasNoDifferenceInCliDiff)
{
    Save("program.xml");
    const CliResult diff = Cli({"config", "diff", dir.File("program.xml")});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    // A file saved by the program matches the meter, so diff prints nothing and returns 0.
    EXPECT_EQ(diff.out, "");

    // One value changed in the file is reported with both values.
    {
        TRootConfiguration root(dir.File("program.xml"), kConfigurationRoot);
        root.ChildNodeByName(kWorkSetupSection).ChildNodeByName("Threshold").WriteFloat("Q_low", 2.5);
        root.Save();
    }
    const CliResult changed = Cli({"config", "diff", dir.File("program.xml")});
    EXPECT_EQ(changed.status, 1) << changed.err;
    // Each difference is one tab-separated line: the name, the file's value, then the meter's
    // value.
    EXPECT_EQ(changed.out, "Q_low\t2.5\t1.75\n");
}

TEST_F(ConfigFileCliTest, CliSave_LoadsAsTheReadAllShowedIt)
{
    Save("program.xml");
    const CliResult save = Cli({"config", "save", dir.File("cli.xml")});
    ASSERT_EQ(save.status, 0) << save.err;
    // Other values on the pages, then the command line's file: saving the
    // pages again gives the program's own file.
    SetText(pgCalibration, "Qmin", "9");
    SetText(pgWorkSetup, "Q_low", "4");
    Koef(true)->SetCells(0, 2, "7");
    Load("cli.xml");
    Save("again.xml");
    // The pages' save after loading the command line's file must be byte for byte the same as the
    // program's own save.
    EXPECT_EQ(dir.Read("again.xml"), dir.Read("program.xml"));
}

TEST_F(ConfigFileCliTest, CliWrite_ChecksAsksAndWrites)
{
    auto& meter = f.sim->Device();
    ASSERT_EQ(Cli({"config", "save", dir.File("c.xml")}).status, 0);
    {
        TRootConfiguration root(dir.File("c.xml"), kConfigurationRoot);
        root.ChildNodeByName(kWorkSetupSection).ChildNodeByName("Threshold").WriteFloat("Q_low", 2.25);
        root.ChildNodeByName(kIdentificationSection).WriteString("SerialNumber", "00004321");
        root.Save();
    }
    const uint32_t serial = meter.HoldingU32(40027);

    // Without --yes the write is a dry run: it prints the differences and leaves the meter as it
    // was.
    const CliResult dry = Cli({"config", "write", dir.File("c.xml")});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("Q_low\t2.25\t1.75"), std::string::npos) << dry.out;
    EXPECT_EQ(meter.HoldingFloat(40339), 1.75f);

    const CliResult done = Cli({"config", "write", dir.File("c.xml"), "--yes"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(meter.HoldingFloat(40339), 2.25f);
    // EXPECT_FLOAT_EQ allows a few ulps here, unlike the exact checks around it.
    EXPECT_FLOAT_EQ(meter.HoldingFloat(40233), 0.3f);
    EXPECT_EQ(meter.HoldingU32(40027), serial); // identification only on request

    const CliResult ident = Cli({"config", "write", dir.File("c.xml"), "--identification", "--yes"});
    EXPECT_EQ(ident.status, 0) << ident.err;
    // The file's "00004321" ends up in the register as the integer 4321.
    EXPECT_EQ(meter.HoldingU32(40027), 4321u);

    // A section its page would refuse: the message, and nothing sent.
    {
        TRootConfiguration root(dir.File("c.xml"), kConfigurationRoot);
        root.ChildNodeByName(kWorkSetupSection).ChildNodeByName("Threshold").WriteFloat("Q_low", 3.5);
        // Qmax 0 is refused by the calibration check. The whole write is then refused, so Q_low
        // 3.5 is not sent either.
        root.ChildNodeByName(kCalibrationSection).WriteFloat("Qmax", 0);
        root.Save();
    }
    const CliResult refused = Cli({"config", "write", dir.File("c.xml"), "--yes"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Не корректное значение Q_min или Q_max"), std::string::npos) << refused.err;
    EXPECT_EQ(meter.HoldingFloat(40339), 2.25f);
}

// The registers outside the calibration section get values that no file here holds, so they would
// change only if the write touched other sections.
TEST_F(ConfigFileCliTest, CliWrite_SendsOnlyTheSectionsTheFileHolds)
{
    auto& meter = f.sim->Device();
    meter.SetHolding(40349, 123);          // IntervalArchivePeriod
    meter.SetHoldingFloat(40261, 0.25f);   // Out1.Weight
    dir.Write("cal.xml", Fixture("<Calibration Qmin=\"0.5\" Qmax=\"80\"/>"));

    const CliResult dry = Cli({"config", "write", dir.File("cal.xml")});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // The dry run names the sections absent from the file and lists only the blocks that would be
    // written.
    EXPECT_NE(dry.out.find("Not in the file, not written: OutputSetup, WorkSetup"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("CalibrationBlock"), std::string::npos) << dry.out;
    EXPECT_EQ(dry.out.find("WorkSetupBlock"), std::string::npos) << dry.out;

    const CliResult done = Cli({"config", "write", dir.File("cal.xml"), "--yes"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(meter.HoldingFloat(40235), 80.0f);
    EXPECT_EQ(meter.Holding(40349), 123);
    EXPECT_EQ(meter.HoldingFloat(40261), 0.25f);
    // There was no work settings block, so its completion message must not appear.
    EXPECT_EQ(done.out.find("Рабочие настройки установлены"), std::string::npos) << done.out;

    // A file without any section to write is refused.
    dir.Write("none.xml", Fixture("<Identification SerialNumber=\"1\" Du=\"50\"/>"));
    // This file holds only identification, and the write has no --identification, so nothing is
    // left to write and the command fails.
    const CliResult none = Cli({"config", "write", dir.File("none.xml"), "--yes"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("нет разделов для записи"), std::string::npos) << none.err;
}

// The command line refuses what the shared check refuses, with its text,
// and sends nothing.
TEST_F(ConfigFileCliTest, CliWrite_RefusesHostileValuesAsTheSharedCheckDoes)
{
    auto& meter = f.sim->Device();
    // Each body holds one value that is out of range, not finite, or out of a list.
    const char* const bodies[] = {
        "<Calibration Qmin=\"1e300\" Qmax=\"80\"/>",
        "<Calibration Qmin=\"1\" Qmax=\"80\" Zero=\"nan\"/>",
        "<OutputSetup><Out1 OutputType=\"1\" Weight=\"inf\"/></OutputSetup>",
        "<OutputSetup><Out1 OutputType=\"1\" Weight=\"1\" ImpulseLen=\"nan\"/></OutputSetup>",
        "<WorkSetup><Plugin_1 Speed=\"-1\"/></WorkSetup>",
        "<WorkSetup><Plugin_1 NetAddress=\"300\"/></WorkSetup>",
        "<WorkSetup><StartStop Mode=\"7\" NoiseCancel=\"1000\"/></WorkSetup>",
        "<WorkSetup><Pressure TypeSensor=\"12\"/></WorkSetup>",
    };
    const uint16_t speed = meter.Holding(40283);
    const float qmin = meter.HoldingFloat(40233);
    for (const char* body : bodies) {
        dir.Write("bad.xml", Fixture(body));
        std::string refusal;
        {
            TRootConfiguration root(dir.File("bad.xml"), kConfigurationRoot);
            // The expected refusal comes from running the same StoreSection on a fresh model,
            // section by section in kConfigSections order. It stops at the first text that is not
            // empty, which is the check the command line must share.
            const TConfigSections file = ReadSections(root);
            ZT_Helper model;
            TDeviceHelperLocker lock(model);
            for (TConfigSection section : kConfigSections)
                if (file.Has(section) && refusal.empty())
                    refusal = StoreSection(model, file, section);
        }
        // A body the shared check accepts would prove nothing about the command line, so the test
        // stops there.
        ASSERT_FALSE(refusal.empty()) << body;
        const CliResult r = Cli({"config", "write", dir.File("bad.xml"), "--yes"});
        EXPECT_EQ(r.status, 1) << body;
        EXPECT_NE(r.err.find(refusal), std::string::npos) << body << "\n" << r.err;
        EXPECT_EQ(r.out.find("установлены"), std::string::npos) << r.out;
    }
    // After all eight refusals, the registers these bodies name still hold their starting values.
    EXPECT_EQ(meter.Holding(40283), speed);
    EXPECT_EQ(meter.HoldingFloat(40233), qmin);
}

// The comparison is of the words a write would send: a real that shows
// the same with "%g" but is another float differs, and after the write
// nothing does.
TEST_F(ConfigFileCliTest, CliDiff_ComparesTheWordsToBeWritten)
{
    auto& meter = f.sim->Device();
    // The register holds the float just above 0.5. It shows as 0.5 with "%g", but its bits differ.
    meter.SetHoldingFloat(40339, std::nextafter(0.5f, 1.0f)); // Q_low
    dir.Write("w.xml", Fixture("<WorkSetup><Threshold Q_low=\"0.5\"/></WorkSetup>"));
    ASSERT_EQ(Cli({"config", "save", dir.File("saved.xml")}).status, 0);
    {
        // The meter's own work settings with the one value changed.
        TRootConfiguration root(dir.File("saved.xml"), kConfigurationRoot);
        // Only Q_low differs between the saved file and the meter.
        root.ChildNodeByName(kWorkSetupSection).ChildNodeByName("Threshold").WriteFloat("Q_low", 0.5);
        root.Save();
    }
    const CliResult diff = Cli({"config", "diff", dir.File("saved.xml")});
    EXPECT_EQ(diff.status, 1) << diff.err;
    // The meter's value is printed with enough digits to tell it apart from the file's value.
    EXPECT_EQ(diff.out, "Q_low\t0.5\t0.5000001\n");
    ASSERT_EQ(Cli({"config", "write", dir.File("saved.xml"), "--yes"}).status, 0);
    // After the write the register holds exactly 0.5, so the next diff finds nothing.
    EXPECT_EQ(meter.HoldingFloat(40339), 0.5f);
    const CliResult after = Cli({"config", "diff", dir.File("saved.xml")});
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_EQ(after.out, "");
}

TEST_F(ConfigFileCliTest, CliRefusesUnusableFilesBeforeTheLine)
{
    const std::string foreign = "<?xml version=\"1.0\"?>\n<STRAIT/>\n";
    dir.Write("foreign.xml", foreign);
    // A file whose root is not a configuration is refused by each action, and the file is left
    // unchanged.
    for (const char* action : {"save", "diff", "write"}) {
        const CliResult r = Cli({"config", action, dir.File("foreign.xml")});
        EXPECT_EQ(r.status, 1) << action;
        EXPECT_EQ(dir.Read("foreign.xml"), foreign) << action;
    }
    EXPECT_EQ(Cli({"config", "diff", dir.File("missing.xml")}).status, 1);
    // Only foreign.xml is in the folder: no refused action and no missing file created anything.
    EXPECT_EQ(dir.Count(), 1u);
}

// The main window's commands.
class FileCommandsTest : public ::testing::Test {
protected:
    FileCommandsTest()
    {
        // The application must exist before the main form is built.
        TestApp();
        form = std::make_unique<TMainForm>();
    }
    std::string Log() const
    {
        return form->findChild<QPlainTextEdit*>("ConsoleMemo")->toPlainText().toStdString();
    }

    // A command of the "Файл" menu, chosen there.
    void Do(const char* action) { form->findChild<QAction*>(action)->trigger(); }

    TQtNotifyDispatcher dispatcher;
    // These members come before form, so the form is destroyed first, while the dispatcher and its
    // scope still exist.
    TDispatcherScope scope{&dispatcher};
    std::unique_ptr<TMainForm> form;
    std::vector<std::string> asked;
    std::string chosen;
    // This stands in for the file dialog. It records each request as "save" or "open" plus the
    // proposed name, and answers with chosen, or with an empty list, which acts as a cancel.
    TFileChooserScope chooser{[this](const TFileRequest& request) {
        asked.push_back((request.Save ? "save " : "open ") + request.Proposed.toStdString());
        return chosen.empty() ? QStringList() : QStringList{QString::fromStdString(chosen)};
    }};
    TempDir dir;
};

TEST_F(FileCommandsTest, SaveAsOpenSave_LogTheirLinesAndSetTheCurrentFile)
{
    Do("FileSave"); // no current file: nothing at all
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Log(), "");

    {
        TDeviceHelperLocker lock(form->Workspace()->Device());
        form->Workspace()->Device().Set(ZT_Fields::SerialNumber, 123u);
    }
    chosen = dir.File("a.xml");
    Do("FileSaveAs");
    ASSERT_EQ(asked.size(), 1u);
    // The proposed name is built from the device's serial number, padded to eight digits.
    EXPECT_EQ(asked[0], "save ZT-А_00000123");
    EXPECT_EQ(form->CurrentFileName(), dir.File("a.xml"));
    EXPECT_NE(Log().find("Файл " + dir.File("a.xml") + " сохранен"), std::string::npos) << Log();

    chosen.clear();
    Do("FileOpen"); // cancelled
    EXPECT_EQ(form->CurrentFileName(), dir.File("a.xml"));

    dir.Write("b.xml", Fixture("<Identification SerialNumber='00000009'/>"));
    chosen = dir.File("b.xml");
    Do("FileOpen");
    EXPECT_NE(Log().find("Файл " + dir.File("b.xml") + " загружен"), std::string::npos) << Log();
    EXPECT_EQ(form->CurrentFileName(), dir.File("b.xml"));
    // Save on the current file writes it without asking. The serial number loaded from it is saved
    // back.
    Do("FileSave");
    EXPECT_NE(Log().find("Файл " + dir.File("b.xml") + " сохранен"), std::string::npos) << Log();
    TRootConfiguration root(dir.File("b.xml"), kConfigurationRoot);
    EXPECT_EQ(root.ChildNodeByName(kIdentificationSection).ReadString("SerialNumber", ""), "00000009");
}

// One file is malformed XML, the other has a packet's root. Opening either logs a message but not
// "loaded", and Save As onto them writes nothing. The good file stays current throughout.
TEST_F(FileCommandsTest, UnusableFiles_AreLoggedLeftAloneAndNotMadeCurrent)
{
    const std::string texts[] = {"<?xml version=\"1.0\"?>\n<ZT_Configuration><Oops></ZT_Configuration>",
                                 "<?xml version=\"1.0\"?>\n<STRAIT Name=\"packet\"/>\n"};
    dir.Write("good.xml", Fixture(""));
    chosen = dir.File("good.xml");
    Do("FileOpen");
    int n = 0;
    for (const std::string& text : texts) {
        const std::string name = "u" + std::to_string(n++) + ".xml";
        dir.Write(name, text);
        const size_t before = Log().size();
        chosen = dir.File(name);
        Do("FileOpen");
        Do("FileSaveAs");
        // Some message was logged for the unusable file, even though it is neither loaded nor
        // saved.
        EXPECT_GT(Log().size(), before);
        EXPECT_EQ(Log().find("Файл " + dir.File(name) + " загружен"), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Файл " + dir.File(name) + " сохранен"), std::string::npos) << Log();
        EXPECT_EQ(dir.Read(name), text);
        EXPECT_EQ(form->CurrentFileName(), dir.File("good.xml"));
    }
}

TEST_F(FileCommandsTest, DocumentFromTheCommandLine_PacketFilesGoToTheWorkbench)
{
    dir.Write("packet.xml", "<STRAIT Name=\"Стенд\"><PointArray><Point Get=\"2.5\"/><Point Get=\"5\"/>"
                            "</PointArray></STRAIT>");
    // A file with the packet root goes to the workbench page and is shown there. It does not
    // become the current configuration file.
    form->OpenDocument(dir.File("packet.xml"));
    auto* workbench = form->Workspace()->PageOf<TStraitWork>(pgStraitWork);
    ASSERT_NE(workbench, nullptr);
    EXPECT_EQ(workbench->CurrentPacket(true)->Packet().PointCount(), 2u);
    EXPECT_EQ(workbench->CurrentPacket(true)->Packet().GetName(), "Стенд");
    EXPECT_EQ(form->Workspace()->PageControl()->currentIndex(), pgStraitWork);
    EXPECT_EQ(form->CurrentFileName(), "");

    // Anything else is a configuration file, with its message when it is not one.
    dir.Write("config.xml", Fixture("<Identification SerialNumber='00000009'/>"));
    form->OpenDocument(dir.File("config.xml"));
    EXPECT_EQ(form->CurrentFileName(), dir.File("config.xml"));
    dir.Write("broken.xml", "<ZT_Configuration>");
    // A broken file changes neither the current file nor the workbench's packet.
    form->OpenDocument(dir.File("broken.xml"));
    EXPECT_EQ(form->CurrentFileName(), dir.File("config.xml"));
    EXPECT_EQ(workbench->CurrentPacket(true)->Packet().PointCount(), 2u);

    // A mistyped name is reported, not made.
    form->OpenDocument(dir.File("typo.xml"));
    EXPECT_FALSE(dir.Exists("typo.xml"));
    // A missing name is logged with the system's text for the cause. The current file stays as it
    // was.
    EXPECT_NE(Log().find("Не удалось открыть файл " + dir.File("typo.xml") + ": нет такого файла или каталога"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("typo.xml загружен"), std::string::npos) << Log();
    EXPECT_EQ(form->CurrentFileName(), dir.File("config.xml"));
}

} // namespace
