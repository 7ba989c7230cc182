// The workbook export read back: sheets, header, typed cells, special pages;
// a failed export names its file.

#include "device/zt_xlsx.h"
#include "util/fileutil.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace ZT_namespace;

namespace {

// One part of the workbook's package, through the unzip tool.
std::string Part(const std::string& book, const std::string& part)
{
    // Runs unzip -p through popen and reads its output in 4 KB chunks, with stderr discarded. The
    // result is empty if popen fails or the part is absent. Both paths go inside single quotes in
    // the command.
    std::string text;
    FILE* pipe = ::popen(("unzip -p '" + book + "' '" + part + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

// One sheet cell as Cells resolves it. Format and Bold stay empty and false when the cell's style
// index is past the cellXfs list.
struct TCell {
    std::string Type; // "n" number, "inlineStr", "s"
    std::string Value;
    std::string Format; // the number format code of its style
    bool Bold = false;
};

// The cells of a sheet by reference ("A1"), with their styles resolved.
std::map<std::string, TCell> Cells(const std::string& book, int sheet)
{
    // Resolves a cell's s index through cellXfs to a numFmtId and a fontId. The id maps to a
    // custom format code, "General" for 0, or "builtin N" for any other unlisted id. The font
    // counts as bold when it has a b child.
    pugi::xml_document styles, data;
    const std::string stylesText = Part(book, "xl/styles.xml");
    const std::string sheetText = Part(book, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    styles.load_string(stylesText.c_str());
    data.load_string(sheetText.c_str());
    // Id 0 is built in and never listed under numFmts, so it is seeded here.
    std::map<int, std::string> codes{{0, "General"}};
    for (auto f : styles.select_nodes("//numFmts/numFmt"))
        codes[f.node().attribute("numFmtId").as_int()] = f.node().attribute("formatCode").value();
    std::vector<bool> boldFonts;
    for (auto f : styles.select_nodes("//fonts/font"))
        boldFonts.push_back(bool(f.node().child("b")));
    std::vector<std::pair<std::string, bool>> xfs;
    for (auto x : styles.select_nodes("//cellXfs/xf")) {
        const int id = x.node().attribute("numFmtId").as_int();
        const size_t font = x.node().attribute("fontId").as_uint();
        xfs.push_back({codes.count(id) ? codes[id] : "builtin " + std::to_string(id),
                       font < boldFonts.size() && boldFonts[font]});
    }
    std::map<std::string, TCell> cells;
    for (auto c : data.select_nodes("//sheetData/row/c")) {
        const pugi::xml_node node = c.node();
        TCell cell;
        // A cell with no t attribute is a number. An inline string keeps its text under is/t, and
        // the others keep theirs under v.
        cell.Type = node.attribute("t") ? node.attribute("t").value() : "n";
        cell.Value = cell.Type == "inlineStr" ? node.child("is").child_value("t") : node.child_value("v");
        // as_uint gives 0 when s is absent, so an unstyled cell takes the first xf.
        const size_t style = node.attribute("s").as_uint();
        if (style < xfs.size()) {
            cell.Format = xfs[style].first;
            cell.Bold = xfs[style].second;
        }
        cells[node.attribute("r").value()] = cell;
    }
    return cells;
}

// Builds a raw record: a 6-byte stamp (year 24, month 3, day 5, the hour), the volume float at
// byte 6, the forward count at byte 32, and byte 56 set. The values are copied in the host byte
// order.
ArchiveStruct Record(float volume, uint32_t forward, uint8_t hour = 13)
{
    ArchiveStruct r;
    const uint8_t stamp[6] = {24, 3, 5, hour, 0, 0};
    std::memcpy(r.Bytes.data(), stamp, 6);
    std::memcpy(&r.Bytes[6], &volume, 4);
    std::memcpy(&r.Bytes[32], &forward, 4);
    r.Bytes[56] = 0x05;
    return r;
}

class WorkbookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One directory per process id, removed after each test.
        dir = std::filesystem::temp_directory_path() / ("zt-xlsx-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(WorkbookTest, ReadBack_CellTypesAndValuesMatchTheTable)
{
    // A default-constructed record is written as a skipped page, row 4 below.
    ArchiveStruct skipped;
    const std::vector<ArchiveStruct> records{Record(12.5f, 3723), skipped};
    TArchiveTableStruct hourly = ArchiveTable(kHourlyArchive, records);
    // Model, serial, read time and file name. The serial shows as eight digits, 00012345, and an
    // empty file name gives the "считано" line with the time.
    hourly.Source = {"ZT-A", 12345, EncodeDateTime(2026, 12, 13, 8, 40, 12), ""};
    JournalStruct op;
    const uint8_t stamp[6] = {24, 3, 5, 10, 20, 30};
    std::memcpy(op.Bytes.data(), stamp, 6);
    const uint16_t word = uint16_t(37 | (1 << 12));
    std::memcpy(&op.Bytes[6], &word, 2);
    op.Bytes[12] = 1;
    const TArchiveTableStruct journal = OperatorJournalTable({op});
    const std::string book = (dir / "archive.xlsx").string();
    WriteArchiveWorkbook(book, {hourly, journal});

    const std::string workbook = Part(book, "xl/workbook.xml");
    EXPECT_NE(workbook.find("name=\"Часовой\""), std::string::npos) << workbook;
    EXPECT_NE(workbook.find("name=\"Журнал оператора\""), std::string::npos);

    // Row 1 holds the title, row 2 the bold captions, and data starts at row 3.
    auto cells = Cells(book, 1);
    // The meter and the time of reading above the captions.
    EXPECT_EQ(cells["A1"].Value, "Прибор ZT-A, заводской номер 00012345, считано 13.12.2026 08:40:12");
    EXPECT_EQ(cells["A2"].Value, "Дата/Время");
    EXPECT_TRUE(cells["A2"].Bold);
    EXPECT_EQ(cells["P2"].Value, "Системные НС");
    // The date: a number in a date format, the hour the page names ("14 ч").
    EXPECT_EQ(hourly.Rows[0].Cells[0], "05/03/24  14 ч");
    EXPECT_EQ(cells["A3"].Type, "n");
    EXPECT_NEAR(std::stod(cells["A3"].Value), EncodeDateTime(2024, 3, 5, 14, 0, 0), 1e-9);
    EXPECT_EQ(cells["A3"].Format, "dd/mm/yy hh:mm");
    EXPECT_EQ(cells["B3"].Type, "n");
    EXPECT_DOUBLE_EQ(std::stod(cells["B3"].Value), 12.5);
    EXPECT_EQ(cells["B3"].Format, "0.000000");
    EXPECT_EQ(cells["G3"].Type, "n");
    // Durations are stored as fractions of a day: 3723 s is 3723/86400, shown as 1:02:03.
    EXPECT_NEAR(std::stod(cells["G3"].Value) * 86400, 3723, 1e-6);
    EXPECT_EQ(cells["G3"].Format, "[h]:mm:ss");
    EXPECT_EQ(cells["N3"].Type, "inlineStr");
    EXPECT_EQ(cells["N3"].Value, hourly.Rows[0].Cells[13]);
    // A skipped page: its text in the date column, nothing else.
    EXPECT_EQ(cells["A4"].Type, "inlineStr");
    EXPECT_EQ(cells["A4"].Value, "Пропущ.страница");
    // A skipped page writes only its date column, so no B4 cell exists.
    EXPECT_EQ(cells.count("B4"), 0u);

    auto ops = Cells(book, 2);
    // The journal table's Source is left default, so its title names no meter.
    EXPECT_EQ(ops["A1"].Value, "Прибор не определен");
    EXPECT_EQ(ops["A3"].Format, "dd/mm/yy hh:mm:ss");
    // Journal times keep their seconds, unlike the hourly dates.
    EXPECT_NEAR(std::stod(ops["A3"].Value), journal.Rows[0].Time, 1e-9);
    EXPECT_EQ(ops["B3"].Value, "Модуль архива");
    EXPECT_EQ(ops["C3"].Value, "Нет");
    EXPECT_EQ(ops["D3"].Value, "Да");
}

TEST_F(WorkbookTest, HourlyDates_NameTheHourThePageShows)
{
    // Hour h reads "h+1 ч" on the page; the cell holds h+1 o'clock, the
    // last hour of the day 00:00 of the next.
    const struct {
        uint8_t Hour;
        const char* Page;
        TDateTime Cell;
    } cases[] = {{0, "05/03/24  01 ч", EncodeDateTime(2024, 3, 5, 1, 0, 0)},
                 {13, "05/03/24  14 ч", EncodeDateTime(2024, 3, 5, 14, 0, 0)},
                 {23, "05/03/24  24 ч", EncodeDateTime(2024, 3, 6, 0, 0, 0)}};
    std::vector<ArchiveStruct> records;
    for (const auto& c : cases)
        records.push_back(Record(1, 1, c.Hour));
    TArchiveTableStruct table = ArchiveTable(kHourlyArchive, records);
    // Serial 0 prints as "не считан". With a file name, the title says where the records came from
    // instead of when they were read.
    table.Source = {"ZT-E", 0, 0, "hours.bin"};
    const std::string book = (dir / "hours.xlsx").string();
    WriteArchiveWorkbook(book, {table});
    auto cells = Cells(book, 1);
    EXPECT_EQ(cells["A1"].Value, "Прибор ZT-E, заводской номер не считан, записи из файла hours.bin");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(table.Rows[i].Cells[0], cases[i].Page);
        // Row i of the table lands in sheet row i + 3, below the title and captions.
        EXPECT_NEAR(std::stod(cells["A" + std::to_string(i + 3)].Value), cases[i].Cell, 1e-9)
            << cases[i].Page;
    }
}

TEST_F(WorkbookTest, MissingFolder_RaisesNamingThePath)
{
    const std::string book = (dir / "no" / "such.xlsx").string();
    try {
        // Writing into a folder that does not exist must raise an Exception whose message contains
        // the full path.
        WriteArchiveWorkbook(book, {ArchiveTable(kDailyArchive, {Record(1, 1)})});
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find(book), std::string::npos) << error.Message();
    }
}
