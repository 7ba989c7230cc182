/*
 * Connects the command line to the meters' history store. TCliHistory records what a meter command
 * did, while RunHistory and EventText answer the offline history actions from the store. Every
 * recording goes through Try, which does nothing when there is no store and turns a failure of the
 * store into a line on standard error, so a command never fails because of the history. Snapshot,
 * Write and File first call Identified, so an identified meter's identification is stored once per
 * run, before their own event. RawWrite takes the meter's key from its caller instead. Write
 * events keep the words before and after, and WriteChanges maps them back to named fields for show
 * and export.
 */
#include "cli/clihistory.h"

#include "cli/cliarchive.h"
#include "util/fileutil.h"
#include "util/sysutil.h"

#include <cstdio>

using namespace ZT_History;

namespace zt_cli {

namespace {

std::string TimeText(TDateTime time)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", time);
}

// The channel text stored with each event. A TCP host takes precedence over the serial options,
// just as the session builds a TCP channel whenever a host is given.
std::string ChanelText(const TCliLineOptions& line)
{
    if (!line.TcpHost.empty())
        return Format("tcp %s:%d", line.TcpHost.c_str(), int(line.TcpPort));
    std::string text = Format("serial %s %d", line.SerialDevice.c_str(), int(line.Baud));
    if (!line.ModemNumber.empty())
        text += " modem " + line.ModemNumber;
    return text;
}

uint32_t ParseSerial(const std::string& text)
{
    int64_t value = 0;
    // Bounds the value to the uint32_t range so the cast cannot wrap: 4294967296 is refused
    // instead of becoming 0.
    if (!TryStrToInt(text, value) || value < 0 || value > 0xFFFFFFFFll)
        throw Exception("a serial number must be a number: '" + text + "'");
    return uint32_t(value);
}

TMeterRowStruct MeterOf(ZT_HistoryStore& store, const std::string& serial)
{
    const auto meter = store.FindMeter(ParseSerial(serial));
    if (!meter)
        throw Exception("В журнале нет прибора " + serial);
    return *meter;
}

std::string MeterTitle(const TMeterRowStruct& m)
{
    // The serial number is zero-padded to eight digits: 1234 prints as 00001234.
    return Format("%s %s %08u", m.Key.Model.c_str(), m.Key.Modification.c_str(), unsigned(m.Key.Serial));
}

// The fields a write changed: its words before against its words after.
std::vector<TFieldChangeStruct> WriteChanges(const TEventStruct& e)
{
    // Every block adds its words to `after`, but a block recorded without its earlier words adds
    // nothing to `before`.
    std::vector<TBlockWordsStruct> before, after;
    for (const TBlockWordsStruct& b : e.Blocks) {
        after.push_back({b.First, b.Words, {}});
        if (!b.Before.empty())
            before.push_back({b.First, b.Before, {}});
    }
    return CompareWords(WordMap(before), WordMap(after));
}

std::string WordsText(const std::vector<uint16_t>& words)
{
    std::string text;
    // Four hex digits per word, separated by spaces: {1, 0xABCD} gives "0001 ABCD".
    for (uint16_t w : words)
        text += Format(text.empty() ? "%04X" : " %04X", unsigned(w));
    return text;
}

} // namespace

TCliHistory::TCliHistory(bool enabled, const TCliLineOptions& line)
{
    // The visit is filled in even when the history is off, so Visit() always describes this run.
    visit_.Program = "zt-cli";
    visit_.Chanel = ChanelText(line);
    visit_.Address = line.Address;
    if (!enabled)
        return;
    try {
        // A store that opens with a problem is reported but still used; a store whose opening
        // throws is dropped, and every later record is skipped.
        store_ = std::make_unique<ZT_HistoryStore>(ZT_HistoryStore::DefaultPath());
        if (!store_->Problem().empty())
            std::fprintf(stderr, "zt-cli: %s\n", store_->Problem().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zt-cli: журнал приборов не ведётся: %s\n", error.what());
        store_.reset();
    }
}

// Wraps every store call: with no store the record is skipped, and any std::exception it raises is
// printed and swallowed.
template <class F> void TCliHistory::Try(F&& record)
{
    if (!store_)
        return;
    try {
        record();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zt-cli: журнал приборов: %s\n", error.what());
    }
}

void TCliHistory::Identified(ZT_Helper& device)
{
    // identified_ is set only after the record succeeds inside Try, so a failed recording is tried
    // again by the next call.
    if (identified_ || !device.IsIdentified())
        return;
    Try([&] {
        RecordIdentification(*store_, device, visit_);
        identified_ = true;
    });
}

void TCliHistory::Snapshot(ZT_Helper& device)
{
    Identified(device);
    // Identified returns quietly for an unidentified meter, so the check is repeated here before
    // recording.
    if (device.IsIdentified())
        Try([&] { RecordSnapshot(*store_, device, visit_); });
}

void TCliHistory::Write(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& ranges,
                        bool confirmed, const std::string& step)
{
    Identified(device);
    if (device.IsIdentified())
        Try([&] { RecordWrite(*store_, device, visit_, ranges, confirmed ? "confirmed" : "failed", step); });
}

void TCliHistory::RawWrite(const TMeterKeyStruct& key, uint16_t first, const std::vector<uint16_t>& values,
                           bool confirmed)
{
    // No Identified call here: the caller supplies the key, having identified the slave itself.
    Try([&] { RecordRawWrite(*store_, key, visit_, first, values, confirmed ? "confirmed" : "failed"); });
}

void TCliHistory::File(ZT_Helper& device, bool saved, const std::string& path, const std::string& content)
{
    Identified(device);
    if (device.IsIdentified())
        Try([&] { RecordFile(*store_, device, visit_, saved, path, content); });
}

std::string EventText(const TEventStruct& e)
{
    // One tab-separated line holds the id, time, kind, user@host, program and channel, followed by
    // the optional parts only when they are non-empty.
    std::string text = Format("%lld\t%s\t%s", static_cast<long long>(e.Id), TimeText(e.Time).c_str(),
                              std::string(EventKindName(e.Kind)).c_str());
    text += "\t" + e.User + "@" + e.Host + "\t" + e.Program + "\t" + e.Chanel;
    if (!e.Version.empty())
        text += "\tversion " + e.Version;
    if (!e.Outcome.empty())
        text += "\t" + e.Outcome;
    // A failed block write stores that block's name as its step, which shows here as " at NAME"
    // after the outcome.
    if (!e.Step.empty())
        text += " at " + e.Step;
    if (!e.Detail.empty())
        text += "\t" + e.Detail;
    text += "\n";
    // A snapshot prints only its size: three blocks of 10, 20 and 5 words print "3 blocks, 35
    // registers".
    if (e.Kind == TEventKind::Snapshot) {
        size_t words = 0;
        for (const TBlockWordsStruct& b : e.Blocks)
            words += b.Words.size();
        text += Format("\t%zu blocks, %zu registers\n", e.Blocks.size(), words);
    }
    if (e.Kind == TEventKind::Write) {
        for (const TBlockWordsStruct& b : e.Blocks) {
            // Inclusive range: First 40100 with 4 words prints 40100..40103. A "?" replaces the
            // before words when none were kept.
            text += Format("\t%u..%u\t", unsigned(b.First), unsigned(b.First + b.Words.size() - 1));
            text += (b.Before.empty() ? std::string("?") : WordsText(b.Before)) + " -> " + WordsText(b.Words) + "\n";
        }
        for (const TFieldChangeStruct& c : WriteChanges(e))
            text += "\t" + c.Field + "\t" + c.Before + " -> " + c.After + "\n";
    }
    return text;
}

std::string RunHistory(ZT_HistoryStore& store, const THistoryCommand& c)
{
    const auto& a = c.Arguments;
    if (c.Action == "list") {
        std::string text = "Serial\tModel\tModification\tFirst seen\tLast seen\tEvents\n";
        for (const TMeterRowStruct& m : store.Meters())
            text += Format("%08u\t%s\t%s\t%s\t%s\t%lld\n", unsigned(m.Key.Serial), m.Key.Model.c_str(),
                           m.Key.Modification.c_str(), TimeText(m.FirstSeen).c_str(), TimeText(m.LastSeen).c_str(),
                           static_cast<long long>(m.Events));
        return text;
    }
    if (c.Action == "show") {
        // MeterOf throws when the serial is not a number or is not in the store.
        const TMeterRowStruct meter = MeterOf(store, a.at(0));
        std::string text = MeterTitle(meter) + "\n";
        for (const TEventStruct& e : store.Events(meter.Id, true))
            text += EventText(e);
        return text;
    }
    if (c.Action == "diff") {
        const TMeterRowStruct meter = MeterOf(store, a.at(0));
        // Resolves an event number given on the line. A non-number, another meter's event and an
        // event without blocks all raise the same message.
        const auto event = [&](const std::string& id) {
            int64_t n = 0;
            std::optional<TEventStruct> e;
            if (TryStrToInt(id, n))
                e = store.Event(n);
            if (!e || e->Meter != meter.Id || e->Blocks.empty())
                throw Exception("Нет снимка " + id + " прибора " + a.at(0));
            return *e;
        };
        TEventStruct first, second;
        // Main admits only one or three arguments for diff, so the else branch is the one-argument
        // case.
        if (a.size() == 3) {
            first = event(a[1]);
            second = event(a[2]);
        } else {
            std::vector<TEventStruct> snapshots;
            for (const TEventStruct& e : store.Events(meter.Id, false))
                if (e.Kind == TEventKind::Snapshot)
                    snapshots.push_back(e);
            if (snapshots.size() < 2)
                throw Exception("В журнале меньше двух снимков прибора " + a.at(0));
            // Takes the last two snapshots in the order Events returned them. They are looked up
            // again through `event`, so the same checks apply to them.
            first = event(std::to_string(snapshots[snapshots.size() - 2].Id));
            second = event(std::to_string(snapshots.back().Id));
        }
        std::string text = Format("Field\t%lld %s\t%lld %s\n", static_cast<long long>(first.Id),
                                  TimeText(first.Time).c_str(), static_cast<long long>(second.Id),
                                  TimeText(second.Time).c_str());
        // One row for each field whose value differs between the two snapshots' word maps.
        for (const TFieldChangeStruct& ch : CompareWords(WordMap(first.Blocks), WordMap(second.Blocks)))
            text += ch.Field + "\t" + ch.Before + "\t" + ch.After + "\n";
        return text;
    }
    if (c.Action == "export") {
        TTable table;
        // Eighteen captions: fifteen event columns, plus Field, Before and After for the fields a
        // write changed.
        table.Captions = {"Serial", "Model",   "Modification", "Event", "Time",  "Kind",   "User",  "Host",
                          "Program", "Chanel", "Address",      "Version", "Outcome", "Step", "Detail", "Field",
                          "Before",  "After"};
        std::vector<TMeterRowStruct> meters;
        if (a.empty())
            meters = store.Meters();
        else
            meters.push_back(MeterOf(store, a[0]));
        for (const TMeterRowStruct& m : meters)
            for (const TEventStruct& e : store.Events(m.Id, true)) {
                const std::vector<std::string> row{Format("%08u", unsigned(m.Key.Serial)),
                                                   m.Key.Model,
                                                   m.Key.Modification,
                                                   std::to_string(e.Id),
                                                   TimeText(e.Time),
                                                   std::string(EventKindName(e.Kind)),
                                                   e.User,
                                                   e.Host,
                                                   e.Program,
                                                   e.Chanel,
                                                   e.Address >= 0 ? std::to_string(e.Address) : "",
                                                   e.Version,
                                                   e.Outcome,
                                                   e.Step,
                                                   e.Detail};
                const std::vector<TFieldChangeStruct> changes =
                    e.Kind == TEventKind::Write ? WriteChanges(e) : std::vector<TFieldChangeStruct>{};
                // An event with no changed field still gets one row, padded with empty cells to
                // all eighteen columns. A write with changes gets one full row per changed field
                // instead.
                if (changes.empty()) {
                    table.Rows.push_back(row);
                    table.Rows.back().resize(table.Captions.size());
                }
                for (const TFieldChangeStruct& ch : changes) {
                    table.Rows.push_back(row);
                    table.Rows.back().insert(table.Rows.back().end(), {ch.Field, ch.Before, ch.After});
                }
            }
        const std::string csv = CsvText(table);
        // When no file is named, or the file is "-", the CSV is returned for printing. Otherwise
        // it is written to the file and nothing is printed.
        if (c.Csv.empty() || c.Csv == "-")
            return csv;
        WriteFileAtomically(c.Csv, csv);
        return {};
    }
    throw Exception("history: unknown action '" + c.Action + "' (list, show, diff, export)");
}

} // namespace zt_cli
