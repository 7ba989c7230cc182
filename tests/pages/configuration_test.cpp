// The configuration file without windows: the document wrappers, the
// sections' layout and load defaults over small files, the real form in
// any locale, and the files that must never be overwritten.

#include "pages/configuration.h"
#include "tests/support/tempdir.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ZT_Pages;

namespace {

// Tests the XML configuration layer without any window. TRootConfiguration opens or creates a file
// whose root element must be kConfigurationRoot, and TConfiguration nodes give children by name
// plus typed attribute reads and writes. The Read and Write section functions map each section to
// its struct. ReadSections and StoreSection carry a loaded file into the ZT_Helper model under a
// TDeviceHelperLocker, checking values before anything is stored. Files are built in a TempDir
// with Fixture. The tests expect reading to leave a file as it was, and Save to replace it only
// when the whole write succeeds.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Wraps section elements in the XML declaration and the configuration root, giving the smallest
// file these tests load.
std::string Fixture(const std::string& body)
{
    return kDecl + std::string("<ZT_Configuration>") + body + "</ZT_Configuration>\n";
}

TEST(ConfigurationFile, EmptyRoot_GivesTheLoadDefaults)
{
    TempDir dir;
    dir.Write("empty.xml", std::string(kDecl) + "<ZT_Configuration/>\n");
    // The root holds no sections. The test expects ChildNodeByName on a missing section to add an
    // empty child, so every Read below sees no attributes and returns its load defaults.
    TRootConfiguration root(dir.File("empty.xml"), kConfigurationRoot);

    const TIdentificationSectionStruct id =
        ReadIdentificationSection(root.ChildNodeByName(kIdentificationSection));
    EXPECT_EQ(id, TIdentificationSectionStruct{});
    const TCalibrationSectionStruct cal = ReadCalibrationSection(root.ChildNodeByName(kCalibrationSection));
    // No Line at all: five zeroed sections, not the 1.0 of a Line without A.
    EXPECT_EQ(cal, TCalibrationSectionStruct{});
    const TConfiguration outputs = root.ChildNodeByName(kOutputSetupSection);
    // An output element with no attributes reads as a value-initialized struct.
    EXPECT_EQ(ReadOutputSection(outputs.ChildNodeByName("Out2")), TOutputSectionStruct{});
    const TWorkSetupSectionStruct work = ReadWorkSetupSection(root.ChildNodeByName(kWorkSetupSection));
    // The work setup defaults are not zero. These are the values a blank section loads with.
    EXPECT_EQ(work.IntervalArchivePeriod, 60);
    EXPECT_EQ(work.NoiseRel, 10);
    EXPECT_EQ(work.NoiseAbs, 10);
    EXPECT_EQ(work.WaterResistance, 1000);
    EXPECT_EQ(work.DropVoltage, 2000);
    EXPECT_EQ(work.UartSpeed, 4);
    EXPECT_EQ(work.Plugin2NetAddress, 1);
    EXPECT_EQ(work.StartStopMode, 1);
    EXPECT_EQ(work.ThresholdFilter, 2);
    EXPECT_EQ(work.TypeSensor, 7);
    EXPECT_EQ(work.SensorCurrent, 1);
    // Reading never writes the file, though it added the missing children.
    EXPECT_EQ(dir.Read("empty.xml"), std::string(kDecl) + "<ZT_Configuration/>\n");
}

TEST(ConfigurationFile, KoefLines_ReadAsTheTableSays)
{
    struct Case {
        const char* name;
        const char* lines;
        TKoefSections expected;
    };
    // Lines past the fifth are ignored, and the fifth section's Stop reads as 0 even when the file
    // gives one. A missing A or B reads as 1, other elements and comments between Lines are
    // skipped, and Stop is read as unsigned up to 4294967295.
    const Case cases[] = {
        {"seven lines, five used",
         "<Line A='1' B='2' Stop='10'/><Line A='3' B='4' Stop='20'/><Line A='5' B='6' Stop='30'/>"
         "<Line A='7' B='8' Stop='40'/><Line A='9' B='10' Stop='50'/><Line A='11' B='12'/><Line A='13' "
         "B='14'/>",
         {{{1, 2, 10}, {3, 4, 20}, {5, 6, 30}, {7, 8, 40}, {9, 10, 0}}}},
        {"missing A and B are 1", "<Line Stop='5'/><Line A='2'/>", {{{1, 1, 5}, {2, 1, 0}, {}, {}, {}}}},
        {"other children skipped",
         "<Note/><Line A='2' B='3' Stop='7'/><!-- c --><Lines/><Line B='4'/>",
         {{{2, 3, 7}, {1, 4, 0}, {}, {}, {}}}},
        {"a code boundary above 2^31",
         "<Line A='1' B='1' Stop='4294967295'/>",
         {{{1, 1, 4294967295u}, {}, {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Only KoefDirect is present, so Reverse must stay all zero.
        dir.Write("c.xml", Fixture(std::string("<Calibration><KoefDirect Type='0'><Lines>") + c.lines +
                                   "</Lines></KoefDirect></Calibration>"));
        TRootConfiguration root(dir.File("c.xml"), kConfigurationRoot);
        const TCalibrationSectionStruct cal =
            ReadCalibrationSection(root.ChildNodeByName(kCalibrationSection));
        EXPECT_EQ(cal.Direct, c.expected) << c.name;
        EXPECT_EQ(cal.Reverse, TKoefSections{}) << c.name;
    }
}

TEST(ConfigurationFile, KoefLines_SavingStopsAtTheFirstZeroRowAndWritesFourStops)
{
    // The root is built with no file and is used only in memory here.
    TRootConfiguration root(kConfigurationRoot);
    const TConfiguration table = root.AddChild("KoefDirect");
    table.AddChild("Old"); // cleared by the writer
    // Row 2 has A and B zero, so writing stops there and two Lines are written. The Old child is
    // removed, leaving Lines as the table's only child, with Type as an attribute.
    TKoefSections sections{{{1.5, 2, 100}, {2.5, 3, 200}, {0, 0, 300}, {4, 5, 400}, {6, 7, 0}}};
    WriteKoefTable(table, sections);
    EXPECT_EQ(table.ChildCount(), 1);
    EXPECT_EQ(table.ReadInteger("Type", -1), 0);
    const TConfiguration lines = table.ChildNodeByName("Lines");
    ASSERT_EQ(lines.ChildCount(), 2);
    EXPECT_EQ(lines.ChildNodes(1).ReadInteger("Stop", -1), 200);

    // With all five rows set, five Lines are written, but only the first four carry Stop. The
    // fifth has none, so ReadString falls back to "none".
    sections = {{{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}}};
    WriteKoefTable(table, sections);
    const TConfiguration full = table.ChildNodeByName("Lines");
    ASSERT_EQ(full.ChildCount(), 5);
    EXPECT_EQ(full.ChildNodes(3).ReadString("Stop", "none"), "4");
    EXPECT_EQ(full.ChildNodes(4).ReadString("Stop", "none"), "none");
}

TEST(ConfigurationFile, Reals_ReadBackTheSameDoubleInAnyLocale)
{
    // setlocale changes the process-wide locale. The old name is copied because the returned
    // pointer may be overwritten by the next call.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma when the system has one installed; the
    // round trip is checked either way.
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    // The values include ones that need full double precision, the largest double, a subnormal, a
    // tiny negative and a float widened to double, so any rounding or locale-formatted output
    // would show.
    const double values[] = {1.75,
                             0.1,
                             1.0 / 3.0,
                             -2.5e-300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             double(1.2345678f)};
    TempDir dir;
    for (double v : values) {
        {
            TRootConfiguration root(dir.File("r.xml"), kConfigurationRoot);
            root.ChildNodeByName("Threshold").WriteFloat("Q_low", v);
            root.Save();
        }
        // No comma may appear anywhere in the file, even under a decimal-comma locale.
        EXPECT_EQ(dir.Read("r.xml").find(','), std::string::npos) << v;
        TRootConfiguration again(dir.File("r.xml"), kConfigurationRoot);
        // Exact equality: the written text must parse back to the identical double.
        EXPECT_EQ(again.ChildNodeByName("Threshold").ReadFloat("Q_low", 0), v);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ConfigurationFile, BadAttributeText_RaisesNamingTheAttribute)
{
    // The bad texts are letters inside a number, a fraction for an integer field, an integer too
    // large for the field, a real with two points, and an empty real.
    const char* cases[] = {
        "<WorkSetup IntervalArchivePeriod='6o'/>", "<WorkSetup IntervalArchivePeriod='1.5'/>",
        "<WorkSetup IntervalArchivePeriod='99999999999'/>",
        "<WorkSetup><Threshold Q_low='1.7.5'/></WorkSetup>", "<WorkSetup><Threshold Q_low=''/></WorkSetup>"};
    for (const char* body : cases) {
        TempDir dir;
        dir.Write("b.xml", Fixture(body));
        TRootConfiguration root(dir.File("b.xml"), kConfigurationRoot);
        // Reaching ADD_FAILURE means the read raised nothing. Otherwise the message must carry the
        // attribute-value complaint.
        try {
            ReadWorkSetupSection(root.ChildNodeByName(kWorkSetupSection));
            ADD_FAILURE() << body;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("Некорректное значение атрибута"), std::string::npos)
                << body;
        }
    }
}

TEST(ConfigurationFile, CyrillicEsNames_AreTheOnesWrittenAndRead)
{
    TempDir dir;
    // Each element has both a Latin-spelled and a Cyrillic-spelled attribute with different
    // values, and only the Cyrillic one is read: Class gives 2, not 3, and CurentExpense gives 1,
    // not 5.
    dir.Write("l.xml",
              Fixture("<Identification Class='3' \xD0\xA1lass='2' Type='7'/>"
                      "<WorkSetup><Filter CurentExpense='5' \xD0\xA1urentExpense='1'/></WorkSetup>"));
    TRootConfiguration root(dir.File("l.xml"), kConfigurationRoot);
    const TIdentificationSectionStruct id =
        ReadIdentificationSection(root.ChildNodeByName(kIdentificationSection));
    EXPECT_EQ(id.Class, 2);
    EXPECT_EQ(id.Type, 7); // the page decides what an index beyond its list means
    EXPECT_EQ(ReadWorkSetupSection(root.ChildNodeByName(kWorkSetupSection)).CurentExpense, 1);

    TRootConfiguration fresh(kConfigurationRoot);
    // A fresh root is written from scratch, so the text must hold the Cyrillic spellings, and no
    // Latin " Class=" attribute may appear.
    WriteIdentificationSection(fresh.ChildNodeByName(kIdentificationSection), {"00000123", "50", 1, 4});
    WriteWorkSetupSection(fresh.ChildNodeByName(kWorkSetupSection), {});
    const std::string text = fresh.Text();
    EXPECT_NE(text.find("\xD0\xA1lass=\"4\""), std::string::npos);
    EXPECT_NE(text.find("\xD0\xA1urentExpense=\"0\""), std::string::npos);
    EXPECT_EQ(text.find(" Class="), std::string::npos);
}

TEST(ConfigurationFile, Sections_RoundTripThroughTheFile)
{
    // The values differ from the load defaults and include negatives, small magnitudes and an
    // output of -1, so a field read or written under the wrong name would show.
    TCalibrationSectionStruct cal;
    // Direct has two set sections followed by zeros, which the stop-at-zero writer leaves
    // unchanged on reading back. Reverse fills all five with a fifth Stop of 0, the only fifth
    // Stop that can read back.
    cal.Direct = {{{1.25, -0.5, 1000}, {0.75, 2, 5000}, {}, {}, {}}};
    cal.Reverse = {{{1, 1, 10}, {2, 2, 20}, {3, 3, 30}, {4, 4, 40}, {5, 5, 0}}};
    cal.Qmin = 0.1;
    cal.Qmax = 250;
    cal.Zero = -1e-5;
    cal.Flags = 3;
    const TOutputSectionStruct out1{1, 2, 0.001, 12.5, 7, 3, 2};
    const TOutputSectionStruct out2{-1, 0, 0, 0, 0, 0, 0};
    TWorkSetupSectionStruct work;
    work.Q_low = 1.75;
    work.Q_hi = 100.5;
    work.P_low = 1234;
    work.P_hi = 25000;
    work.StartStopMode = 3;
    const TIdentificationSectionStruct id{"00001234", "80", 2, 3};

    TempDir dir;
    {
        TRootConfiguration root(dir.File("s.xml"), kConfigurationRoot);
        WriteIdentificationSection(root.ChildNodeByName(kIdentificationSection), id);
        WriteCalibrationSection(root.ChildNodeByName(kCalibrationSection), cal);
        const TConfiguration outputs = root.ChildNodeByName(kOutputSetupSection);
        WriteOutputSection(outputs.ChildNodeByName("Out1"), out1);
        WriteOutputSection(outputs.ChildNodeByName("Out2"), out2);
        WriteWorkSetupSection(root.ChildNodeByName(kWorkSetupSection), work);
        root.Save();
    }
    TRootConfiguration root(dir.File("s.xml"), kConfigurationRoot);
    // Sections must come back in the order written: Identification first and WorkSetup fourth.
    EXPECT_EQ(root.ChildNodes(0).NodeName(), kIdentificationSection);
    EXPECT_EQ(root.ChildNodes(3).NodeName(), kWorkSetupSection);
    EXPECT_EQ(ReadIdentificationSection(root.ChildNodeByName(kIdentificationSection)), id);
    EXPECT_EQ(ReadCalibrationSection(root.ChildNodeByName(kCalibrationSection)), cal);
    const TConfiguration outputs = root.ChildNodeByName(kOutputSetupSection);
    EXPECT_EQ(ReadOutputSection(outputs.ChildNodeByName("Out1")), out1);
    EXPECT_EQ(ReadOutputSection(outputs.ChildNodeByName("Out2")), out2);
    EXPECT_EQ(ReadWorkSetupSection(root.ChildNodeByName(kWorkSetupSection)), work);
}

TEST(ConfigurationFile, Save_KeepsWhatTheProgramDoesNotWrite)
{
    TempDir dir;
    // Extra is unknown to the program and Comment is an attribute it never writes. Du is the one
    // value the writer replaces.
    dir.Write("k.xml",
              Fixture("<Extra Note='kept'><Inner/></Extra><Identification Du='65' Comment='mine'/>"));
    {
        TRootConfiguration root(dir.File("k.xml"), kConfigurationRoot);
        WriteIdentificationSection(root.ChildNodeByName(kIdentificationSection), {"1", "50", 0, 0});
        root.Save();
    }
    TRootConfiguration root(dir.File("k.xml"), kConfigurationRoot);
    // The unknown element keeps its first place, its attribute and its single child through the
    // save.
    EXPECT_EQ(root.ChildNodes(0).NodeName(), "Extra");
    EXPECT_EQ(root.ChildNodes(0).ReadString("Note", ""), "kept");
    EXPECT_EQ(root.ChildNodes(0).ChildCount(), 1);
    EXPECT_EQ(root.ChildNodeByName(kIdentificationSection).ReadString("Comment", ""), "mine");
    EXPECT_EQ(root.ChildNodeByName(kIdentificationSection).ReadString("Du", ""), "50");
}

TEST(ConfigurationFile, UnusableFiles_AreRefusedAndLeftByteForByte)
{
    struct Case {
        const char* name;
        const char* text;
    };
    // The cases are malformed XML, a foreign root element, binary bytes, and a declaration
    // followed by text with no element.
    const Case cases[] = {
        {"malformed", "<?xml version=\"1.0\"?>\n<ZT_Configuration><Identification></ZT_Configuration>"},
        {"foreign root", "<?xml version=\"1.0\"?>\n<STRAIT Name=\"packet\"/>\n"},
        {"not XML", "\x01\x02 binary"},
        {"text without an element", "<?xml version=\"1.0\"?>\nhello"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("u.xml", c.text);
        // Loading throws, the file keeps its exact bytes, and Count stays 1, so no temporary or
        // backup file is left in the folder.
        EXPECT_THROW(TRootConfiguration(dir.File("u.xml"), kConfigurationRoot), Exception) << c.name;
        EXPECT_EQ(dir.Read("u.xml"), c.text) << c.name;
        EXPECT_EQ(dir.Count(), 1u) << c.name;
    }
}

TEST(ConfigurationFile, MissingFile_IsMadeByTheFirstSave)
{
    TempDir dir;
    {
        // Opening a missing path gives an empty root and creates nothing until Save.
        TRootConfiguration created(dir.File("new.xml"), kConfigurationRoot);
        EXPECT_EQ(created.ChildCount(), 0);
        EXPECT_FALSE(dir.Exists("new.xml"));
    }
    // A file of the declaration alone is an empty configuration.
    dir.Write("new.xml", kDecl);
    TRootConfiguration root(dir.File("new.xml"), kConfigurationRoot);
    EXPECT_EQ(root.ChildCount(), 0);
    // ChildNodeByName adds WorkSetup. Save writes it after the declaration, indented two spaces
    // under the root.
    root.ChildNodeByName(kWorkSetupSection).WriteInteger("IntervalArchivePeriod", 30);
    root.Save();
    const std::string text = dir.Read("new.xml");
    // rfind from position 0 checks that the text starts with the declaration.
    EXPECT_EQ(text.rfind(kDecl, 0), 0u);
    EXPECT_NE(text.find("<ZT_Configuration>\n  <WorkSetup IntervalArchivePeriod=\"30\" />"),
              std::string::npos)
        << text;
}

TEST(ConfigurationFile, FailedSave_LeavesTheOldFileWhole)
{
    TempDir dir;
    const std::string old = Fixture("<Identification SerialNumber='00000001'/>");
    dir.Write("f.xml", old);
    TRootConfiguration root(dir.File("f.xml"), kConfigurationRoot);
    // 200 elements of 100 characters each give over 20000 bytes, well past the 4096-byte limit set
    // below, so the write must fail partway.
    for (int i = 0; i < 200; ++i)
        root.AddChild("Padding").WriteString("Text", std::string(100, 'x'));

    // A file size limit makes the write fail part of the way, as a full
    // disk would.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes a write over the limit fail with an error instead of ending the
    // process. The exception is caught, so the old limit and handler are always restored before
    // the checks.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        root.Save();
    } catch (const Exception& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    // The message joins a fixed prefix, the path and the system's reason. The old file keeps its
    // bytes, and no other file is left behind.
    EXPECT_EQ(message, "Ошибка сохранения XML файла: " + dir.File("f.xml") + ": файл превышает допустимый размер");
    EXPECT_EQ(dir.Read("f.xml"), old);
    EXPECT_EQ(dir.Count(), 1u);
}

// A file the user protected is not replaced, and a failed save of a new
// file leaves nothing behind; the message gives the cause.
TEST(ConfigurationFile, ProtectedTargetAndFailedNewFile_AreRefusedWithTheirCause)
{
    TempDir dir;
    const std::string old = Fixture("<Identification SerialNumber='00000001'/>");
    dir.Write("ro.xml", old);
    // Mode 0444 makes the file read-only for its owner too.
    ASSERT_EQ(::chmod(dir.File("ro.xml").c_str(), 0444), 0);
    TRootConfiguration root(dir.File("ro.xml"), kConfigurationRoot);
    root.ChildNodeByName(kIdentificationSection).WriteString("SerialNumber", "2");
    try {
        root.Save();
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        // The permission cause is appended after the path.
        EXPECT_EQ(std::string(e.what()), "Ошибка сохранения XML файла: " + dir.File("ro.xml") + ": нет прав доступа");
    }
    EXPECT_EQ(dir.Read("ro.xml"), old);

    const std::string inside = dir.File("sub");
    // A 0555 folder lets ordinary users create nothing inside it.
    ASSERT_EQ(::mkdir(inside.c_str(), 0555), 0);
    TRootConfiguration fresh(inside + "/new.xml", kConfigurationRoot);
    fresh.ChildNodeByName(kWorkSetupSection).WriteInteger("IntervalArchivePeriod", 30);
    // The superuser may write into a read-only folder; a limit of 0 bytes
    // makes the first write fail for anybody.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // Saving a new file must fail and leave no partial file at the target.
    EXPECT_THROW(fresh.Save(), Exception);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(dir.Exists("sub/new.xml"));
    ::chmod(inside.c_str(), 0755);
    EXPECT_EQ(dir.Count(), 2u); // ro.xml and the folder
}

TEST(ConfigurationFile, WorkSetup_GoesToAndFromTheDeviceModel)
{
    // The model is touched only under a lock. The struct stored into the device must come back
    // equal through GetWorkSetupSection, field by field.
    ZT_Helper device;
    TWorkSetupSectionStruct s;
    s.IntervalArchivePeriod = 600;
    s.Plugin1Speed = 6;
    s.Plugin2NetAddress = 17;
    s.NoiseCancel = 40;
    s.CurentExpense = 3;
    s.Q_low = 1.75;
    s.Q_hi = 3.5;
    s.P_low = 100;
    s.P_hi = 24000;
    s.DropVoltage = 1800;
    {
        TDeviceHelperLocker lock(device);
        SetWorkSetupSection(device, s);
        EXPECT_EQ(device.Get(ZT_namespace::ZT_Fields::Plugin_2.NetAddress), 17);
        // 1.75 is exact in float, so a plain equality check holds.
        EXPECT_EQ(device.Get(ZT_namespace::ZT_Fields::Q_low), 1.75f);
        EXPECT_EQ(GetWorkSetupSection(device), s);
    }
}

// The one check of the sections, shared by the pages and the command line:
// hostile values of a file go through StoreSection and are refused with the
// field's caption, leaving the model's block as it was.
class SectionChecks : public ::testing::Test {
protected:
    // A file holding the given elements; the sections it holds are read.
    TConfigSections Sections(const std::string& body)
    {
        // Each call overwrites the same file in the fixture's folder and reads all sections it
        // holds.
        dir.Write("c.xml", Fixture(body));
        TRootConfiguration root(dir.File("c.xml"), kConfigurationRoot);
        return ReadSections(root);
    }
    TempDir dir;
    ZT_Helper device;
};

TEST_F(SectionChecks, HostileValues_AreRefusedWithTheFieldsCaption)
{
    // Known-good calibration text, reused for the accepted store below.
    const char* const good = "<Calibration Qmin=\"1\" Qmax=\"10\"/>";
    struct Case {
        TConfigSection section;
        std::string body;
        const char* refusal;
    };
    using S = TConfigSection;
    const Case cases[] = {
        {S::Calibration, "<Calibration Qmin=\"1e300\" Qmax=\"10\"/>", "Не корректное значение Q_мин"},
        {S::Calibration, "<Calibration Qmin=\"1\" Qmax=\"10\" Zero=\"nan\"/>",
         "Не корректное значение Смещение нуля"},
        {S::Calibration,
         "<Calibration Qmin=\"1\" Qmax=\"10\"><KoefDirect><Lines><Line A=\"nan\" B=\"1\"/></Lines></KoefDirect>"
         "</Calibration>",
         "Не корректное значение A строки 1 (прямое направление)"},
        {S::Calibration,
         "<Calibration Qmin=\"1\" Qmax=\"10\"><KoefReverse><Lines><Line A=\"1\" B=\"1\"/><Line A=\"2\" "
         "B=\"-inf\"/></Lines></KoefReverse></Calibration>",
         "Не корректное значение B строки 2 (обратное направление)"},
        {S::Calibration, "<Calibration Qmin=\"1\" Qmax=\"0\"/>", "Не корректное значение Q_min или Q_max"},
        {S::Calibration, "<Calibration Qmin=\"1e-50\" Qmax=\"10\"/>", "Не корректное значение Q_min или Q_max"},
        {S::Outputs, "<OutputSetup><Out1 OutputType=\"1\" Weight=\"inf\"/></OutputSetup>",
         "Не корректное значение Вес импульса (Выход 1)"},
        {S::Outputs, "<OutputSetup><Out2 OutputType=\"1\" Weight=\"1\" ImpulseLen=\"nan\"/></OutputSetup>",
         "Не корректное значение Длительность импульса (Выход 2)"},
        {S::Outputs, "<OutputSetup><Out1 OutputType=\"1\" Weight=\"1\" ImpulseLen=\"40000\"/></OutputSetup>",
         "Не корректное значение Длительность импульса (Выход 1)"},
        {S::Outputs, "<OutputSetup><Out1 OutputType=\"1\" Weight=\"1e-50\"/></OutputSetup>",
         "Не задан вес импульса 1"},
        {S::Outputs, "<OutputSetup><Out1 OutputType=\"3\"/></OutputSetup>",
         "Не корректное значение Тип выхода (Выход 1)"},
        {S::Outputs, "<OutputSetup><Out1 OutputType=\"2\" Weight=\"1\" OutEvent=\"5\"/></OutputSetup>",
         "Не корректное значение Событие (Выход 1)"},
        {S::Outputs, "<OutputSetup><Out2 Integrator=\"256\"/></OutputSetup>",
         "Не корректное значение Интегратор (Выход 2)"},
        {S::WorkSetup, "<WorkSetup><Plugin_1 Speed=\"-1\"/></WorkSetup>",
         "Не корректное значение Скорость (Плата расширения 1)"},
        {S::WorkSetup, "<WorkSetup><Plugin_2 NetAddress=\"300\"/></WorkSetup>",
         "Не корректное значение Адрес (Плата расширения 2)"},
        {S::WorkSetup, "<WorkSetup><StartStop Mode=\"7\"/></WorkSetup>", "Не корректное значение Старт-стоп"},
        {S::WorkSetup, "<WorkSetup><StartStop NoiseCancel=\"1000\"/></WorkSetup>",
         "Не корректное значение Антидребезг"},
        {S::WorkSetup, "<WorkSetup><Pressure TypeSensor=\"12\"/></WorkSetup>",
         "Не корректное значение Датчик давления"},
        {S::WorkSetup, "<WorkSetup IntervalArchivePeriod=\"3601\"/>", "Не корректное значение Период"},
        {S::WorkSetup, "<WorkSetup><Threshold P_hi=\"25001\"/></WorkSetup>",
         "Давление должно быть в диапазоне 0...2,5 (МПа)"},
        {S::WorkSetup, "<WorkSetup><Threshold P_low=\"-1\"/></WorkSetup>",
         "Давление должно быть в диапазоне 0...2,5 (МПа)"},
        {S::WorkSetup, "<WorkSetup><Threshold NoiseAbs=\"0\"/></WorkSetup>",
         "Не корректное значение пороговых значений"},
        {S::WorkSetup, "<WorkSetup><Threshold Q_hi=\"-4e38\"/></WorkSetup>", "Не корректное значение Q_вп"},
        {S::Identification, "<Identification SerialNumber=\"-1\" Du=\"50\"/>",
         "Не корректное значение Заводской номер"},
        {S::Identification, "<Identification SerialNumber=\"99999999999\" Du=\"50\"/>",
         "Не корректное значение Заводской номер"},
        {S::Identification, "<Identification SerialNumber=\"abc\" Du=\"50\"/>",
         "Не корректное значение Заводской номер"},
        {S::Identification, "<Identification SerialNumber=\"1\" Du=\"401\"/>", "Не корректное значение Ду"},
        {S::Identification, "<Identification SerialNumber=\"1\" Du=\"50\" Type=\"3\"/>",
         "Не корректное значение Тип"},
    };
    for (const Case& c : cases) {
        const TConfigSections file = Sections(c.body);
        ASSERT_TRUE(file.Has(c.section)) << c.body;
        TDeviceHelperLocker lock(device);
        // Whatever the model held stays.
        for (uint16_t reg = SectionBlock(c.section).First;
             reg < SectionBlock(c.section).First + SectionBlock(c.section).Count; ++reg)
            device.SetWord(reg, uint16_t(reg * 7));
        const TBlockWords before(device, SectionBlock(c.section));
        // StoreSection returns the refusal text, or an empty string when the section is stored.
        EXPECT_EQ(StoreSection(device, file, c.section), c.refusal) << c.body;
        for (uint16_t reg = SectionBlock(c.section).First;
             reg < SectionBlock(c.section).First + SectionBlock(c.section).Count; ++reg)
            ASSERT_EQ(device.Word(reg), uint16_t(reg * 7)) << c.body << " register " << reg;
    }

    // The same sections with sound values are stored as the pages store them.
    const TConfigSections file = Sections(
        std::string(good) +
        "<Identification SerialNumber=\"00004321\" Du=\" 50\" Type=\"-1\"/>"
        "<OutputSetup><Out1 OutputType=\"1\" Weight=\"0.5\" ImpulseLen=\"2.75\" OutEvent=\"3\"/></OutputSetup>"
        "<WorkSetup><Threshold P_hi=\"25000\" Q_low=\"1.75\"/><StartStop Mode=\"3\"/></WorkSetup>");
    // Each section in kConfigSections is stored from the same file and must return an empty
    // string.
    TDeviceHelperLocker lock(device);
    for (TConfigSection section : kConfigSections)
        EXPECT_EQ(StoreSection(device, file, section), "") << SectionElement(section);
    using namespace ZT_namespace;
    EXPECT_EQ(device.Get(ZT_Fields::SerialNumber), 4321u);
    // Du's text " 50", with a leading space, is still stored as 50.
    EXPECT_EQ(device.Get(ZT_Fields::Du), 50);
    EXPECT_EQ(device.Get(ZT_Fields::Type), 0); // nothing selected stores the first entry
    // The ImpulseLen of 2.75 in the file is stored in the model as 5, not as written.
    EXPECT_EQ(device.Get(ZT_Fields::Out1.ImpulseLen), 5);
    EXPECT_EQ(device.Get(ZT_Fields::Out1.Weight), 0.5f);
    EXPECT_EQ(device.Get(ZT_Fields::P_hi), 25000);
    EXPECT_EQ(device.Get(ZT_Fields::StartStopMode), 3);
    EXPECT_EQ(device.Get(ZT_Fields::Q_low), 1.75f);
}

TEST_F(SectionChecks, OnlyTheElementsTheFileHoldsAreSections)
{
    // Other is not a section, and the sections the file lacks are absent.
    const TConfigSections file = Sections("<Calibration Qmin=\"1\" Qmax=\"2\"/><Other/>");
    EXPECT_TRUE(file.Has(TConfigSection::Calibration));
    for (TConfigSection section :
         {TConfigSection::Identification, TConfigSection::Outputs, TConfigSection::WorkSetup})
        EXPECT_FALSE(file.Has(section)) << SectionElement(section);
}

TEST(ConfigurationFile, TextThatIsNotUtf8_IsRefusedAsAWhole)
{
    TempDir dir;
    // "Сlass" and "СurentExpense" as an editor saves them in Windows-1251.
    const std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ZT_Configuration>"
                               "<Identification \xD1lass=\"3\"/><WorkSetup><Filter \xD1urentExpense=\"2\"/>"
                               "</WorkSetup></ZT_Configuration>\n";
    dir.Write("cp1251.xml", cp1251);
    try {
        TRootConfiguration root(dir.File("cp1251.xml"), kConfigurationRoot);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("не в кодировке UTF-8"), std::string::npos) << e.what();
    }
    // The refused file keeps its exact bytes.
    EXPECT_EQ(dir.Read("cp1251.xml"), cp1251);
}

} // namespace
