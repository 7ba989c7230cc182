#pragma once
// The protocol of a rig session: what a calibration or verification report
// holds and the pass/fail computation behind it. The window's "Протокол…"
// and `zt-cli packet --report` both build the report here and hand it to
// the same PDF renderer, so that the two print the same text for the same
// packet; every text of the document (headings, table cells, the verdict)
// is made in this unit, the renderer only lays them out.
//
// Which error a point is judged by follows the packet's checks: the first
// pulse output that is checked (by volume: its impulses times the weight
// against the reference volume; by flow rate: its flow against the
// reference flow), otherwise the meter's code through the packet's
// segments against the reference flow. Excluded points (`offPoint`) are
// left out of the protocol and counted.
//
// Permitted error: a table of flow ranges, each with its limit in %. A
// flow belongs to a range when From <= flow <= To; where ranges meet, the
// smaller limit applies. A point whose flow lies in no range has no
// permitted error ("нет допуска"), and then the verification has no
// verdict. A point passes when its error, rounded to the 0.001 % the
// protocol shows, is within the limit in absolute value (exactly at the
// limit passes).

#include "calibration/straitpacket.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace StraitNamespace {

// One flow range of the permitted-error table, flows in m³/h, limit in %.
struct ErrorLimitStruct {
    double FlowFrom = 0;
    double FlowTo = 0;
    double Limit = 0;
    bool operator==(const ErrorLimitStruct&) const = default;
};
using ErrorLimitTable = std::vector<ErrorLimitStruct>;

// The accuracy classes with default tables: ranges as shares of the
// meter's largest flow Qmax (see the user guide).
extern const std::array<const char*, 3> AccuracyClassNames;
// The default table of a class for a largest flow; empty for an unknown
// class or a Qmax that is not positive.
ErrorLimitTable ClassLimits(const std::string& className, double qmax);
// The table as one line, "from-to:limit;..." with "." as the point, and
// back. Parsing raises Exception naming the faulty item; a comma counts
// as the point in numbers typed with one.
std::string LimitTableText(const ErrorLimitTable& table);
ErrorLimitTable ParseLimitTable(const std::string& text);
// The permitted error at a flow; none when no range holds it.
std::optional<double> PermittedError(const ErrorLimitTable& table, double flow);

enum class PointVerdict {
    None,    // calibration: no verdict per point
    Pass,    // "годен"
    Fail,    // "не годен"
    NoLimit, // no permitted error for the flow
    NoError, // the error cannot be computed
};
// Judges an error against an optional limit (verification).
PointVerdict JudgePoint(std::optional<double> error, std::optional<double> limit);

enum class ReportVerdict { None, Pass, Fail, Undetermined };

// What the meter's error of a point is measured by.
enum class ReportSource { Code, Output1Volume, Output1Flow, Output2Volume, Output2Flow };
ReportSource SourceOf(const PacketMode& mode);

// The fields the user fills or the identification gives.
struct ReportSetupStruct {
    // The meter.
    std::string Model;
    std::string Modification;
    std::string SerialNumber;
    std::string Version;
    std::string Du;
    // When the session took place, as it is printed ("dd.mm.yyyy hh:nn").
    std::string DateTime;
    // The rig and its reference.
    std::string RigName;
    std::string RigSerial;
    std::string RigCalibrationDue;
    std::string Operator;
    // Ambient conditions; empty when not typed.
    std::string Temperature;
    std::string Pressure;
    // The accuracy class named on the protocol and its limits.
    std::string AccuracyClass;
    ErrorLimitTable Limits;
    // The meter's direct coefficients before and after, when the segments
    // were written into the meter during the session.
    std::optional<LineList> KoefBefore;
    std::optional<LineList> KoefAfter;
};

struct ReportPointStruct {
    double Flow = 0;        // reference flow `Get`, m³/h
    double Volume = 0;      // reference volume `Vet`, l
    double Duration = 0;    // `Tet`, s
    double Temperature = 0; // water, °C
    int32_t Pulses = 0;     // output checks only
    double Weight = 0;      // l per impulse, output checks only
    double Measured = 0;    // the meter's volume (l) or flow (m³/h)
    std::optional<double> Error;
    std::optional<double> Limit;
    PointVerdict Verdict = PointVerdict::None;
};

struct StraitReport {
    ReportSetupStruct Setup;
    std::string PacketNames; // the packets reported, joined by ", "
    PacketMode Mode;
    ReportSource Source = ReportSource::Code;
    std::vector<ReportPointStruct> Points; // by flow
    size_t Excluded = 0;
    LineList Segments;
    ReportVerdict Verdict = ReportVerdict::None;

    bool Verification() const { return Mode.PacketType == 1; }
};

// The report of the packets (the first one's mode and weights count); the
// points of all of them sorted by flow. Verdicts only in verification.
// Segments and coefficients lose their unused zero lines at the end.
StraitReport BuildReport(const ReportSetupStruct& setup, const std::vector<const StraitPacket*>& packets);

// The texts of the document.
struct ReportTable {
    std::vector<std::string> Captions;
    std::vector<std::vector<std::string>> Rows;
};
// "Протокол поверки" or "Протокол градуировки".
std::string ReportTitle(const StraitReport& report);
// The heading as label and value pairs, in print order; lines without a
// value are printed with a dash.
std::vector<std::pair<std::string, std::string>> ReportHeading(const StraitReport& report);
ReportTable ReportPointTable(const StraitReport& report);
// Empty without limits (calibration only).
ReportTable ReportLimitTable(const StraitReport& report);
// The approximation: boundary code, A, B per segment.
ReportTable ReportSegmentTable(const StraitReport& report);
// The coefficients before and after; empty unless both are known.
ReportTable ReportKoefTable(const StraitReport& report);
// "Заключение: ..." in verification; empty in calibration.
std::string ReportVerdictText(const StraitReport& report);
// The text under the point table naming the excluded points, or empty.
std::string ReportExcludedText(const StraitReport& report);
// The lines for the signatures at the end.
std::vector<std::string> ReportSignatures(const StraitReport& report);
const char* PointVerdictText(PointVerdict verdict);

} // namespace StraitNamespace
