// zt-cli end to end: the real binary against the simulated meter over
// loopback TCP and a pseudo-terminal, and its offline commands on files
// written here.

#include "calibration/straitfile.h"
#include "tests/support/clirunner.h"
#include "device/zt_decode.h"
#include "sim/metersim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace ZT_namespace;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened yields an empty string instead of an
// error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rows of the semicolon CSV the command writes (quoted fields allowed).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // Starts with one empty row so rows.back() is valid before the first CRLF. Only CRLF ends a
    // row, so a lone LF stays inside the field. A field is stored only when a ';' or a CRLF
    // follows it, so the text is expected to end with CRLF.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote: "a""b" gives a"b. The index
            // also skips the second quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            // The quote itself is not kept, and while quoted, ';' and CRLF go into the field as
            // text.
            quoted = true;
        } else if (c == ';') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // The CRLF that ends the last row opens an empty row, which is dropped here. An empty text
    // gives no rows at all.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

// Each instance owns a fresh directory under /tmp, removed with everything in it when the instance
// goes out of scope.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/zt-cli-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Yields a path inside the directory; the tests assign it straight to std::string.
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Which transport the parameterised fixture connects the CLI through.
enum class Line { Tcp, Pty };

// Each test gets its own simulator, line options and temporary directory. Members are built before
// SetUp runs, so dir already exists when the history file is placed in it.
class CliE2E : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override
    {
        // A history of its own: what an earlier test read of its meter
        // would be shown with this one's records.
        setenv("ZT_HISTORY", (dir / "history.sqlite").c_str(), 1);
        // Port 0 is passed, and the listening port is read back with Port() to build the --tcp
        // address.
        if (GetParam() == Line::Tcp) {
            sim.StartTcp(0);
            line = {"--tcp", "127.0.0.1:" + std::to_string(sim.Port()), "--tcp-timeout", "100"};
        } else {
            // The serial options point the CLI at the pseudo-terminal's device path from
            // PtyPath(), at 115200 baud.
            sim.StartPty();
            line = {"--serial", sim.PtyPath(), "--baud", "115200"};
        }
    }
    CliResult Run(std::vector<std::string> args)
    {
        // Line options go before the command, as in the usage tests' command lines. RunCli called
        // directly gets none, which is how the offline commands are run.
        args.insert(args.begin(), line.begin(), line.end());
        return RunCli(args);
    }

    zt_sim::MeterSimulator sim;
    std::vector<std::string> line;
    TempDir dir;
};

TEST_P(CliE2E, Identify_PrintsModelModificationVersionAndSerial)
{
    // 40027 holds the serial number as a 32-bit value, as the dump test names it. Model,
    // modification and version come from the simulator's default identity.
    sim.Device().SetHoldingU32(40027, 987654);
    const CliResult r = Run({"identify"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Model: ZT-A\nModification: 1.0\nVersion: 1.12\nSerialNumber: 987654\n");
}

TEST_P(CliE2E, WriteThenRead_RoundTripsHexWords)
{
    // Words are accepted with or without 0x and in either case, and go to consecutive registers
    // from 40043.
    const CliResult w = Run({"write", "40043", "0001", "0x20", "00ff"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(sim.Device().Holding(40043), 0x0001);
    EXPECT_EQ(sim.Device().Holding(40044), 0x0020);
    EXPECT_EQ(sim.Device().Holding(40045), 0x00FF);

    // Set directly so the four-register read also covers one the CLI never wrote. read prints each
    // address with four uppercase hex digits.
    sim.Device().SetHolding(40046, 0xBEEF);
    const CliResult r = Run({"read", "40043", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "40043 0001\n40044 0020\n40045 00FF\n40046 BEEF\n");
}

TEST_P(CliE2E, Dump_ShowsNamedFieldsOfAKnownState)
{
    // Each value has a known decoded text: 0x0005 sets bits 0 and 2, whose two names print joined
    // by "; ". UartSpeed_0 index 7 prints as 115200.
    sim.Device().SetHoldingU32(40027, 4242);     // SerialNumber
    sim.Device().SetHolding(40030, 2);           // Type
    sim.Device().SetHolding(40035, 0);           // ClassDevice
    sim.Device().SetHolding(40121, 0x0005);      // SystemFlags: bits 0 and 2
    sim.Device().SetHoldingFloat(40235, 123.5f); // Qmax
    sim.Device().SetHolding(40323, 7);           // UartSpeed_0

    // Text output heads each block with its name and register range, then prints one "name =
    // value" line per field. Checks are by substring, so block order is not pinned.
    const CliResult text = Run({"dump"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* expected :
         {"[IdentificationBlock] 40027..40035\nSerialNumber = 4242\n", "\nType = Резьбовой\n",
          "\nClassDevice = А\n",
          "\nSystemFlags = 0x0005 Отключить индуктор A; Включить калибровку АЦП индуктора\n",
          "\nQmax = 123.5\n", "\nUartSpeed_0 = 115200\n", "Model = ZT-A\n"})
        EXPECT_NE(text.out.find(expected), std::string::npos) << expected;

    const CliResult json = Run({"dump", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    // Picks the IdentificationBlock by name from the blocks array. Plain fields are bare numbers;
    // enumerated ones carry both value and text.
    nlohmann::json fields;
    for (const auto& block : doc["blocks"])
        if (block["name"] == "IdentificationBlock")
            fields = block["fields"];
    EXPECT_EQ(fields["SerialNumber"], 4242);
    EXPECT_EQ(fields["Type"]["value"], 2);
    EXPECT_EQ(fields["Type"]["text"], "Резьбовой");
    EXPECT_EQ(doc["identity"]["model"], "ZT-A");
}

// The records between the simulated ring's pointers, oldest first.
std::vector<std::vector<uint8_t>> RingRecords(zt_sim::MeterSimulator& sim, int kind)
{
    // Walks from Tail to Head, wrapping at Capacity. With capacity 10, tail 8 and head 2 it yields
    // slots 8, 9, 0, 1; equal pointers give no records.
    const zt_sim::ArchiveRing ring = sim.Device().Ring(kind);
    std::vector<std::vector<uint8_t>> out;
    for (uint16_t i = ring.Tail(); i != ring.Head(); i = uint16_t((i + 1) % ring.Capacity()))
        out.emplace_back(ring.Slot(i), ring.Slot(i) + ring.RecordBytes());
    return out;
}

TEST_P(CliE2E, ArchiveExport_RowsMatchTheDecodersAndTheRawDumpDecodesAlike)
{
    // daily.raw receives the raw record bytes, and again.csv the CSV decoded offline from them.
    const std::string csv = dir / "daily.csv", raw = dir / "daily.raw", again = dir / "again.csv";
    const CliResult r = Run({"archive", "daily", "--csv", csv, "--raw", raw});
    ASSERT_EQ(r.status, 0) << r.err;

    const auto records = RingRecords(sim, kDailyArchive);
    // Relies on the simulator starting with more than 100 daily records.
    ASSERT_GT(records.size(), 100u);
    const auto rows = ParseCsv(ReadFile(csv));
    // One caption row plus one row per record, oldest first as the ring is walked.
    ASSERT_EQ(rows.size(), records.size() + 1);
    EXPECT_EQ(rows[0][0], "Дата/Время");
    EXPECT_EQ(rows[0][15], "Системные НС");
    for (size_t i = 0; i < records.size(); ++i) {
        ArchiveStruct record;
        std::memcpy(record.Bytes.data(), records[i].data(), record.Bytes.size());
        bool valid = false;
        const ArchiveDecodeStruct d = DecodeArchiveRecord(record, kDailyArchive, valid);
        const auto& row = rows[i + 1];
        // Sixteen columns: date, five values, seven durations and three flags. Columns 11 and 12
        // take DurationTexts[6] and [5], in that order.
        ASSERT_EQ(row.size(), 16u);
        EXPECT_EQ(row[0], d.DateText);
        // A record the decoder marks invalid is checked only on its date text.
        if (!valid)
            continue;
        EXPECT_EQ(row[1], d.ValueTexts[0]);
        EXPECT_EQ(row[5], d.ValueTexts[4]);
        EXPECT_EQ(row[6], d.DurationTexts[0]);
        EXPECT_EQ(row[11], d.DurationTexts[6]);
        EXPECT_EQ(row[12], d.DurationTexts[5]);
        EXPECT_EQ(row[13], d.FlagTexts[0]);
        EXPECT_EQ(row[15], d.FlagTexts[2]);
    }
    // The raw dump is the records' bytes back to back, kArchiveRecordSize each.
    EXPECT_EQ(ReadFile(raw).size(), records.size() * kArchiveRecordSize);

    // No line options: decode works offline on the dump and must reproduce the CSV byte for byte.
    const CliResult decoded = RunCli({"decode", "daily", raw, "--csv", again});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(ReadFile(again), ReadFile(csv));
}

TEST_P(CliE2E, ArchivePeriodToWorkbook_HoldsTheRowsOfThoseDays)
{
    const auto records = RingRecords(sim, kDailyArchive);
    ASSERT_GT(records.size(), 10u);
    // The range runs from the middle record to the one two slots later in the ring.
    const std::vector<uint8_t>& first = records[records.size() / 2];
    const std::vector<uint8_t>& last = records[records.size() / 2 + 2];
    auto date = [](const std::vector<uint8_t>& r) {
        char text[16];
        // Bytes 0, 1 and 2 of a record hold year since 2000, month and day. Zero padding makes the
        // ISO text compare in date order: "2024-03-09" < "2024-03-10".
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2000 + r[0], r[1], r[2]);
        return std::string(text);
    };
    size_t within = 0;
    for (const auto& r : records) {
        const std::string d = date(r);
        // Counts the records the command should keep: a month byte within 1..12 and a date inside
        // the inclusive range.
        within += r[1] >= 1 && r[1] <= 12 && d >= date(first) && d <= date(last);
    }
    const std::string book = dir / "days.xlsx";
    const CliResult r = Run({"archive", "daily", "--from", date(first), "--to", date(last), "--xlsx", book});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --xlsx nothing goes to stdout.
    EXPECT_EQ(r.out, "");
    // An xlsx workbook is a ZIP archive, so it starts with "PK".
    EXPECT_EQ(ReadFile(book).substr(0, 2), "PK");
    // Needs the unzip tool on PATH; -p writes the first sheet's XML to the pipe.
    FILE* pipe = ::popen(("unzip -p '" + book + "' xl/worksheets/sheet1.xml").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string sheet;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        sheet.append(buffer, n);
    ::pclose(pipe);
    size_t rows = 0;
    // Counts rows by the "<row " opening tag of each row element.
    for (size_t at = sheet.find("<row "); at != std::string::npos; at = sheet.find("<row ", at + 1))
        ++rows;
    EXPECT_EQ(rows, within + 1); // the caption row and the days' records
}

TEST_P(CliE2E, OperatorJournal_RowsMatchTheDecoder)
{
    // With no file option, the journal is printed on stdout as tab-separated lines under one
    // caption line.
    const CliResult r = Run({"archive", "operator"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = RingRecords(sim, kOperatorJournal);
    std::istringstream lines(r.out);
    std::string header, row;
    std::getline(lines, header);
    EXPECT_EQ(header, "Дата/Время\tПараметр\tСтарое значение\tНовое значение");
    size_t n = 0;
    for (; std::getline(lines, row); ++n) {
        // Stops before indexing past the ring if the CLI prints more lines than there are records.
        ASSERT_LT(n, records.size());
        JournalStruct record;
        std::memcpy(record.Bytes.data(), records[n].data(), record.Bytes.size());
        bool valid = false;
        const JournalDecodeStruct d = DecodeOperatorRecord(record, valid);
        EXPECT_EQ(row, d.DateText + "\t" + d.Name + "\t" + d.OldValue + "\t" + d.NewValue);
    }
    // Also catches the CLI printing fewer lines than records.
    EXPECT_EQ(n, records.size());
}

TEST_P(CliE2E, SilentMeter_ExitsOneWithTheMessageOnStderr)
{
    zt_sim::SimBehaviour silent;
    // The simulator answers nothing, so the CLI fails on the line, not on its arguments.
    silent.noReply = true;
    sim.SetBehaviour(silent);
    const CliResult r = Run({"read", "40001", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
    // The "zt-cli:" prefix marks usage errors, which exit 2 in the usage test; a line failure must
    // not carry it.
    EXPECT_EQ(r.err.find("zt-cli:"), std::string::npos) << "not a usage message: " << r.err;
}

TEST_P(CliE2E, Log_WritesTheExchangeFramesOnStderr)
{
    const CliResult r = Run({"--log", "read", "40001", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The request sent ("<<"): address 1, Modbus function 3, start offset 0 for register 40001,
    // count 1, then its two CRC bytes.
    EXPECT_NE(r.err.find("<< 01 03 00 00 00 01 84 0A"), std::string::npos) << r.err;
    // The reply (">>") from address 1, function 3, with byte count 2; the bytes after it vary with
    // the register's value.
    EXPECT_NE(r.err.find(">> 01 03 02 "), std::string::npos) << r.err;
}

TEST_P(CliE2E, WatchOnce_PrintsTheStatusWordsWithTheirBitNames)
{
    // The expected words rely on only the flags forced here being set.
    sim.Device().SetOccasionalFlags(false);
    // Hardware word 0x0008 and system word 0x0001 each map to one bit name; the middle word stays
    // 0.
    sim.Device().SetForcedFlags(0x0008, 0, 0x0001);
    const CliResult r = Run({"watch", "--count", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" HardwareNotStaff=0x0008 Отказ АЦП "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" SystemNotStaff=0x0001 Пустая труба\n"), std::string::npos) << r.out;
    // --count 1 gives exactly one status line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST_P(CliE2E, NegativeReverseVolume_DumpAndWatchReadTheIntegerPartSigned)
{
    // The meter keeps -0.75 m3 as the integer part -1 and the fraction 0.25.
    sim.Device().SetVolumes(41234.5, -0.75);
    // dump shows the two parts as stored. watch shows their sum, -1 + 0.25 = -0.75, with six
    // decimals.
    const CliResult text = Run({"dump"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nVolumeR.Integer = -1\nVolumeR.Fraction = 0.25\n"), std::string::npos) << text.out;

    const CliResult json = Run({"dump", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The parsed document must outlive the loop over one of its members.
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    for (const auto& block : parsed["blocks"])
        if (block["name"] == "CurrentParamsBlock") {
            EXPECT_EQ(block["fields"]["VolumeR.Integer"], -1);
            EXPECT_EQ(block["fields"]["VolumeR.Fraction"], 0.25);
        }

    const CliResult watch = Run({"watch", "--count", "1"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_NE(watch.out.find(" V-=-0.750000 "), std::string::npos) << watch.out;
}

// Each CliE2E test runs once per transport; the lambda names the instances Tcp and Pty.
INSTANTIATE_TEST_SUITE_P(Lines, CliE2E, ::testing::Values(Line::Tcp, Line::Pty),
                         [](const auto& info) { return info.param == Line::Tcp ? "Tcp" : "Pty"; });

TEST_P(CliE2E, Observe_SetsTheSourcesAndRecordsInTheReadingsFormat)
{
    const std::string path = (dir / "readings.csv").string();
    // Sources are given by number or by name: "Код" is stored as 5, as the expected registers
    // show.
    const CliResult r =
        Run({"observe", "--sources", "1,Код,0", "--interval", "30", "--count", "12", "--csv", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "12 samples written to " + path + "\n");
    // The seven source registers 40043..40049 after the run: the three given, then zeros.
    const uint16_t expected[7] = {1, 5, 0, 0, 0, 0, 0};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(sim.Device().Holding(40043 + n), expected[n]) << n;

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 13u);
    // Caption row: an empty first column, the names of sources 1 and 5, then blanks for the zero
    // ones.
    EXPECT_EQ(lines[0], ";Расход;Код;;;;;");
    for (size_t i = 1; i < lines.size(); ++i) {
        // Each data row starts with its sample index from 0 and has eight columns, so seven
        // separators.
        EXPECT_EQ(lines[i].rfind(std::to_string(i - 1) + ";", 0), 0u) << lines[i];
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ';'), 7) << lines[i];
    }
}

// Each case must fail on its arguments alone: exit 2, nothing on stdout, and the "zt-cli: " prefix
// on stderr.
TEST(CliUsage, BadCommandLines_ExitTwoWithoutTouchingTheLine)
{
    // Covers: no arguments; an unknown command; no line; count 0; a register below range; a read
    // from 39998 running into holding registers; a word wider than 16 bits; a write to an input
    // register; an unknown archive kind; month 13; another command's option; two lines; a port
    // above 65535; address 300; --tcp with no value; decode and packet with no file; and mistakes
    // in observe and scan options.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"frob"},
        {"read", "40001", "1"},                              // no line
        {"--tcp", "127.0.0.1:1", "read", "40001", "0"},      // count
        {"--tcp", "127.0.0.1:1", "read", "29999", "1"},      // register
        {"--tcp", "127.0.0.1:1", "read", "39998", "5"},      // input into holding
        {"--tcp", "127.0.0.1:1", "write", "40001", "12345"}, // word
        {"--tcp", "127.0.0.1:1", "write", "30001", "1"},     // input register
        {"--tcp", "127.0.0.1:1", "archive", "weekly"},       // kind
        {"--tcp", "127.0.0.1:1", "archive", "daily", "--from", "2024-13-01"},
        {"--tcp", "127.0.0.1:1", "dump", "--csv", "x"}, // another command's option
        {"--tcp", "127.0.0.1:1", "--serial", "/dev/null", "identify"},
        {"--tcp", "127.0.0.1:99999", "identify"},
        {"--addr", "300", "--tcp", "127.0.0.1:1", "identify"},
        {"--tcp"},
        {"decode", "hourly"},
        {"packet"},
        {"--tcp", "127.0.0.1:1", "observe"}, // no file
        {"--tcp", "127.0.0.1:1", "observe", "--csv", "x", "--count", "5", "--seconds", "5"},
        {"--tcp", "127.0.0.1:1", "observe", "--csv", "x", "--sources", "1,2,3,4,5,6,7,1"},
        {"--tcp", "127.0.0.1:1", "observe", "--csv", "x", "--sources", "33"},
        {"--tcp", "127.0.0.1:1", "observe", "--csv", "x", "--sources", "Расход,Поток"},
        {"--tcp", "127.0.0.1:1", "observe", "--csv", "x", "--interval", "20"},
        {"--tcp", "127.0.0.1:1", "scan", "--addresses", "0-5"},
        {"--tcp", "127.0.0.1:1", "scan", "--addresses", "9-5"},
        {"--tcp", "127.0.0.1:1", "scan", "--speeds", "9600,fast"},
        {"--tcp", "127.0.0.1:1", "scan", "extra"},
    };
    for (const auto& args : cases) {
        const CliResult r = RunCli(args);
        std::string joined;
        // Joins the arguments only to name the failing case in the message.
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined << r.err;
        EXPECT_TRUE(r.out.empty()) << joined;
        EXPECT_NE(r.err.find("zt-cli: "), std::string::npos) << joined;
    }
}

TEST(CliUsage, HelpOfEveryCommand_ExitsZero)
{
    for (const char* command :
         {"identify", "scan", "read", "write", "dump", "archive", "decode", "watch", "packet", "observe"}) {
        // Each command's --help exits 0 and prints its usage first on stdout.
        const CliResult r = RunCli({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("Usage: zt-cli"), 0), 0u) << command;
    }
    const CliResult general = RunCli({"--help"});
    EXPECT_EQ(general.status, 0);
    // The general help must describe the exit statuses.
    EXPECT_NE(general.out.find("Exit status"), std::string::npos);
}

TEST(CliScan, TcpBus_PrintsEveryMeterOnlyWithAllAndExitsOneWhenNoneAnswers)
{
    // Neither meter answers address 0, so the scan finds each only at its own address.
    zt_sim::MeterConfig config;
    config.address = 9;
    config.answerAddressZero = false;
    zt_sim::MeterSimulator sim(config);
    sim.Device().SetHoldingU32(40027, 900);
    zt_sim::MeterConfig other = config;
    other.address = 4;
    // AddMeter places a second meter at address 4 behind the same TCP port.
    sim.AddMeter(other).SetHoldingU32(40027, 400);
    sim.StartTcp(0);
    const std::string gateway = "127.0.0.1:" + std::to_string(sim.Port());

    const std::string header = "Speed\tAddress\tModel\tSerialNumber\tModification\tVersion\n";
    // With --all the scan goes on past the first find. Rows come in address order, 4 before 9,
    // with "-" as the speed over TCP.
    CliResult r = RunCli({"--tcp", gateway, "--tcp-timeout", "20", "scan", "--all", "--addresses", "1-12"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header + "-\t4\tZT-A\t400\t1.0\t1.12\n-\t9\tZT-A\t900\t1.0\t1.12\n");

    // Without --addresses, only the --addr given, 9, is tried.
    r = RunCli({"--tcp", gateway, "--tcp-timeout", "20", "--addr", "9", "scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, header + "-\t9\tZT-A\t900\t1.0\t1.12\n");

    // No meter in 10..14: only the caption line, exit 1, and the not-found message on stderr.
    r = RunCli({"--tcp", gateway, "--tcp-timeout", "20", "scan", "--addresses", "10-14"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, header);
    EXPECT_EQ(r.err, "Прибор не найден\n");
}

TEST(CliStats, PrintedOnStderrAtTheEndEvenWhenTheCommandFails)
{
    zt_sim::MeterSimulator sim;
    zt_sim::SimBehaviour drop;
    // Every second request is dropped, and the count carries on across the CLI runs against this
    // simulator.
    drop.dropEvery = 2;
    sim.SetBehaviour(drop);
    sim.StartTcp(0);
    const std::string gateway = "127.0.0.1:" + std::to_string(sim.Port());
    // The first read is answered, the second dropped and tried again.
    CliResult r = RunCli({"--tcp", gateway, "--tcp-timeout", "0", "--stats", "read", "40001", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // On success the counters begin stderr, followed by the response time.
    EXPECT_EQ(r.err.rfind("Запросов 1, ответов 1, таймаутов 0, ошибок CRC 0, исключений 0, повторов 0, отклик ", 0), 0u)
        << r.err;
    // This run hits the second request, which is dropped, then retried and answered: 2 requests, 1
    // reply, 1 timeout, 1 retry.
    r = RunCli({"--tcp", gateway, "--tcp-timeout", "0", "--stats", "read", "40001", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("Запросов 2, ответов 1, таймаутов 1, ошибок CRC 0, исключений 0, повторов 1, отклик ", 0), 0u)
        << r.err;

    zt_sim::SimBehaviour silent;
    silent.noReply = true;
    sim.SetBehaviour(silent);
    // Both the request and its retry go unanswered. The stats follow the error message on a line
    // of their own, without a response time.
    r = RunCli({"--tcp", gateway, "--tcp-timeout", "0", "--stats", "read", "40001", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nЗапросов 2, ответов 0, таймаутов 2, ошибок CRC 0, исключений 0, повторов 1\n"),
              std::string::npos)
        << r.err;
}

TEST(CliOffline, UnreachableGatewayAndMissingFiles_ExitOne)
{
    TempDir dir;
    // A 65-byte file of zeros for decode to refuse, and an XML file that is not a packet.
    std::ofstream(dir / "odd.raw", std::ios::binary) << std::string(65, '\0');
    std::ofstream(dir / "note.xml") << "<note/>";
    const std::vector<std::vector<std::string>> cases{
        {"--tcp", "127.0.0.1:1", "identify"},  {"decode", "hourly", dir / "missing.raw"},
        {"decode", "hourly", dir / "odd.raw"}, {"packet", dir / "missing.xml"},
        {"packet", dir / "note.xml"},
    };
    for (const auto& args : cases) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.status, 1) << args.back() << r.err;
        EXPECT_FALSE(r.err.empty()) << args.back();
    }
}

TEST(CliOffline, Packet_DistributesSectionsBuildsTheSegmentAndSavesAStraitFile)
{
    TempDir dir;
    const std::string sample = dir / "rig.xml", out = dir / "packet.strait";
    // Three flow sections; the code is 100 per m3/h with a small offset.
    std::ofstream(sample) << "<FlowPacketData><FlowMeasurePacket>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"10.1\"/><prim EF=\"1012\"/></FlowMeasure>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"1\"/><prim EF=\"102\"/></FlowMeasure>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"5\"/><prim EF=\"502\"/></FlowMeasure>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"1.02\"/><prim EF=\"104\"/></FlowMeasure>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"10\"/><prim EF=\"1002\"/></FlowMeasure>"
                             "<FlowMeasure><ref t=\"20\" Gv=\"5.05\"/><prim EF=\"507\"/></FlowMeasure>"
                             "</FlowMeasurePacket></FlowPacketData>";
    // --approximate fits the line through the points; --out saves the result as a strait file.
    const CliResult r = RunCli({"packet", sample, "--approximate", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("6 points\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Segments: 1\n"), std::string::npos) << r.out;

    StraitNamespace::StraitPacket packet;
    StraitNamespace::WorkbenchSettings settings;
    // The saved file is read back through the library, so the check covers the file's contents,
    // not just the printed summary.
    StraitNamespace::LoadPacketFile(out, packet, false, settings);
    ASSERT_EQ(packet.PointCount(), 6u);
    ASSERT_EQ(packet.GetLines().size(), 1u);
    // The expected sections match the flows in ascending order (1, 1.02, 5, 5.05, 10, 10.1), two
    // to a section, so Point(i) runs in that order.
    const int sections[] = {1, 1, 2, 2, 3, 3};
    for (size_t i = 0; i < 6; ++i) {
        const StraitNamespace::StraitPoint& p = packet.Point(i);
        EXPECT_EQ(p.numSection, sections[i]) << i;
        EXPECT_LT(std::abs(p.dGizm), 1.0) << i; // the fit is close everywhere
    }
    // A slope near 0.01 follows from about 100 code units per m3/h: 1012 gives 10.1.
    EXPECT_NEAR(packet.GetLines()[0].A, 0.01, 0.001);
}

// Two archive records of zeros: something to decode offline.
std::string TwoRecords(const TempDir& dir)
{
    // Two zero-filled records, kArchiveRecordSize each, written into the given directory; decode
    // accepts them.
    const std::string path = dir / "two.raw";
    std::ofstream(path, std::ios::binary) << std::string(2 * kArchiveRecordSize, '\0');
    return path;
}

TEST(CliFailures, ArchiveOfAnUnknownVersion_ExitsOneAndLeavesOldExportsAlone)
{
    zt_sim::MeterConfig config;
    // An identity the CLI does not know, so its archive layout cannot be chosen.
    config.identity.bytes = {1, 0, 9, 99};
    zt_sim::MeterSimulator sim(config);
    sim.StartTcp(0);
    TempDir dir;
    const std::string csv = dir / "daily.csv", raw = dir / "daily.raw";
    // Old contents written first show that a failed export leaves existing files untouched.
    std::ofstream(csv) << "old csv";
    std::ofstream(raw) << "old raw";
    const CliResult r = RunCli(
        {"--tcp", "127.0.0.1:" + std::to_string(sim.Port()), "archive", "daily", "--csv", csv, "--raw", raw});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Неизвестная версия прибора"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(csv), "old csv");
    EXPECT_EQ(ReadFile(raw), "old raw");
}

// A write to a meter of an unknown version sends nothing and says so,
// naming the block that failed and those not sent.
TEST(CliFailures, ConfigWriteToAnUnknownVersion_FailsNamingTheBlocks)
{
    zt_sim::MeterConfig config;
    config.identity.bytes = {1, 0, 9, 99};
    zt_sim::MeterSimulator sim(config);
    sim.StartTcp(0);
    TempDir dir;
    const std::string file = dir / "c.xml";
    std::ofstream(file) << "<?xml version=\"1.0\"?>\n<ZT_Configuration><Calibration Qmin=\"1\" Qmax=\"9\"/>"
                           "<WorkSetup/></ZT_Configuration>\n";
    // Saved to prove afterwards that no write reached Qmax at 40235.
    const float qmax = sim.Device().HoldingFloat(40235);
    const CliResult r =
        RunCli({"--tcp", "127.0.0.1:" + std::to_string(sim.Port()), "config", "write", file, "--yes"});
    EXPECT_EQ(r.status, 1) << r.out;
    // No success message may appear on stdout.
    EXPECT_EQ(r.out.find("установлены"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Запись прервана на блоке \"CalibrationBlock\": Неизвестная версия прибора: запись не "
                         "выполнена. Записаны до него: нет. Не отправлены: WorkSetupBlock."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(sim.Device().HoldingFloat(40235), qmax);
}

// A recording whose file fills up or whose line dies stops with exit 1 and
// says how many samples reached the file; it never reports success.
TEST(CliFailures, ObserveOnAFullDiskOrADeadLine_FailsWithItsCause)
{
    zt_sim::MeterSimulator sim;
    sim.StartTcp(0);
    const std::string line = "127.0.0.1:" + std::to_string(sim.Port());
    // /dev/full fails every write for lack of space, so the recording must fail rather than report
    // samples written.
    const CliResult full = RunCli(
        {"--tcp", line, "observe", "--interval", "30", "--count", "50", "--csv", "/dev/full"});
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_EQ(full.out.find("samples written"), std::string::npos) << full.out;
    EXPECT_NE(full.err.find("нет места на устройстве"), std::string::npos) << full.err;

    TempDir dir;
    const std::string csv = dir / "dead.csv";
    zt_sim::SimBehaviour dead;
    dead.noReply = true;
    // Only function 70 requests go unanswered; the rest of the exchange still works while the
    // polls fail.
    dead.onlyFunction = 70;
    sim.SetBehaviour(dead);
    const CliResult r = RunCli({"--tcp", line, "--tcp-timeout", "100", "observe", "--interval", "30", "--count",
                                "50", "--csv", csv},
                               20000);
    EXPECT_EQ(r.status, 1) << r.out;
    // Five unanswered polls in a row stop the recording, and the message gives the number of
    // samples written, here 0.
    EXPECT_NE(r.err.find("Запись показаний остановлена: 5 опросов подряд без ответа"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("записано отсчётов: 0"), std::string::npos) << r.err;
}

TEST(CliFailures, InterruptDuringALongWait_EndsAtOnce)
{
    zt_sim::MeterSimulator sim;
    sim.StartTcp(0);
    zt_sim::SimBehaviour silent;
    silent.noReply = true;
    sim.SetBehaviour(silent);
    // Both signals must end a wait on a silent meter promptly, with exit 1 and the interrupted
    // message.
    for (int signal : {SIGINT, SIGTERM}) {
        const auto start = std::chrono::steady_clock::now();
        const CliResult r =
            RunCli({"--tcp", "127.0.0.1:" + std::to_string(sim.Port()), "--tcp-timeout", "20000", "identify"},
                   15000, 300, signal);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(r.status, 1) << signal;
        EXPECT_NE(r.err.find("Выполнение процесса прервано"), std::string::npos) << r.err;
        // The whole run, from start to exit, must take under 2 s.
        EXPECT_LT(ms.count(), 2000) << signal;
    }
}

TEST(CliOutputs, SpecialFilesAreWrittenIntoAndOthersRefused)
{
    TempDir dir;
    const std::string raw = TwoRecords(dir);
    // A plain file first, giving the reference CSV that every other target must receive.
    const CliResult plain = RunCli({"decode", "daily", raw, "--csv", dir / "plain.csv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string csv = ReadFile(dir / "plain.csv");
    ASSERT_EQ(csv.rfind("Дата/Время;", 0), 0u) << csv;

    // /dev/fd/1 rather than /dev/stdout: a writer that replaced special
    // files would replace the system's /dev/stdout link when run as root.
    for (const std::string target : {"-", "/dev/fd/1"}) {
        const CliResult r = RunCli({"decode", "daily", raw, "--csv", target});
        EXPECT_EQ(r.status, 0) << target << r.err;
        EXPECT_EQ(r.out, csv) << target;
    }

    // A FIFO, named directly and through a link, is written into and stays a FIFO.
    const std::string fifo = dir / "fifo", link = dir / "fifo-link";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, link);
    // Opening a FIFO for writing blocks until a reader opens it, so a thread reads the FIFO while
    // the CLI writes to it under either name.
    for (const std::string& target : {fifo, link}) {
        std::string received;
        std::thread reader([&] { received = ReadFile(fifo); });
        const CliResult r = RunCli({"decode", "daily", raw, "--csv", target}, 10000);
        reader.join();
        EXPECT_EQ(r.status, 0) << target << r.err;
        EXPECT_EQ(received, csv) << target;
        // The FIFO was written into, not replaced by a regular file.
        EXPECT_TRUE(fs::is_fifo(fifo)) << target;
        EXPECT_TRUE(fs::is_symlink(link)) << target;
    }

    // A link to a regular file replaces the file and keeps the link.
    const std::string file = dir / "file.csv", fileLink = dir / "file-link.csv";
    std::ofstream(file) << "old";
    fs::create_symlink(file, fileLink);
    // Writing through the link replaces the target file's contents.
    ASSERT_EQ(RunCli({"decode", "daily", raw, "--csv", fileLink}).status, 0);
    EXPECT_TRUE(fs::is_symlink(fileLink));
    EXPECT_EQ(ReadFile(file), csv);

    // A folder is refused and left alone.
    fs::create_directory(dir / "folder");
    const CliResult folder = RunCli({"decode", "daily", raw, "--csv", dir / "folder"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("папка"), std::string::npos) << folder.err;
    EXPECT_TRUE(fs::is_directory(dir / "folder"));

    // A FIFO nobody reads holds the write until an interrupt ends it.
    const auto start = std::chrono::steady_clock::now();
    // The FIFO has no reader, so the write waits until SIGTERM ends the run within 3 s, and the
    // FIFO stays in place.
    const CliResult stuck = RunCli({"decode", "daily", raw, "--csv", fifo}, 10000, 300, SIGTERM);
    EXPECT_EQ(stuck.status, 1) << stuck.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(CliInputs, OnlyRegularFilesOfAFittingSizeAreRead)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string big = dir / "big.raw";
    // A sparse file a whole record larger than a full ring of records.
    std::ofstream(big).close();
    // resize_file extends the file without writing data; its size exceeds 65536 records by one
    // record.
    fs::resize_file(big, 65536ull * kArchiveRecordSize + kArchiveRecordSize);
    // Each case pairs arguments with a word that its error message must contain.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"decode", "daily", dir / "folder"}, "папка"}, {{"decode", "daily", "/dev/zero"}, "устройство"},
        {{"decode", "daily", dir / "fifo"}, "FIFO"},    {{"decode", "daily", big}, "больше"},
        {{"packet", dir / "folder"}, "папка"},
    };
    // "-" is standard input: read whole, or stopped by an interrupt while it waits.
    const std::string raw = TwoRecords(dir);
    // Standard input is fed from the two-record file; the output must equal decoding that file by
    // name.
    const CliResult piped = RunCli({"decode", "daily", "-"}, 10000, -1, SIGINT, raw);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, RunCli({"decode", "daily", raw}).out);
    // While a writer holds the FIFO open, reading it as standard input never reaches end of file,
    // so only SIGTERM ends the run.
    const int writer = ::open((dir / "fifo").c_str(), O_RDWR); // holds the FIFO open, writes nothing
    const auto waiting = std::chrono::steady_clock::now();
    const CliResult interrupted = RunCli({"decode", "daily", "-"}, 10000, 300, SIGTERM, dir / "fifo");
    ::close(writer);
    EXPECT_EQ(interrupted.status, 1);
    EXPECT_NE(interrupted.err.find("Выполнение процесса прервано"), std::string::npos) << interrupted.err;
    EXPECT_LT(std::chrono::steady_clock::now() - waiting, std::chrono::seconds(3));

    // Each refused input must exit 1 with its message within 3 s; reading /dev/zero or the FIFO
    // would otherwise not end.
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = RunCli(c.Args, 10000);
        EXPECT_EQ(r.status, 1) << c.Args.back() << r.err;
        EXPECT_NE(r.err.find(c.Message), std::string::npos) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.Args.back();
    }
}

} // namespace
