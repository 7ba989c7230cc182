// zt-cli: scripted service work with one ZT meter (or any Modbus RTU slave
// for the raw register commands) over a serial line, a dial-up modem or a
// TCP serial-to-Ethernet gateway, and offline decoding of archive dumps and
// calibration packets.

#include "calibration/straitfile.h"
#include "cli/cliarchive.h"
#include "cli/cliconfig.h"
#include "cli/clidump.h"
#include "cli/clihistory.h"
#include "cli/clipacket.h"
#include "cli/clisession.h"
#include "device/zt_algorithm.h"
#include "device/zt_core.h"
#include "device/zt_reconnect.h"
#include "device/zt_scan.h"
#include "device/zt_strings.h"
#include "device/zt_xlsx.h"
#include "history/zt_historyarchive.h"
#include "history/zt_historyrestore.h"
#include "observation/readingsfile.h"
#include "pages/configuration.h"
#include "util/console.h"
#include "util/fileutil.h"
#include "util/sysutil.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace ZT_namespace;

namespace {

// Set by the console's stop request (Ctrl+C). The session's Run polls it to cancel an operation,
// and CheckInterrupt, Watch and ReadInput also read it.
std::atomic<bool> gInterrupt{false};

// The history of this run's meter command (set by Main for those commands).
zt_cli::TCliHistory* gHistory = nullptr;

// Only sets the flag; the actual stopping happens wherever the flag is polled.
void OnStopRequest()
{
    gInterrupt = true;
}

// A command line that cannot be run as given.
class TUsageError : public Exception {
public:
    using Exception::Exception;
};

const char kGeneralHelp[] = R"(Usage: zt-cli [line options] COMMAND [arguments] [command options]

Commands with the meter:
  identify                      model, modification, version, serial number
  scan [--all] [--speeds LIST] [--addresses FROM-TO]
                                find meters: try speeds and addresses
  read REG COUNT                read COUNT registers from REG (30001.. input,
                                40001.. holding); words in hex
  write REG WORD...             write holding registers from REG, words in hex
  dump [--json]                 read everything, then every named field
  archive KIND [--from DATE] [--to DATE] [--full] [--csv FILE] [--xlsx FILE] [--raw FILE]
                                read an archive or journal (only what is new
                                when the history holds the meter)
  watch [--count N]             current parameters and status once a second
  config save|diff|write FILE [--identification] [--yes]
                                back the settings up into a configuration file,
                                compare the meter with one, or write one to it
  observe [--sources S,...] [--interval MS] [--count N | --seconds S] --csv FILE
                                record the observation stream into a readings file
  history restore SERIAL EVENT [--sections LIST] [--yes]
                                write a snapshot's sections back to the meter
Offline commands:
  history list|show SERIAL|diff SERIAL [A B]|export [SERIAL] [--csv FILE]
                                the meters' history kept by every meter command
  decode KIND FILE [--csv FILE] [--xlsx FILE]
                                decode a raw record file saved by archive --raw
  packet FILE... [--approximate] [--out FILE] [--report FILE.pdf ...]
                                calibration packet: sections, segments, errors,
                                the protocol of the session as a PDF document

Line options:
  --tcp HOST[:PORT]             TCP gateway (port 4001 when not given)
  --serial DEVICE               serial device (/dev/ttyUSB0, or a name in /dev)
  --baud N                      serial speed (default 19200)
  --modem NUMBER                dial NUMBER through a modem on the serial line
  --addr N                      Modbus address of the meter, 0..247 (default 1)
  --tcp-timeout MS              added to every reply time-out on TCP (default 1000)
  --tcp-pause MS                pause after every TCP exchange (default 0)
  --log                         exchange log lines and messages on stderr
  --stats                       the link statistics on stderr at the end
  --no-history                  record nothing into the meters' history

`zt-cli COMMAND --help` describes a command. Exit status: 0 success, 1 an
exchange or a file failed (the message is on stderr), 2 a usage error.
)";

// Keyed by command name. Main calls at() with a command that ParseArguments has already checked
// against kCommandOptions, so every command listed there needs an entry here.
const std::map<std::string, std::string> kCommandHelp{
    {"identify", R"(Usage: zt-cli LINE identify

Identifies the meter (report slave ID) and reads its serial number. Prints
"Model", "Modification", "Version" and "SerialNumber" lines. A meter of an
unknown model or software version fails with the meter's message.
)"},
    {"scan", R"(Usage: zt-cli LINE scan [--all] [--speeds LIST] [--addresses FROM-TO]

Finds meters whose speed or address is not known: sends the identification
request (function 17) at each speed and address with short time-outs fitted
to the speed, the likely settings first (address 1 at 19200 and 9600 bit/s,
the settings of --baud and --addr, address 1 at every speed, every address
at --baud, then the rest), and reads the serial number of each meter that
answers. Prints a header and one tab-separated line per meter as it is
found: speed, address, model, serial number, modification, version.
Over --tcp and --modem the line keeps its speed (printed as "-") and only
addresses are tried; --baud then gives the line's speed for the time-outs,
and the gateway's delay is --tcp-timeout (100 ms unless given).

  --all               scan everything (a bus may hold several meters);
                      without it the scan stops at the first meter
  --speeds LIST       comma-separated speeds (default 1200,2400,4800,9600,
                      19200,38400,57600,115200)
  --addresses FROM-TO the address range, within 1..247 (default 1-247)

Exit status 0 when a meter was found, 1 when none answered.
)"},
    {"read", R"(Usage: zt-cli LINE read REG COUNT

Reads COUNT (1..127) registers starting at REG in the five-digit numbering:
30001..65535 are input registers (function 4 from 40000 down), 40001..65535
holding registers (function 3); the range must lie inside one of the two.
No identification is made first, so this works with any Modbus slave.
Prints one line per register: "REG HEXWORD".
)"},
    {"write", R"(Usage: zt-cli LINE write REG WORD...

Writes the words (hex, 0x optional, 1..123 of them) to the holding registers
from REG (40001..65535) with function 16. No identification first. Fails
when the slave does not confirm the write.
)"},
    {"dump", R"(Usage: zt-cli LINE dump [--json]

Runs read-all (every input and holding register in requests of at most 127),
then prints every named field of every parameter block: numbers as numbers,
list fields by their texts, bit fields as the word and the names of the set
bits. --json prints one JSON document instead.
)"},
    {"archive",
     R"(Usage: zt-cli LINE archive KIND [--from DATE] [--to DATE] [--full] [--csv FILE] [--xlsx FILE] [--raw FILE]

KIND: hourly, daily, monthly, interval, ns (alarm journal) or operator.
Reads the records between the ring pointers (from the first record of DATE
on with --from, up to the last record of DATE with --to, which also keeps
only the rows dated within the period; DATE as YYYY-MM-DD or DD.MM.YYYY)
and prints the rows as the archive and journal pages show them,
tab-separated under the pages' column captions. --csv FILE writes them as
CSV (semicolon-separated, UTF-8) instead; --xlsx FILE as an Excel workbook
whose first row names the meter and the time of reading, with dates,
numbers and durations as typed cells; --raw FILE keeps the
records exactly as received for `decode`.
A reading that ends without its records fails (exit 1) and leaves the
files as they were. A damaged ring pointer ("Сбой указателя хвоста архива")
is told on stderr, with or without --log, and the reading goes on. A FILE
of "-" is standard output; a FIFO or a device is written into.
Every record read is kept in the meters' history. When the history holds
the kind's records up to some point and the meter's ring still continues
them, only the records after that point are asked for, and the rows shown
are the whole archive from the history (standard error tells how many are
new and since when the others were read). A cleared or wrapped ring is read
in full. --full reads from the ring's tail and shows only what was read;
--from and --to read the period as above.
)"},
    {"history", R"(Usage: zt-cli history list
       zt-cli history show SERIAL
       zt-cli history diff SERIAL [A B]
       zt-cli history export [SERIAL] [--csv FILE]
       zt-cli LINE history restore SERIAL EVENT [--sections LIST] [--yes]

The meters' history: every meter command records into it (unless
--no-history): identifications, settings snapshots after every read-all,
every write with the register words before (from the last read) and after
and its outcome, configuration files saved and compared, archive records.
The store is $ZT_HISTORY, else $XDG_DATA_HOME/zt-configurator/history.sqlite
(on Windows %LOCALAPPDATA%\zt-configurator\history.sqlite).

list    the meters with their first and last visits and number of events
show    the time line of the meter with that serial number; a write lists
        its registers (before -> after) and the fields it changed
diff    the fields that differ between two snapshots (event numbers A and B
        from show; the last two snapshots when not given)
export  the events (of one meter, or all), one line per changed field of a
        write, as CSV (semicolon-separated) on standard output or into FILE
restore reads the meter on LINE (kept as a snapshot), puts the sections of
        snapshot EVENT into it and checks each as the program's pages do;
        without --yes nothing is sent and the words and fields that would
        change are printed. LIST names sections, comma-separated:
        identification, calibration, outputs, work (default: every section
        the snapshot holds but the identification). The meter must be the
        snapshot's; every block written is recorded.
Fields are named by the captions of the program's pages.
)"},
    {"decode", R"(Usage: zt-cli decode KIND FILE [--csv FILE] [--xlsx FILE]

Decodes a raw record file written by `archive --raw` with the same KIND and
prints the rows like `archive` (or writes CSV with --csv, a workbook with
--xlsx). FILE is a regular
file of at most 65536 records, or "-" for standard input.
)"},
    {"watch", R"(Usage: zt-cli LINE watch [--count N]

Reads the current parameters once a second and prints the flow rate, both
totals and the three status words with the names of their set bits, until
interrupted (Ctrl+C) or, with --count, N times. A line that breaks is opened
again as observe does (see `zt-cli observe --help`), and the readings go on
only with the same meter.
)"},
    {"config", R"(Usage: zt-cli LINE config save FILE
       zt-cli LINE config diff FILE
       zt-cli LINE config write FILE [--identification] [--yes]

save   reads the meter (read-all) and writes its identification, calibration,
       output and work settings to the configuration file FILE with the values
       the program's pages show after a read-all. What an existing FILE holds
       besides is kept; a file that is not a configuration file is refused.
diff   reads the meter and prints each field of the sections FILE holds whose
       words, as a write of FILE would send them, differ from the meter's:
       the field's name in the register map, the file's value and the
       meter's value, tab-separated; a file the write would refuse is refused.
       Exit status 0 when none differ, 1 when some do.
write  writes the calibration, output and work settings of FILE to the meter,
       and its identification with --identification, each section checked by
       the check its page uses: a refusal prints its message and nothing is
       sent. Only the sections FILE holds are written; the others are named
       as skipped. Without --yes it prints the blocks it would write and the
       fields whose words would change, and sends nothing. A write that the
       meter does not confirm names the block that failed, the blocks written
       before it and those not sent, and exits 1.
)"},
    {"packet", R"(Usage: zt-cli packet FILE... [--approximate] [--out FILE]

Loads STRAIT and FlowPacketData files into one packet, sorts the points by
flow and distributes them into sections; with --approximate builds the
piecewise-linear segments from the sections and boundary marks. Prints the
segments and each point's section, marks, reference flow, code, meter flow
and error. --out FILE saves the packet as a STRAIT file.

--report FILE.pdf writes the protocol of the session (A4 PDF): the heading,
the points with their errors, the error graph, the approximation and, in
verification, each point's permitted error and verdict and the verdict of
the whole. The mode is the packet's ("Градуировка" for a rig file) unless
--mode gives it. The heading's fields, each printed as given (a dash when
not given):
  --mode calibration|verification
  --model TEXT  --modification TEXT  --serial-number TEXT  --version TEXT
  --dn TEXT
  --date TEXT             the session's date and time (default: now,
                          DD.MM.YYYY hh:mm)
  --rig TEXT  --rig-serial TEXT  --rig-due TEXT
                          the rig, its serial number, its calibration due date
  --operator TEXT  --temperature TEXT  --pressure TEXT
The permitted error (verification):
  --class 0,5|1|2 --qmax Q
                          the class's default table for the largest flow Q
  --limits FROM-TO:LIMIT;...
                          the table itself, flows in m3/h, limits in %
                          (e.g. "0.5-2:2;2-50:1"); a flow outside every range
                          has no permitted error and leaves no verdict
)"},
    {"observe", R"(Usage: zt-cli LINE observe [--sources S,...] [--interval MS]
                               [--count N | --seconds S] --csv FILE

Records the meter's observation stream (seven channels) into FILE in the
readings graph's format, which its "Загрузить" reads: a header line naming
the channels' quantities (empty for "Отключен"), then one line per sample,
its index and the seven values. Every delivery is written as it arrives, so
an interrupted recording keeps what it had; Ctrl+C ends it normally. Five
polls in a row without a reply (a dead line), or a write to FILE that fails
(a full disk), end it with exit status 1 and the number of samples that
reached the file.

A line that breaks (the serial device unplugged, the gateway's connection
lost, the modem's carrier lost) is said on stderr at once and opened again
after 1, 2, 4, 8, 15 and then every 30 s, each wait counted down on stderr;
a serial port is opened again by its stable name (the link it was opened
by, or its /dev/serial/by-id link), so that an adapter plugged in again
under another number is found. The recording goes on only when the meter
that answers has the same model and serial number; another meter ends it
with exit status 1. Ctrl+C stops the attempts; with --seconds they end with
the recording's time.

  --sources S,...   set the channels' quantities first: up to seven indices
                    (0..32) or names of the quantity list; missing channels
                    are set to "Отключен"
  --interval MS     the pause between polls, 30..2000 ms in steps of 10
                    (default 200)
  --count N         stop after N samples
  --seconds S       stop after S seconds
)"},
};

// Parses a whole number and checks it against the inclusive range low..high. Any failure becomes a
// usage error naming `what`, such as "REG must be a number from 30001 to 65535: 'x'".
int64_t ParseInt(const std::string& text, int64_t low, int64_t high, const std::string& what)
{
    int64_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw TUsageError(Format("%s must be a number from %lld to %lld: '%s'", what.c_str(),
                                 static_cast<long long>(low), static_cast<long long>(high), text.c_str()));
    return value;
}

uint16_t ParseHexWord(const std::string& text)
{
    std::string digits = text;
    // A leading 0x or 0X is dropped only when digits follow it, so "0x" alone stays and fails the
    // hex check.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw TUsageError("a word must be 1 to 4 hex digits: '" + text + "'");
    // At most four hex digits, so the value cannot exceed 0xFFFF: "0x1a" gives 0x001A.
    return static_cast<uint16_t>(std::stoul(digits, nullptr, 16));
}

TDateTime ParseDate(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    char tail = 0;
    TDateTime value = 0;
    // A return of 3 means the three fields matched and nothing followed. Any trailing character
    // fills `tail`, makes sscanf return 4, and the text is refused; TryEncodeDate also refuses a
    // day that does not exist.
    if ((std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3 ||
         std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &day, &month, &year, &tail) == 3) &&
        TryEncodeDate(year, month, day, value))
        return value;
    throw TUsageError("a date must be YYYY-MM-DD or DD.MM.YYYY: '" + text + "'");
}

// Stops an offline command once an interrupt has arrived.
void CheckInterrupt()
{
    // Raises the cancel text as an ordinary exception, which Main's last handler prints with exit
    // status 1.
    if (gInterrupt)
        throw Exception(kCancelText);
}

// An input file: a regular file of at most maxBytes, or "-" for standard
// input under the same bound.
std::string ReadInput(const std::string& path, uint64_t maxBytes)
{
    // A named file is read by ReadWholeFile under the same bound.
    if (path != "-")
        return ReadWholeFile(path, maxBytes);
    std::string content;
    for (;;) {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A read interrupted by a signal first checks for Ctrl+C, then reads again.
        if (n < 0 && errno == EINTR) {
            CheckInterrupt();
            continue;
        }
        if (n < 0)
            throw EOSError(errno, "Не удалось прочитать стандартный ввод");
        if (n == 0)
            return content;
        // Checked before appending, so the content never exceeds maxBytes; an input of exactly
        // maxBytes is accepted.
        if (content.size() + size_t(n) > maxBytes)
            throw Exception(
                Format("Стандартный ввод больше %llu байт", static_cast<unsigned long long>(maxBytes)));
        content.append(buffer, size_t(n));
    }
}

void Print(const std::string& text)
{
    // Flushed after every piece, so the output keeps its place among the messages on standard
    // error and reaches a pipe at once.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The command's words after the global options were taken out.
struct TCommandLine {
    std::string Command;
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options; // "--csv" -> value, "--json" -> ""
    // Set by --help or -h anywhere on the line, before or after the command.
    bool Help = false;
    // Recording is switched off, but the offline history actions still open the store.
    bool NoHistory = false;
};

// Options of each command: name and whether it takes a value.
const std::map<std::string, std::map<std::string, bool>> kCommandOptions{
    {"identify", {}},
    {"scan", {{"--all", false}, {"--speeds", true}, {"--addresses", true}}},
    {"read", {}},
    {"write", {}},
    {"dump", {{"--json", false}}},
    {"archive", {{"--from", true}, {"--to", true}, {"--full", false}, {"--csv", true}, {"--xlsx", true}, {"--raw", true}}},
    {"history", {{"--csv", true}, {"--sections", true}, {"--yes", false}}},
    {"decode", {{"--csv", true}, {"--xlsx", true}}},
    {"watch", {{"--count", true}}},
    {"packet",
     {{"--approximate", false}, {"--out", true}, {"--report", true}, {"--mode", true}, {"--model", true},
      {"--modification", true}, {"--serial-number", true}, {"--version", true}, {"--dn", true}, {"--date", true},
      {"--rig", true}, {"--rig-serial", true}, {"--rig-due", true}, {"--operator", true},
      {"--temperature", true}, {"--pressure", true}, {"--class", true}, {"--qmax", true}, {"--limits", true}}},
    {"config", {{"--identification", false}, {"--yes", false}}},
    {"observe", {{"--sources", true}, {"--interval", true}, {"--count", true}, {"--seconds", true}, {"--csv", true}}},
};

void ParseArguments(int argc, char** argv, TCliLineOptions& line, TCommandLine& command)
{
    // Two passes. Line options are taken from anywhere among the words; then the first remaining
    // word is the command, and the words after it are its options and positionals.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Returns the next word as the option's value and advances i past it. A missing value is a
    // usage error.
    auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size())
            throw TUsageError(args[i] + " needs a value");
        return args[++i];
    };
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--tcp") {
            std::string target = value(i);
            // rfind splits the port off at the last colon: "gw:502" gives host gw and port 502.
            // Without a colon the port stays 4001.
            const size_t colon = target.rfind(':');
            if (colon != std::string::npos) {
                line.TcpPort = int32_t(ParseInt(target.substr(colon + 1), 1, 65535, "the TCP port"));
                target = target.substr(0, colon);
            }
            if (target.empty())
                throw TUsageError("--tcp needs a host");
            line.TcpHost = target;
        } else if (a == "--serial") {
            line.SerialDevice = value(i);
        } else if (a == "--baud") {
            // The speed is only range-checked here; the channel decides whether it can use it.
            line.Baud = int32_t(ParseInt(value(i), 50, 4000000, "--baud"));
        } else if (a == "--modem") {
            line.ModemNumber = value(i);
        } else if (a == "--addr") {
            line.Address = int32_t(ParseInt(value(i), 0, 247, "--addr"));
        } else if (a == "--tcp-timeout") {
            line.TcpTimeout = int32_t(ParseInt(value(i), 0, 600000, "--tcp-timeout"));
            line.TcpTimeoutGiven = true;
        } else if (a == "--tcp-pause") {
            line.TcpPause = int32_t(ParseInt(value(i), 0, 600000, "--tcp-pause"));
        } else if (a == "--log") {
            line.Log = true;
        } else if (a == "--stats") {
            line.Stats = true;
        } else if (a == "--no-history") {
            command.NoHistory = true;
        } else if (a == "--help" || a == "-h") {
            command.Help = true;
        } else {
            rest.push_back(a);
        }
    }
    // With no command, Main prints the general help for --help and otherwise reports that no
    // command was given.
    if (rest.empty())
        return;
    command.Command = rest[0];
    const auto known = kCommandOptions.find(command.Command);
    if (known == kCommandOptions.end())
        throw TUsageError("unknown command '" + command.Command + "'");
    for (size_t i = 1; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // A word that starts with "-" followed by a digit is a positional, so a value such as "-5"
        // is not taken as an option.
        if (a.size() > 1 && a[0] == '-' &&
            !(a.size() > 1 && std::isdigit(static_cast<unsigned char>(a[1])))) {
            const auto option = known->second.find(a);
            if (option == known->second.end())
                throw TUsageError("unknown option '" + a + "' of " + command.Command);
            if (option->second) {
                if (i + 1 >= rest.size())
                    throw TUsageError(a + " needs a value");
                // The value is the next word whatever it holds, even one starting with "-". A
                // repeated option keeps its last value.
                command.Options[a] = rest[++i];
            } else {
                command.Options[a] = "";
            }
        } else {
            command.Positional.push_back(a);
        }
    }
    // These checks run after every word has been read, so the order of the options does not
    // matter.
    if (!line.TcpHost.empty() && !line.SerialDevice.empty())
        throw TUsageError("--tcp and --serial exclude each other");
    if (!line.ModemNumber.empty() && line.SerialDevice.empty())
        throw TUsageError("--modem needs --serial");
}

void NeedPositional(const TCommandLine& c, size_t low, size_t high)
{
    // Both bounds are inclusive: (2, 124) admits from 2 to 124 positionals.
    if (c.Positional.size() < low || c.Positional.size() > high)
        throw TUsageError(c.Command + ": wrong number of arguments (see zt-cli " + c.Command + " --help)");
}

// Identification without the stored flag: always asks the meter.
class TIdentifyAlgorithm : public ProcessAlgorithm {
public:
    explicit TIdentifyAlgorithm(ZT_Helper* device) : ProcessAlgorithm(nullptr), Device(device) {}
    void Execute() override
    {
        // Clearing the stored flag forces IdentifyDevice to ask the meter again instead of reusing
        // an earlier result.
        Device->SetIdentified(false);
        if (!Device->IdentifyDevice(Container, 2))
            throw Exception("Неизвестная версия прибора");
        // Also reads the two serial number registers, so Identify can print the serial number from
        // the model.
        Device->ReadRegisters(ZT_Fields::SerialNumber.Register, 2, Container, 2);
    }
    ZT_Helper* Device;
};

// One raw register transaction of the device helper, without identification.
class TRawRegisterAlgorithm : public ProcessAlgorithm {
public:
    // Reg is in the five-digit numbering, as typed on the line, and Count is the number of
    // registers.
    TRawRegisterAlgorithm(TRawRegisterHelper* helper, bool write, int32_t reg, int32_t count)
        : ProcessAlgorithm(nullptr), Helper(helper), Write(write), Reg(reg), Count(count)
    {
    }
    void Execute() override
    {
        // A false result becomes an exception, which Run reports as the operation's error.
        if (Write ? !Helper->WriteRegisters(Reg, Count, Container, 1)
                  : !Helper->ReadRegisters(Reg, Count, Container, 2))
            throw Exception(Write ? "the slave did not confirm the write" : "the read request cannot be built");
    }
    TRawRegisterHelper* Helper;
    bool Write;
    int32_t Reg, Count;
};

// "-" is standard output; anything else goes through the shared writer.
void WriteOut(const std::string& path, const std::string& data)
{
    if (path == "-")
        Print(data);
    else
        ::WriteFileAtomically(path, data);
}

// --xlsx and --csv may both be given, and both are written. The table is printed only when neither
// is given.
void PrintOrSaveTable(const ZT_namespace::TArchiveTableStruct& core, const TCommandLine& c)
{
    const auto xlsx = c.Options.find("--xlsx");
    if (xlsx != c.Options.end())
        ZT_namespace::WriteArchiveWorkbook(xlsx->second, {core});
    const auto csv = c.Options.find("--csv");
    if (csv != c.Options.end())
        WriteOut(csv->second, zt_cli::CsvText(zt_cli::PlainTable(core)));
    if (xlsx == c.Options.end() && csv == c.Options.end())
        Print(zt_cli::PlainText(zt_cli::PlainTable(core)));
}

void Identify(TCliSession& s)
{
    // Run throws if the identification fails, so the history record and the printed lines only
    // ever concern a known meter.
    s.Run(std::make_unique<TIdentifyAlgorithm>(&s.Device));
    gHistory->Identified(s.Device);
    const ZT_IdentityStruct identity = s.Device.Identity();
    uint32_t serial = 0;
    {
        // The serial number is taken from the model under its data lock, after the read made by
        // the identification.
        TDeviceHelperLocker locker(s.Device);
        serial = s.Device.Get(ZT_Fields::SerialNumber);
    }
    Print("Model: " + identity.ModelName + "\nModification: " + identity.Modification +
          "\nVersion: " + identity.Version + Format("\nSerialNumber: %u\n", unsigned(serial)));
}

// The scan's points from the options; the rest of the setup from the line.
ZT_ScanSetup ScanSetupOf(const TCliLineOptions& line, const TCommandLine& c)
{
    ZT_ScanSetup setup;
    // The scan stops at the first meter found unless --all is given.
    setup.StopAtFirst = c.Options.count("--all") == 0;
    // --baud serves as the likely first speed and as the line speed used for time-outs over TCP or
    // a modem.
    setup.LastSpeed = line.Baud;
    setup.LineSpeed = line.Baud;
    setup.LastAddressUsed = line.Address;
    const auto speeds = c.Options.find("--speeds");
    if (speeds != c.Options.end()) {
        setup.Speeds.clear();
        // Splits on commas and trims each item: " 9600, 19200" works, while an empty item between
        // two commas fails ParseInt.
        std::stringstream list(speeds->second);
        for (std::string item; std::getline(list, item, ',');)
            setup.Speeds.push_back(int32_t(ParseInt(Trim(item), 50, 4000000, "a speed of --speeds")));
        // Reached for an empty value, since getline yields no item from an empty string.
        if (setup.Speeds.empty())
            throw TUsageError("--speeds needs at least one speed");
    }
    const auto range = c.Options.find("--addresses");
    if (range != c.Options.end()) {
        // The first dash splits FROM from TO: "10-20" scans addresses 10 through 20.
        const size_t dash = range->second.find('-');
        if (dash == std::string::npos)
            throw TUsageError("--addresses must be FROM-TO: '" + range->second + "'");
        setup.FirstAddress = int32_t(ParseInt(range->second.substr(0, dash), 1, 247, "the first address"));
        setup.LastAddress = int32_t(ParseInt(range->second.substr(dash + 1), 1, 247, "the last address"));
        if (setup.FirstAddress > setup.LastAddress)
            throw TUsageError("--addresses: FROM must not exceed TO");
    }
    return setup;
}

std::string FoundLine(const ZT_FoundMeter& meter)
{
    // A speed of 0 or below means the line keeps its speed (TCP or modem), and it prints as "-".
    return Format("%s\t%d\t%s\t%s\t%s\t%s\n", meter.Speed > 0 ? std::to_string(meter.Speed).c_str() : "-",
                  int(meter.Address), meter.Model.c_str(),
                  meter.HasSerialNumber ? std::to_string(meter.SerialNumber).c_str() : "-",
                  meter.Modification.empty() ? "-" : meter.Modification.c_str(),
                  meter.Version.empty() ? "-" : meter.Version.c_str());
}

int Scan(TCliSession& s, const TCliLineOptions& line, const TCommandLine& c)
{
    NeedPositional(c, 0, 0);
    const ZT_ScanSetup setup = ScanSetupOf(line, c);
    auto state = std::make_shared<ZT_ScanState>();
    // Each meter is printed as soon as the scan reports it, before the scan ends.
    state->OnFound = [](const ZT_FoundMeter& meter) { Print(FoundLine(meter)); };
    Print("Speed\tAddress\tModel\tSerialNumber\tModification\tVersion\n");
    s.Run(std::make_unique<ZT_ScanAlgorithm>(&s.Chanel(), setup, state, nullptr));
    // Exit status 0 when at least one meter answered, 1 otherwise.
    if (!state->Get().Found.empty())
        return 0;
    std::fprintf(stderr, "%s\n", kScanNothingFoundText);
    return 1;
}

void Read(TCliSession& s, const TCommandLine& c)
{
    NeedPositional(c, 2, 2);
    const int32_t reg = int32_t(ParseInt(c.Positional[0], 30001, 65535, "REG"));
    const int32_t count = int32_t(ParseInt(c.Positional[1], 1, 127, "COUNT"));
    // For example, register 65500 with count 50 would end at 65549, so it is refused.
    if (reg + count - 1 > 65535)
        throw TUsageError("the range ends beyond register 65535");
    // One request reads one space: input registers end at 40000.
    if (reg <= 40000 && reg + count - 1 > 40000)
        throw TUsageError(Format("registers %d..%d cross from the input registers (up to 40000) into the "
                                 "holding registers; read each space on its own",
                                 reg, reg + count - 1));
    s.Open();
    s.Run(std::make_unique<TRawRegisterAlgorithm>(&s.Raw, false, reg, count));
    std::string text;
    // Each word comes from the helper's image at its five-digit register number, filled in by the
    // read just run.
    for (int32_t i = 0; i < count; ++i)
        text += Format("%d %04X\n", reg + i, unsigned(s.Raw.Word(reg + i)));
    Print(text);
}

void Write(TCliSession& s, const TCommandLine& c)
{
    // Two to 124 positionals: the register plus 1 to 123 words, the most one Modbus function 16
    // request carries.
    NeedPositional(c, 2, 124);
    const int32_t reg = int32_t(ParseInt(c.Positional[0], 40001, 65535, "REG"));
    const int32_t count = int32_t(c.Positional.size() - 1);
    if (reg + count - 1 > 65535)
        throw TUsageError("the range ends beyond register 65535");
    std::vector<uint16_t> words;
    for (size_t i = 1; i < c.Positional.size(); ++i)
        words.push_back(ParseHexWord(c.Positional[i]));
    s.Open();
    // The history needs the meter's identity; a slave that is no ZT meter
    // is written to all the same, with nothing recorded.
    std::optional<ZT_History::TMeterKeyStruct> meter;
    // Only with the history on. A failed identification is swallowed and leaves `meter` empty, so
    // the write still goes out, but an interrupt ends the command.
    if (gHistory->Store()) {
        try {
            s.Run(std::make_unique<TIdentifyAlgorithm>(&s.Device));
            meter = ZT_History::MeterKey(s.Device);
            gHistory->Identified(s.Device);
        } catch (const TCliInterrupted&) {
            throw;
        } catch (const Exception&) {
        }
    }
    {
        // The words go into the holding image at their offset from 40001, under the helper's lock.
        // The write algorithm is given only the register and count, so it sends them from that
        // image.
        TDeviceHelperLocker locker(s.Raw);
        for (int32_t i = 0; i < count; ++i)
            s.Raw.HoldingImage()[reg - 40001 + i] = words[size_t(i)];
    }
    try {
        s.Run(std::make_unique<TRawRegisterAlgorithm>(&s.Raw, true, reg, count));
    } catch (const TCliInterrupted&) {
        throw;
    } catch (const Exception&) {
        if (meter)
            gHistory->RawWrite(*meter, uint16_t(reg), words, false);
        throw;
    }
    if (meter)
        gHistory->RawWrite(*meter, uint16_t(reg), words, true);
}

void Dump(TCliSession& s, const TCommandLine& c)
{
    NeedPositional(c, 0, 0);
    s.Open();
    // Read-all fills the model first, and the snapshot is recorded before anything is printed.
    s.Run(std::make_unique<ZT_MultiReadWriteAlgorithm>(kReadAllOperation, &s.Device, nullptr, false));
    gHistory->Snapshot(s.Device);
    const ZT_IdentityStruct identity = s.Device.Identity();
    // The lock stays held while the whole text is built and printed.
    TDeviceHelperLocker locker(s.Device);
    Print(c.Options.count("--json") ? zt_cli::DumpJson(s.Device, identity)
                                    : zt_cli::DumpText(s.Device, identity));
}

int KindOf(const std::string& name)
{
    const int kind = zt_cli::ArchiveKindByName(name);
    if (kind < 0)
        throw TUsageError("unknown archive kind '" + name +
                          "' (hourly, daily, monthly, interval, ns, operator)");
    return kind;
}

void Archive(TCliSession& s, const TCommandLine& c)
{
    NeedPositional(c, 1, 1);
    const int kind = KindOf(c.Positional[0]);
    ZT_ReadArchiveDataSetup setup;
    setup.Kinds = {uint32_t(kind)};
    // One bit per kind: kind 2 gives the mask 0b100.
    setup.KindMask = 1 << kind;
    // A reading that ends without its records fails, instead of showing part of the archive.
    setup.FailIncomplete = true;
    if (const auto from = c.Options.find("--from"); from != c.Options.end()) {
        setup.SearchStart = true;
        setup.DateFrom = ParseDate(from->second);
    }
    if (const auto to = c.Options.find("--to"); to != c.Options.end()) {
        setup.SearchEnd = true;
        setup.DateTo = ParseDate(to->second);
    }
    s.Open();
    // With the history on, the history algorithm reads the records and stores them. Unless --full
    // is given, it may ask only for the records after those it already holds, and `result` tells
    // how many came from each source.
    if (gHistory->Store()) {
        ZT_History::TArchiveResultStruct result;
        s.Run(std::make_unique<ZT_History::ZT_HistoryArchiveAlgorithm>(
            setup, &s.Device, nullptr, gHistory->Store(), gHistory->Visit(), !c.Options.count("--full"), &result));
        gHistory->Identified(s.Device);
        // The result holds one entry per kind, indexed by the kind number.
        const ZT_History::TArchiveKindResultStruct& r = result.Kinds[size_t(kind)];
        // A problem with the store is printed in place of the counts.
        if (!result.Problem.empty())
            std::fprintf(stderr, "zt-cli: журнал приборов: %s\n", result.Problem.c_str());
        else if (r.Read && r.Shown != r.Requested)
            // What comes from the store says when it was read.
            std::fprintf(stderr, "zt-cli: %d records from the history (read %s .. %s), %d read now, %d new\n",
                         int(r.Shown), FormatDateTime("yyyy-mm-dd hh:nn:ss", r.FirstRead).c_str(),
                         FormatDateTime("yyyy-mm-dd hh:nn:ss", r.LastRead).c_str(), int(r.Requested),
                         int(r.Added));
    } else {
        s.Run(std::make_unique<ZT_ReadArchiveAlgorithm>(setup, &s.Device, nullptr));
    }
    ZT_namespace::TArchiveTableStruct table;
    std::string raw;
    // The source is taken from the model and the current time before the lock is taken, and is
    // stamped on the table after the table is built.
    const ZT_namespace::TArchiveSourceStruct source = ZT_namespace::ArchiveSource(s.Device, Now());
    {
        TDeviceHelperLocker locker(s.Device);
        // Journals and archives are kept in different vectors. The raw bytes are built next to the
        // table so that --raw can keep them.
        if (kind == kAlarmJournal || kind == kOperatorJournal) {
            table = zt_cli::KindTable(kind, {}, s.Device.JournalVector(kind));
            raw = zt_cli::RawJournal(s.Device.JournalVector(kind));
        } else {
            table = zt_cli::KindTable(kind, s.Device.ArchiveVector(kind), {});
            raw = zt_cli::RawArchive(s.Device.ArchiveVector(kind));
        }
    }
    table.Source = source;
    // Only --to filters the rows; --from alone only moves where the reading starts. With --to but
    // no --from, the period starts at 0, so only its end limits the rows.
    if (setup.SearchEnd) {
        // As the archive page shows a period: only the rows dated within it.
        const ZT_namespace::TPeriodStruct period{setup.SearchStart ? setup.DateFrom : 0, setup.DateTo};
        std::erase_if(table.Rows, [&period](const ZT_namespace::TArchiveRowStruct& row) {
            // Rows without a date are dropped as well.
            return !(row.Dated && period.Contains(row.Time));
        });
    }
    // --raw is written before the table, so a table output that then fails still leaves the raw
    // file written.
    if (const auto path = c.Options.find("--raw"); path != c.Options.end())
        WriteOut(path->second, raw);
    PrintOrSaveTable(table, c);
}

// A raw record file holds at most a whole ring of 65536 records.
constexpr uint64_t kMaxRawRecordBytes = 65536ull * kArchiveRecordSize;

void Decode(const TCommandLine& c)
{
    NeedPositional(c, 2, 2);
    const int kind = KindOf(c.Positional[0]);
    // An input larger than a whole ring of records is refused before any decoding.
    const std::string bytes = ReadInput(c.Positional[1], kMaxRawRecordBytes);
    // Ctrl+C during the read, or during decoding, stops the command before the next step.
    CheckInterrupt();
    auto table = zt_cli::DecodeRawTable(kind, bytes);
    // Standard input is named by a fixed text in the table's source line.
    table.Source.File = c.Positional[1] == "-" ? "стандартного ввода" : c.Positional[1];
    CheckInterrupt();
    PrintOrSaveTable(table, c);
}

// Says on stderr that the line broke and opens it again, the countdown on
// stderr too; returns when the same meter answers (see ReconnectMeter).
void ReconnectLine(ZT_Helper* device, const ZT_ReconnectSetup& setup, TInteractContainer* container,
                   const std::function<void(const std::string&)>& tell)
{
    // The channel's own reason for the loss, if it has one, is added to the message.
    const std::string reason = device->GetChanel()->LostReason();
    tell("Связь с прибором потеряна" + (reason.empty() ? std::string() : ": " + reason) +
         ". Канал будет открыт повторно");
    // The key is taken before reconnecting, and the meter that answers must match it. The same
    // tell function serves both of ReconnectMeter's message slots.
    ReconnectMeter(device, CurrentMeterKey(*device), setup, container, {tell, tell});
}

// ReconnectLine as an operation, so that Ctrl+C stops its waits.
class TReconnectLineAlgorithm : public ProcessAlgorithm {
public:
    TReconnectLineAlgorithm(TCliSession& session) : ProcessAlgorithm(nullptr), Session(session) {}
    void Execute() override
    {
        // Run executes this on the worker, so the interrupt can cancel the waits between attempts.
        ReconnectLine(&Session.Device, {}, Container, [this](const std::string& text) { Session.Say(text); });
    }
    TCliSession& Session;
};

void Watch(TCliSession& s, const TCommandLine& c)
{
    NeedPositional(c, 0, 0);
    // -1 means no limit: watch then runs until Ctrl+C.
    int64_t count = -1;
    if (const auto n = c.Options.find("--count"); n != c.Options.end())
        count = ParseInt(n->second, 1, INT32_MAX, "--count");
    s.Open();
    const TBlockStruct& block = ZT_namespace::ZT_Blocks::CurrentParamsBlock;
    // done counts successful readings only; a reconnection takes back the loop's increment.
    for (int64_t done = 0; count < 0 || done < count; ++done) {
        // The second between readings is measured from the start of each reading.
        const uint64_t start = GetTickCount64();
        try {
            s.Run(std::make_unique<ZT_ReadModbusRegAlgorithm>(block.First, block.Count, &s.Device, nullptr,
                                                              false));
        } catch (const TCliInterrupted&) {
            // Ctrl+C during a reading ends watch normally, with exit status 0.
            return;
        } catch (const TCliError&) {
            // Only a lost link is reopened; any other error ends the command.
            if (!s.Chanel().LinkLost)
                throw;
            // A broken line is opened again; the reading is not counted.
            try {
                s.Run(std::make_unique<TReconnectLineAlgorithm>(s));
            } catch (const TCliInterrupted&) {
                return;
            }
            // This cancels the loop's ++done, so a reconnection does not use up one of the
            // readings counted by --count.
            --done;
            continue;
        }
        // Called after every successful reading, though TCliHistory records the identification
        // only once.
        gHistory->Identified(s.Device);
        std::string line;
        {
            TDeviceHelperLocker locker(s.Device);
            using namespace ZT_Fields;
            // Flow rate and both totals, then each status word followed by the names of its set
            // bits.
            line = FormatDateTime("hh:nn:ss", Now()) +
                   Format(" Q=%.5f V+=%.6f V-=%.6f", double(s.Device.Get(Expense)), s.Device.Get(VolumeD),
                          s.Device.Get(VolumeR)) +
                   " HardwareNotStaff=" +
                   zt_cli::BitsText(s.Device.Get(HardwareNotStaff), HardwareNotStaff.Bits) +
                   " WorkModeFlags=" + zt_cli::BitsText(s.Device.Get(WorkModeFlags), WorkModeFlags.Bits) +
                   " SystemNotStaff=" + zt_cli::BitsText(s.Device.Get(SystemNotStaff), SystemNotStaff.Bits) +
                   "\n";
        }
        Print(line);
        // Leaves right after the last counted reading, without waiting out the rest of the second.
        if (count >= 0 && done + 1 >= count)
            break;
        // Sleeps in 20 ms steps so that Ctrl+C is noticed quickly. A slow reading shortens the
        // pause that follows it.
        while (GetTickCount64() - start < 1000 && !gInterrupt)
            Sleep(20);
        if (gInterrupt)
            return;
    }
}

// Polls observation records and writes every accepted sample to the file
// as it arrives, until the count or the time is reached or it is cancelled.
// A line that breaks is opened again (ReconnectMeter, its countdown told on
// standard error) and the recording goes on only with the same meter.
class TObserveAlgorithm : public ProcessAlgorithm {
public:
    // `written` refers to the caller's counter, so the count of samples in the file is there even
    // when Execute ends with an exception.
    TObserveAlgorithm(ZT_Helper* device, int32_t ticks, int64_t count, uint64_t durationMs, std::FILE* out,
                      const std::string& path, int64_t& written, std::function<void(const std::string&)> tell)
        : ProcessAlgorithm(nullptr), Device(device), Ticks(ticks), Count(count), DurationMs(durationMs),
          Out(out), Path(path), Written(written), Tell(std::move(tell))
    {
    }
    // Polls in a row without a reply that end a recording: the line is dead.
    static constexpr int kFailedPolls = 5;
    void Execute() override
    {
        // The start tick from which --seconds is measured, also used as the base of a
        // reconnection's deadline.
        const uint64_t start = GetTickCount64();
        int failed = 0;
        for (;;) {
            bool read = false;
            try {
                read = Device->ReadObservation(Container, 1);
                // Any reply, even one without new samples, resets the run of failed polls.
                failed = 0;
            } catch (const Exception& error) {
                TChanelHelperBase* chanel = Device->GetChanel();
                // A lost link is reopened unless a cancel is pending; a pending cancel falls
                // through to counting the failure, and the cancel check in the pause then ends the
                // loop.
                if (chanel && chanel->LinkLost && !CancelRequested(Container)) {
                    if (!Reconnect(start))
                        return;
                    // A successful reopening starts the run of failures over.
                    failed = 0;
                    continue;
                }
                // A recording keeps polling through a bad moment of the line,
                // not through a line that has died.
                if (++failed >= kFailedPolls)
                    throw Exception(Format("Запись показаний остановлена: %d опросов подряд без ответа (%s); "
                                           "записано отсчётов: %lld",
                                           failed, error.Message().c_str(), static_cast<long long>(Written)));
            }
            if (read) {
                std::vector<ObservationStruct> samples;
                Device->TakeObservations(samples);
                // Pending numbers the samples as they are written, starting at 0, so each line's
                // index is its position in the file.
                for (const ObservationStruct& sample : samples) {
                    std::array<double, ZT_Readings::kChanels> values;
                    for (size_t i = 0; i < values.size(); ++i)
                        values[i] = sample.Values[i];
                    const std::string line = ZT_Readings::ValueLine(Pending, values) + "\n";
                    if (std::fwrite(line.data(), 1, line.size(), Out) != line.size())
                        Fail(errno);
                    // Stops within a delivery once Count is reached, cutting off the rest: with
                    // Count 10 and 8 already written, a delivery of 5 writes only 2. A Count of -1
                    // never matches.
                    if (++Pending == Count)
                        break;
                }
                // Counted as written once they reached the file.
                if (std::fflush(Out) != 0)
                    Fail(errno);
                // Written moves only after a successful flush, so a failed flush reports the
                // earlier count.
                Written = Pending;
                if (Written == Count)
                    return;
            }
            // Checked only after a poll, so the recording can overrun --seconds by up to one poll
            // and one pause.
            if (DurationMs > 0 && GetTickCount64() - start >= DurationMs)
                return;
            // The pause is Ticks steps of 10 ms with a cancel check at each step: 20 ticks give
            // 200 ms.
            for (int32_t i = 0; i < Ticks; ++i) {
                Sleep(10);
                ::CheckCancel(Container, kCancelText);
            }
        }
    }
    [[noreturn]] void Fail(int error) const
    {
        // The message gives the file, the system error text for the errno value and the number of
        // samples that reached the file.
        throw Exception(Format("Ошибка сохранения файла %s: %s; записано отсчётов: %lld", Path.c_str(),
                               SysErrorMessage(error).c_str(), static_cast<long long>(Written)));
    }
    // Opens the broken line again; false when the recording's time ran out
    // meanwhile (the recording then ends as it would have).
    bool Reconnect(uint64_t start)
    {
        ZT_ReconnectSetup setup;
        // The reconnection's deadline is the end of the recording, so its waits do not outlast
        // --seconds.
        if (DurationMs > 0)
            setup.DeadlineTick = start + DurationMs;
        try {
            ReconnectLine(Device, setup, Container, Tell);
        } catch (const Exception& error) {
            // Past the deadline and not cancelled, the recording ends normally. A cancel is
            // rethrown as it is, and any other failure ends the recording with the count written
            // so far.
            if (setup.DeadlineTick != 0 && GetTickCount64() >= setup.DeadlineTick &&
                !CancelRequested(Container))
                return false;
            if (CancelRequested(Container))
                throw;
            throw Exception(Format("Запись показаний остановлена: %s; записано отсчётов: %lld",
                                   error.Message().c_str(), static_cast<long long>(Written)));
        }
        return true;
    }
    ZT_Helper* Device;
    int32_t Ticks;
    int64_t Count;
    uint64_t DurationMs;
    std::FILE* Out;
    std::string Path;
    int64_t& Written; // the caller's: the operation ends on its worker
    // Lines passed to the file so far; Written catches up with it at each flush.
    int64_t Pending = 0;
    std::function<void(const std::string&)> Tell;
};

std::vector<uint16_t> ParseSources(const std::string& list)
{
    std::vector<uint16_t> sources;
    size_t start = 0;
    // The `<=` makes the text after the last comma an item too, even when that text is empty.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(start, end - start);
        const auto& names = ObservationSourceList;
        // A name from the quantity list is taken by its position. Anything else must be an index
        // within the list.
        const auto named = std::find(names.begin(), names.end(), item);
        if (named != names.end())
            sources.push_back(uint16_t(named - names.begin()));
        else
            sources.push_back(uint16_t(ParseInt(item, 0, int64_t(names.size()) - 1, "a source")));
        start = end + 1;
    }
    // More than seven items is a usage error; fewer leaves the remaining channels to be switched
    // off by Observe.
    if (sources.size() > size_t(ZT_Readings::kChanels))
        throw TUsageError("--sources takes at most seven quantities");
    return sources;
}

// Writes one block from the model and records its outcome in the history.
void WriteBlockOf(TCliSession& s, const TBlockStruct& block)
{
    try {
        s.Run(std::make_unique<ZT_WriteModbusRegAlgorithm>(block.First, block.Count, &s.Device, nullptr));
    } catch (const TCliInterrupted&) {
        throw;
    } catch (const Exception&) {
        // A failed write records the block's name as its step; a confirmed write records none.
        gHistory->Write(s.Device, {{block.First, block.Count}}, false, std::string(block.Name));
        throw;
    }
    gHistory->Write(s.Device, {{block.First, block.Count}}, true, {});
}

void Observe(TCliSession& s, const TCommandLine& c)
{
    NeedPositional(c, 0, 0);
    const auto csv = c.Options.find("--csv");
    if (csv == c.Options.end())
        throw TUsageError("observe needs --csv FILE");
    if (c.Options.count("--count") && c.Options.count("--seconds"))
        throw TUsageError("--count and --seconds exclude each other");
    // With neither --count nor --seconds, the recording runs until Ctrl+C or a failure ends it.
    int64_t count = -1;
    uint64_t durationMs = 0;
    // 20 ticks of 10 ms: 200 ms between polls by default.
    int32_t ticks = 20;
    if (const auto n = c.Options.find("--count"); n != c.Options.end())
        count = ParseInt(n->second, 1, INT32_MAX, "--count");
    if (const auto n = c.Options.find("--seconds"); n != c.Options.end())
        durationMs = uint64_t(ParseInt(n->second, 1, 366 * 86400, "--seconds")) * 1000;
    if (const auto n = c.Options.find("--interval"); n != c.Options.end())
        ticks = PollTicks(int32_t(ParseInt(n->second, 30, 2000, "--interval") / 10));
    std::vector<uint16_t> sources;
    if (const auto n = c.Options.find("--sources"); n != c.Options.end())
        sources = ParseSources(n->second);

    s.Open();
    const TBlockStruct& block = ZT_Blocks::ObservationSetupBlock;
    if (c.Options.count("--sources")) {
        {
            TDeviceHelperLocker locker(s.Device);
            // Channels past the list are set to 0, and all seven channels go out in one block
            // write.
            for (int n = 1; n <= ZT_Readings::kChanels; ++n)
                s.Device.Set(ZT_Fields::ObservationChanel(n),
                             size_t(n) <= sources.size() ? sources[size_t(n - 1)] : uint16_t(0));
        }
        WriteBlockOf(s, block);
    }
    // The setup block is read back, after any write, so that the header names the quantities the
    // meter holds now.
    s.Run(std::make_unique<ZT_ReadModbusRegAlgorithm>(block.First, block.Count, &s.Device, nullptr, false));
    gHistory->Identified(s.Device);
    std::array<std::string, ZT_Readings::kChanels> names;
    {
        TDeviceHelperLocker locker(s.Device);
        for (int n = 1; n <= ZT_Readings::kChanels; ++n) {
            const uint16_t index = s.Device.Get(ZT_Fields::ObservationChanel(n));
            // Index 0, and any index past the list, leave the channel's name empty.
            if (index >= 1 && index < ObservationSourceList.size())
                names[size_t(n - 1)] = std::string(ObservationSourceList[index]);
        }
    }

    // Written as the samples arrive, not replaced at the end: a recording
    // cut short keeps every line written so far.
    std::FILE* out = std::fopen(csv->second.c_str(), "w");
    if (!out)
        throw EOSError(errno, "Не удалось открыть файл " + csv->second);
    // The closer closes the file if anything throws; on the normal path it is released so that
    // fclose's result can be checked.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(out, &std::fclose);
    const std::string header = ZT_Readings::HeaderLine(names) + "\n";
    // The header is flushed at once, so even a recording that ends at once leaves a file the graph
    // can load.
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size() || std::fflush(out) != 0)
        throw EOSError(errno, "Ошибка сохранения файла " + csv->second);
    // The samples of an earlier poll are not this recording's.
    std::vector<ObservationStruct> stale;
    // Discards the samples gathered before this recording, so the file's first line is this
    // recording's first sample.
    s.Device.TakeObservations(stale);
    int64_t written = 0;
    try {
        s.Run(std::make_unique<TObserveAlgorithm>(&s.Device, ticks, count, durationMs, out, csv->second,
                                                  written, [&s](const std::string& text) { s.Say(text); }));
    } catch (const TCliInterrupted&) {
        // Ctrl+C ends an open-ended recording.
    }
    // Closing is checked too, since buffered data may fail to reach the disk only at this point.
    if (std::fclose(closer.release()) != 0)
        throw EOSError(errno, "Ошибка сохранения файла " + csv->second);
    // The count is printed after a Ctrl+C as well.
    Print(Format("%lld samples written to %s\n", static_cast<long long>(written), csv->second.c_str()));
}

// The protocol's options of the packet command.
void ReportOptions(const TCommandLine& c, zt_cli::TPacketOptions& options)
{
    using StraitNamespace::ReportSetupStruct;
    const auto report = c.Options.find("--report");
    // Without --report, every option except --approximate and --out belongs to the report heading
    // and is refused.
    if (report == c.Options.end()) {
        for (const auto& [name, value] : c.Options)
            if (name != "--approximate" && name != "--out")
                throw TUsageError(name + " belongs to --report");
        return;
    }
    options.Report = report->second;
    // Both cannot use standard output, because the two files would mix.
    if (options.Report == "-" && options.Out == "-")
        throw TUsageError("--out and --report cannot both be standard output");
    ReportSetupStruct& setup = options.Setup;
    // Pairs each text option with the setup field it fills, so one loop sets them all.
    const std::pair<const char*, std::string ReportSetupStruct::*> texts[] = {
        {"--model", &ReportSetupStruct::Model},
        {"--modification", &ReportSetupStruct::Modification},
        {"--serial-number", &ReportSetupStruct::SerialNumber},
        {"--version", &ReportSetupStruct::Version},
        {"--dn", &ReportSetupStruct::Du},
        {"--date", &ReportSetupStruct::DateTime},
        {"--rig", &ReportSetupStruct::RigName},
        {"--rig-serial", &ReportSetupStruct::RigSerial},
        {"--rig-due", &ReportSetupStruct::RigCalibrationDue},
        {"--operator", &ReportSetupStruct::Operator},
        {"--temperature", &ReportSetupStruct::Temperature},
        {"--pressure", &ReportSetupStruct::Pressure},
        {"--class", &ReportSetupStruct::AccuracyClass},
    };
    for (const auto& [name, field] : texts)
        if (const auto value = c.Options.find(name); value != c.Options.end())
            setup.*field = value->second;
    if (setup.DateTime.empty())
        setup.DateTime = FormatDateTime("dd.mm.yyyy hh:nn", Now());
    if (const auto mode = c.Options.find("--mode"); mode != c.Options.end()) {
        // Each mode is accepted as an English word or as the Russian name the packet uses.
        if (mode->second == "calibration" || mode->second == "Градуировка")
            options.ReportMode = 0;
        else if (mode->second == "verification" || mode->second == "Поверка")
            options.ReportMode = 1;
        else
            throw TUsageError("--mode is calibration or verification: '" + mode->second + "'");
    }
    if (const auto limits = c.Options.find("--limits"); limits != c.Options.end()) {
        // A malformed table becomes a usage error carrying the parser's message.
        try {
            setup.Limits = StraitNamespace::ParseLimitTable(limits->second);
        } catch (const Exception& error) {
            throw TUsageError(error.what());
        }
    } else if (c.Options.count("--class") || c.Options.count("--qmax")) {
        const auto qmax = c.Options.find("--qmax");
        double q = 0;
        // !(q > 0) also refuses NaN.
        if (qmax == c.Options.end() || !TryStrToReal(qmax->second, q) || !(q > 0))
            throw TUsageError("--class needs --qmax, the largest flow in m3/h");
        // An unknown class yields an empty table, which is refused.
        setup.Limits = StraitNamespace::ClassLimits(setup.AccuracyClass, q);
        if (setup.Limits.empty())
            throw TUsageError("--class is one of 0,5 1 2 (or give --limits): '" + setup.AccuracyClass + "'");
    }
}

void Packet(const TCommandLine& c)
{
    if (c.Positional.empty())
        throw TUsageError("packet: at least one file (see zt-cli packet --help)");
    zt_cli::TPacketOptions options;
    options.Files = c.Positional;
    options.Approximate = c.Options.count("--approximate") > 0;
    if (const auto out = c.Options.find("--out"); out != c.Options.end())
        options.Out = out->second;
    ReportOptions(c, options);
    // Reads through ReadInput, so "-" means standard input, bounded by the packet file limit.
    // Ctrl+C is checked before each file.
    options.Read = [](const std::string& path) {
        CheckInterrupt();
        return ReadInput(path, StraitNamespace::kMaxPacketFileBytes);
    };
    // Writes through WriteOut, so "-" sends the file to standard output. Ctrl+C is checked before
    // each write.
    options.Write = [](const std::string& path, const std::string& data) {
        CheckInterrupt();
        WriteOut(path, data);
    };
    const std::string report = zt_cli::RunPacket(options);
    // With --out - or --report - standard output carries the file alone.
    if (options.Out != "-" && options.Report != "-")
        Print(report);
}

// zt-cli config: returns the exit status.
int Config(TCliSession& s, const TCommandLine& c)
{
    using namespace ZT_Pages;
    NeedPositional(c, 2, 2);
    const std::string& action = c.Positional[0];
    const std::string& path = c.Positional[1];
    // Unknown actions and misplaced options are refused before the file is looked at.
    if (action != "save" && action != "diff" && action != "write")
        throw TUsageError("config: unknown action '" + action + "' (save, diff, write)");
    if (action != "write" && (c.Options.count("--identification") || c.Options.count("--yes")))
        throw TUsageError("--identification and --yes belong to config write");

    // The file first: one that cannot be used costs no exchange, and an
    // unusable one is refused before anything could be written to it.
    std::unique_ptr<TRootConfiguration> root;
    struct stat st {};
    // stat tells an existing file from a missing one, and any other stat error is reported. A
    // missing file is accepted only for save.
    if (::stat(path.c_str(), &st) == 0)
        root = std::make_unique<TRootConfiguration>(path, kConfigurationRoot);
    else if (errno != ENOENT)
        throw EOSError(errno, "Не удалось открыть файл " + path);
    else if (action != "save")
        throw Exception("Файл не найден: " + path);
    TConfigSections file;
    // save does not read the file's sections, since it writes the meter's sections over them.
    if (root && action != "save")
        file = ReadSections(*root);

    // The sections to write: those the file holds; the identification
    // only when asked for.
    std::vector<TConfigSection> sections;
    std::vector<std::string> skipped;
    // For write, the identification is left out unless --identification is given; save and diff
    // take every section the file holds.
    for (TConfigSection section : kConfigSections) {
        if (action == "write" && section == TConfigSection::Identification &&
            !c.Options.count("--identification"))
            continue;
        if (file.Has(section))
            sections.push_back(section);
        else
            skipped.push_back(SectionElement(section));
    }
    // A file holding no usable section is refused before any exchange.
    if (action != "save" && sections.empty())
        throw Exception("В файле " + path + " нет разделов для записи");

    s.Open();
    // The read-all comes only after the file checks, so a bad file costs no exchange.
    s.Run(std::make_unique<ZT_MultiReadWriteAlgorithm>(kReadAllOperation, &s.Device, nullptr, false));
    gHistory->Snapshot(s.Device);

    if (action == "save") {
        TConfigSections meter;
        {
            TDeviceHelperLocker locker(s.Device);
            meter = zt_cli::SectionsOfDevice(s.Device);
        }
        // The root is built only now when the file did not exist before.
        if (!root)
            root = std::make_unique<TRootConfiguration>(path, kConfigurationRoot);
        WriteSections(*root, meter);
        root->Save();
        // The saved file is read back and recorded as it now is on disk.
        gHistory->File(s.Device, true, path, ReadWholeFile(path));
        Print(Format("Файл %s сохранен\n", path.c_str()));
        return 0;
    }
    // diff and write --yes record the file they use; a write without --yes records none.
    if (action == "diff" || c.Options.count("--yes"))
        gHistory->File(s.Device, false, path, ReadWholeFile(path));

    // The file's sections stored into the model as the pages store them,
    // each checked by the pages' one check; the meter's words kept aside.
    ZT_Helper meter;
    std::vector<const TBlockStruct*> blocks;
    std::vector<zt_cli::TDiffRow> rows;
    {
        TDeviceHelperLocker locker(s.Device);
        for (TConfigSection section : sections) {
            const TBlockStruct& block = SectionBlock(section);
            std::copy_n(s.Device.Words(block.First, block.Count), block.Count, meter.Words(block.First, block.Count));
            blocks.push_back(&block);
        }
        for (TConfigSection section : sections)
            if (const std::string refusal = StoreSection(s.Device, file, section); !refusal.empty())
                throw Exception(refusal);
        // Compares the model, now holding the file's values, with the meter's saved words, block
        // by block.
        rows = zt_cli::DiffWords(s.Device, meter, blocks);
    }
    std::string skippedText;
    for (const std::string& name : skipped)
        skippedText += (skippedText.empty() ? "" : ", ") + name;

    if (action == "diff") {
        std::string text;
        for (const zt_cli::TDiffRow& row : rows)
            text += row.Field + "\t" + row.File + "\t" + row.Meter + "\n";
        Print(text);
        // Exit status 1 tells a script that some field differs.
        return rows.empty() ? 0 : 1;
    }

    if (!skippedText.empty())
        Print("Not in the file, not written: " + skippedText + "\n");
    // Without --yes, write only reports the blocks and the changed fields, and sends nothing.
    if (!c.Options.count("--yes")) {
        std::string text = "Nothing sent (add --yes to write). Would write:\n";
        for (const TBlockStruct* block : blocks)
            text += Format("  %s: registers %u..%u\n", std::string(block->Name).c_str(), unsigned(block->First),
                           unsigned(block->First + block->Count - 1));
        text += rows.empty() ? "No register changes.\n"
                             : "Fields that change (field, new value, meter's value):\n";
        for (const zt_cli::TDiffRow& row : rows)
            text += "  " + row.Field + "\t" + row.File + "\t" + row.Meter + "\n";
        Print(text);
        return 0;
    }
    std::vector<std::string> written;
    // Blocks are written in kConfigSections order. The first failure names that block, the blocks
    // written before it and those not sent.
    for (size_t n = 0; n < blocks.size(); ++n) {
        const TBlockStruct& block = *blocks[n];
        try {
            WriteBlockOf(s, block);
            Print(std::string(block.WriteText) + "\n");
        } catch (const TCliInterrupted&) {
            throw;
        } catch (const Exception& error) {
            std::vector<std::string> rest;
            for (size_t k = n + 1; k < blocks.size(); ++k)
                rest.push_back(std::string(blocks[k]->Name));
            throw Exception(InterruptedWriteText(std::string(block.Name), error.Message(), written, rest));
        }
        written.push_back(std::string(block.Name));
    }
    return 0;
}

// zt-cli LINE history restore SERIAL EVENT: the snapshot's chosen sections
// written back after a read of the meter, or shown without --yes.
void HistoryRestore(TCliSession& s, const TCommandLine& c)
{
    using ZT_Pages::TConfigSection;
    ZT_History::ZT_HistoryStore* store = gHistory->Store();
    if (!store)
        throw Exception("Журнал приборов недоступен: восстанавливать нечего");
    // Positional[0] is "restore"; Main has already checked that there are exactly three
    // positionals.
    const std::string& serialText = c.Positional[1];
    const int64_t serial = ParseInt(serialText, 0, 0xFFFFFFFFll, "a serial number");
    const int64_t id = ParseInt(c.Positional[2], 1, INT64_MAX, "an event number");
    const auto meter = store->FindMeter(uint32_t(serial));
    if (!meter)
        throw Exception("В журнале нет прибора " + serialText);
    const auto snapshot = store->Event(id);
    // The event must exist, belong to this meter and be a snapshot.
    if (!snapshot || snapshot->Meter != meter->Id || snapshot->Kind != ZT_History::TEventKind::Snapshot)
        throw Exception("Нет снимка " + c.Positional[2] + " прибора " + serialText);

    // The sections asked for; by default every one the snapshot holds but
    // the identification, as a configuration file is written.
    const std::vector<TConfigSection> held = ZT_History::RestorableSections(*snapshot);
    std::vector<TConfigSection> sections;
    if (const auto list = c.Options.find("--sections"); list != c.Options.end()) {
        size_t start = 0;
        // Same splitting as --sources: the text after the last comma, even when empty, is an item
        // and must name a section.
        while (start <= list->second.size()) {
            // min maps npos to the end of the text, so the last item is taken.
            const size_t end = std::min(list->second.find(',', start), list->second.size());
            const std::string name = list->second.substr(start, end - start);
            const auto section = ZT_History::SectionByName(name);
            if (!section)
                throw TUsageError("--sections takes identification, calibration, outputs, work: '" + name + "'");
            sections.push_back(*section);
            start = end + 1;
        }
    } else {
        // The default is every section the snapshot holds except the identification.
        for (TConfigSection section : held)
            if (section != TConfigSection::Identification)
                sections.push_back(section);
    }

    // The meter as it is now, kept as a snapshot before anything changes.
    s.Open();
    s.Run(std::make_unique<ZT_MultiReadWriteAlgorithm>(kReadAllOperation, &s.Device, nullptr, false));
    gHistory->Snapshot(s.Device);
    ZT_History::TRestoreStruct restore;
    {
        TDeviceHelperLocker locker(s.Device);
        // PrepareRestore weighs the snapshot against the meter just read, and refuses with a
        // message when the restore cannot go ahead.
        restore = ZT_History::PrepareRestore(s.Device, meter->Key, *snapshot, sections);
    }
    if (!restore.Refusal.empty())
        throw Exception(restore.Refusal);
    if (!c.Options.count("--yes")) {
        Print("Nothing sent (add --yes to write). Would write:\n" + ZT_History::RestoreText(restore));
        return;
    }
    std::vector<std::string> written;
    // Written in the order PrepareRestore chose; a failure is reported as in config write.
    for (size_t n = 0; n < restore.Sections.size(); ++n) {
        const TBlockStruct& block = ZT_Pages::SectionBlock(restore.Sections[n]);
        try {
            WriteBlockOf(s, block);
            Print(std::string(block.WriteText) + "\n");
        } catch (const TCliInterrupted&) {
            throw;
        } catch (const Exception& error) {
            std::vector<std::string> rest;
            for (size_t k = n + 1; k < restore.Sections.size(); ++k)
                rest.push_back(std::string(ZT_Pages::SectionBlock(restore.Sections[k]).Name));
            throw Exception(InterruptedWriteText(std::string(block.Name), error.Message(), written, rest));
        }
        written.push_back(std::string(block.Name));
    }
}

int Main(int argc, char** argv, TCliLineOptions& line, std::optional<TLinkStatisticsStruct>& stats)
{
    TCommandLine c;
    try {
        ParseArguments(argc, argv, line, c);
        if (c.Help) {
            // --help with a command prints that command's help; with no command it prints the
            // general help.
            Print(c.Command.empty() ? kGeneralHelp : kCommandHelp.at(c.Command));
            return 0;
        }
        if (c.Command.empty())
            throw TUsageError("no command given");
        // Offline commands need no line and run before the line check.
        if (c.Command == "decode")
            return Decode(c), 0;
        if (c.Command == "packet")
            return Packet(c), 0;
        // restore is the only history action that talks to a meter, so after these checks it falls
        // through to the session path.
        if (c.Command == "history" && !c.Positional.empty() && c.Positional[0] == "restore") {
            NeedPositional(c, 3, 3);
            if (c.NoHistory)
                throw TUsageError("history restore reads the history: --no-history does not go with it");
            if (c.Options.count("--csv"))
                throw TUsageError("--csv belongs to history export");
        } else if (c.Command == "history") {
            if (c.Positional.empty())
                throw TUsageError("history: an action (list, show, diff, export, restore)");
            if (c.Options.count("--sections") || c.Options.count("--yes"))
                throw TUsageError("--sections and --yes belong to history restore");
            zt_cli::THistoryCommand command{c.Positional[0], {c.Positional.begin() + 1, c.Positional.end()}, {}};
            if (const auto csv = c.Options.find("--csv"); csv != c.Options.end())
                command.Csv = csv->second;
            const std::string& action = command.Action;
            const size_t n = command.Arguments.size();
            // diff takes a serial number, or a serial number and two event numbers; --csv belongs
            // to export alone.
            if ((action == "list" && n != 0) || (action == "show" && n != 1) ||
                (action == "diff" && n != 1 && n != 3) || (action == "export" && n > 1) ||
                (action != "export" && !command.Csv.empty()))
                throw TUsageError("history: wrong arguments (see zt-cli history --help)");
            // The offline actions open the store even under --no-history, which only stops
            // recording.
            ZT_History::ZT_HistoryStore store(ZT_History::ZT_HistoryStore::DefaultPath());
            if (!store.Problem().empty())
                std::fprintf(stderr, "zt-cli: %s\n", store.Problem().c_str());
            Print(zt_cli::RunHistory(store, command));
            return 0;
        }
        if (!line.HasLine())
            throw TUsageError(c.Command + " needs --tcp HOST[:PORT] or --serial DEVICE");

        // A scan waits for silence at every point: a gateway's usual second
        // would make it last for hours.
        if (c.Command == "scan" && !line.TcpTimeoutGiven)
            line.TcpTimeout = 100;
        // Made before the session so that the session's destructor can fill it, and main prints it
        // even after a failure.
        stats.emplace();
        TCliSession session(line, &gInterrupt);
        session.StatsOut = &*stats;
        // scan runs before any history exists, so it records nothing.
        if (c.Command == "scan") {
            const int status = Scan(session, line, c);
            session.Close();
            return status;
        }
        // read works with any slave without identification, so it records nothing.
        zt_cli::TCliHistory history(!c.NoHistory && c.Command != "read", line);
        // Set before any command runs, since every meter command below calls through gHistory.
        gHistory = &history;
        if (c.Command == "identify") {
            NeedPositional(c, 0, 0);
            session.Open();
            Identify(session);
        } else if (c.Command == "read") {
            Read(session, c);
        } else if (c.Command == "write") {
            Write(session, c);
        } else if (c.Command == "dump") {
            Dump(session, c);
        } else if (c.Command == "archive") {
            Archive(session, c);
        } else if (c.Command == "watch") {
            Watch(session, c);
        } else if (c.Command == "config") {
            const int status = Config(session, c);
            session.Close();
            return status;
        } else if (c.Command == "observe") {
            Observe(session, c);
        } else if (c.Command == "history") {
            HistoryRestore(session, c);
        }
        session.Close();
        return 0;
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "zt-cli: %s\nTry 'zt-cli --help'.\n", error.what());
        return 2;
    } catch (const TCliError& error) {
        if (!error.Logged)
            std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    ReduceTimerSlack();
    // Ctrl+C reaches OnStopRequest, which only sets gInterrupt for the running command to notice.
    SetUpConsole(OnStopRequest);
    IgnoreFileSizeSignal();
    TCliLineOptions line;
    std::optional<TLinkStatisticsStruct> stats;
    // line and stats are passed in so that --stats can still print after Main returns, whatever
    // its outcome.
    const int status = Main(argc, argv, line, stats);
    // At the very end, after the command's own messages, whatever its outcome.
    if (line.Stats && stats)
        std::fprintf(stderr, "%s\n", LinkStatisticsText(*stats).c_str());
    return status;
}
