/*
 * Tests the text form of a packet's points: the defaults of the import and export options, which
 * catalogue columns each direction offers, how a line is cut into fields and read back into a
 * point, the bound on how many points a text yields, and how an exported line is written. Options
 * builds the option struct each case needs. Judging by the cases, separator index 0 is a space, 1
 * a comma, 2 a semicolon and 3 a tab. Decimal index 0 is a point, 1 a comma and 2 the mark passed
 * in as the system's. The last test writes a file, reads it back and checks a file with a byte
 * order mark and a missing file.
 */
#include "calibration/straittext.h"

#include "tests/support/tempdir.h"
#include "util/sysutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace StraitNamespace;

namespace {

// Header defaults to false, so a case that passes only three arguments reads its first line as
// data.
ImportPacketOptionStruct Options(uint8_t separator, uint8_t decimal, std::vector<StraitColumn> columns,
                                 bool header = false)
{
    ImportPacketOptionStruct o;
    o.Separator = separator;
    o.DecimalSeparator = decimal;
    o.FileColumns = std::move(columns);
    o.Header = header;
    return o;
}

} // namespace

// A default-built struct starts at index 2 in both tables, which are the semicolon and the system
// mark.
TEST(TextOptions, StartWithSemicolonAndTheSystemsMark)
{
    const ImportPacketOptionStruct o;
    EXPECT_EQ(o.Separator, 2);
    EXPECT_EQ(o.DecimalSeparator, 2);
    EXPECT_EQ(o.AvailableColumns, 0u);
    EXPECT_FALSE(o.Header);
    EXPECT_TRUE(o.FileColumns.empty());
    EXPECT_EQ(std::string(SeparatorTexts[2]), "(;) Точка с зап.");
    EXPECT_EQ(std::string(DecimalSeparatorTexts[2]), "Системный");
}

TEST(TextOptions, OfferedColumnsDropFlagsAndSectionAndAddThePseudoColumn)
{
    const PacketMode mode{0, 0, 1, 0};
    // For this mode the import offers only these catalogue columns plus the scSkip pseudo-column,
    // so the exclusion flags and the section number cannot be read from a file.
    EXPECT_EQ(ImportOfferedColumns(EditableColumns(mode)), ColumnBit(3) | ColumnBit(6) | ColumnBit(7) |
                                                               ColumnBit(11) | ColumnBit(12) | ColumnBit(13) |
                                                               ColumnBit(scSkip));
    // Export goes the other way: the visible flags and section are dropped, derived columns such
    // as scDVout1 and scZeroValue stay, and scSkip is never offered.
    const StraitColumnSet exported = ExportOfferedColumns(VisibleColumns(mode));
    EXPECT_FALSE(HasColumn(exported, scOffPoint));
    EXPECT_FALSE(HasColumn(exported, scNumSection));
    EXPECT_TRUE(HasColumn(exported, scDVout1));
    EXPECT_TRUE(HasColumn(exported, scZeroValue));
    EXPECT_FALSE(HasColumn(exported, scSkip));
}

TEST(TextImport, FieldsAreCutAtTheChosenSeparator)
{
    struct Case {
        uint8_t separator;
        const char* line;
        double get, eizm;
    };
    // The decimal index is 0 in every case, yet "2,25" and "1,5" still read as 2.25 and 1.5, so
    // import accepts either mark. A missing or empty field leaves its value at 0.
    const Case cases[] = {
        {0, "1.5 2,25", 1.5, 2.25},
        {1, "1.5,2.25", 1.5, 2.25},
        {2, "1,5;2.25\r", 1.5, 2.25},
        {3, "1,5\t2,25", 1.5, 2.25},
        {2, ";7", 0, 7},
        {2, "8", 8, 0},
        {1, "1,5;2", 1, 0}, // "5;2" is not a number
    };
    for (const Case& c : cases) {
        // Columns are matched to fields by position: the first field goes to scGet and the second
        // to scEizm.
        const StraitPoint p = ImportLine(c.line, Options(c.separator, 0, {scGet, scEizm}));
        EXPECT_DOUBLE_EQ(p.Get, c.get) << c.line;
        EXPECT_DOUBLE_EQ(p.Eizm, c.eizm) << c.line;
    }
}

TEST(TextImport, SkippedColumnsCountsAndHeader)
{
    const auto options = Options(2, 0, {scSkip, scN1out, scSkip, scSkip, scTet, scTetTime}, true);
    // The header line is dropped, and every scSkip field is ignored. The empty line still yields a
    // point. In the last line N1out gets "2.5" and tet gets "5", and the trailing fields are
    // ignored.
    const StraitPointList points =
        ImportLines({"a;b;c;d;e;f", "x;12;y;z;20,5;60", "x;-3;;;1.5e1", "", "1;2.5;3;4;5;6;7;8"}, options);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].N1out, 12);
    EXPECT_DOUBLE_EQ(points[0].tet, 20.5);
    EXPECT_DOUBLE_EQ(points[0].Tet, 60);
    // A negative impulse count "-3" is read as 0, and the missing fifth field leaves Tet at 0,
    // while "1.5e1" reads as 15.
    EXPECT_EQ(points[1].N1out, 0);
    EXPECT_DOUBLE_EQ(points[1].tet, 15);
    EXPECT_EQ(points[1].Tet, 0);
    EXPECT_EQ(points[2], StraitPoint{});
    EXPECT_EQ(points[3].N1out, 0);
    EXPECT_EQ(points[3].tet, 5);
}

TEST(TextImport, AtMostTheBoundOfPointsIsReadAndTheRestCounted)
{
    const struct {
        const char* Text;
        bool Header;
        size_t Max;
        size_t Points, Cut;
    } cases[] = {
        {"1\n2\n3\n", false, 5, 3, 0},    {"1\n2\n3\n4\n5", false, 2, 2, 3},
        {"h\n1\r\n\n3\n", true, 2, 2, 1}, {"\xEF\xBB\xBFh\n1\n", true, 0, 0, 1},
        {"\n\n\n\n", false, 1, 1, 3},     {"", true, 5, 0, 0},
    };
    for (const auto& c : cases) {
        const ImportedPointsStruct imported = ImportText(c.Text, Options(2, 0, {scGet}, c.Header), c.Max);
        EXPECT_EQ(imported.Points.size(), c.Points) << c.Text;
        EXPECT_EQ(imported.Cut, c.Cut) << c.Text;
    }
    EXPECT_EQ(ImportText("2,5\n7\n", Options(2, 0, {scGet}), 1).Points[0].Get, 2.5);
}

TEST(TextExport, DecimalMarkAndSeparatorFollowTheOptions)
{
    StraitPoint p;
    p.Get = 12.345;
    p.dGizm = 0.15;
    p.Eizm = 1234567;
    struct Case {
        uint8_t separator, decimal;
        char system;
        const char* line;
    };
    // The third column, scZeroValue, gives an empty field. Eizm 1234567 is written with six
    // significant digits as 1.23457e+06, and the decimal mark inside it follows the options too.
    const Case cases[] = {
        {2, 2, ',', "12,345;0,15;;1,23457e+06"},    {2, 2, '.', "12.345;0.15;;1.23457e+06"},
        {0, 0, ',', "12.345 0.15  1.23457e+06"},    {1, 1, '.', "12,345,0,15,,1,23457e+06"},
        {3, 0, '.', "12.345\t0.15\t\t1.23457e+06"},
    };
    for (const Case& c : cases) {
        const auto options = Options(c.separator, c.decimal, {scGet, scDGizm, scZeroValue, scEizm});
        EXPECT_EQ(ExportLine(p, options, c.system), c.line);
    }
    const auto options = Options(2, 2, {scGet, scDGizm}, true);
    // With the header on, the first line holds the column captions joined by the separator.
    EXPECT_EQ(ExportLines({p, p}, options, ','),
              (std::vector<std::string>{"Gэт (м3/ч);dGизм (%)", "12,345;0,15", "12,345;0,15"}));
    EXPECT_EQ(ExportLines({}, Options(2, 2, {scGet}), ',').size(), 0u);
}

TEST(TextExport, SystemMarkComesFromTheUsersLocale)
{
    // LC_ALL is saved and put back, or unset if it was absent, so the forced "C" locale does not
    // reach later tests.
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(SystemDecimalSeparator(), '.');
    if (saved)
        ::setenv("LC_ALL", keep.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST(TextFiles, ExportedFileImportsBack)
{
    TempDir dir;
    StraitPoint p;
    p.tet = 21.25;
    p.Tet = 60.5;
    p.Get = 3.25;
    p.N1out = 1500;
    const auto out = Options(2, 1, {scTet, scTetTime, scGet, scN1out}, true);
    ExportPacketText(dir.File("out.csv"), {p, p}, out, '.');
    // Each column has a fixed number of decimals: two for tet, four for Tet and Get, and none for
    // the impulse count. The decimal comma comes from index 1, not from the '.' passed in.
    EXPECT_EQ(dir.Read("out.csv"), "tэт (°C);Tэт (c);Gэт (м3/ч);N1 (имп)\n"
                                   "21,25;60,5000;3,2500;1500\n21,25;60,5000;3,2500;1500\n");
    const StraitPointList back = ImportPacketText(dir.File("out.csv"), out).Points;
    ASSERT_EQ(back.size(), 2u);
    // Reading with the same options, header included, gives back a point equal to the one written.
    EXPECT_EQ(back[1], p);

    // A byte order mark and CRLF line ends do not get into the first value.
    dir.Write("bom.txt", "\xEF\xBB\xBF"
                         "1.5\r\n2.5\r\n");
    const StraitPointList bom = ImportPacketText(dir.File("bom.txt"), Options(2, 0, {scGet})).Points;
    ASSERT_EQ(bom.size(), 2u);
    EXPECT_EQ(bom[0].Get, 1.5);
    EXPECT_EQ(bom[1].Get, 2.5);
    EXPECT_THROW(ImportPacketText(dir.File("none.txt"), out), Exception);
}
