/*
 * Builds a calibration or verification protocol from rig packets and turns it into the printable
 * texts. BuildReport gathers the points that are not excluded from every packet, takes each
 * point's error from the source that the first packet's mode selects (SourceOf, then PointOf), and
 * sorts the points by reference flow. In verification it judges each point against the
 * permitted-error table through PermittedError and JudgePoint, then folds the point verdicts into
 * one report verdict. The Report* functions only read the finished StraitReport and share no other
 * state. Limit tables come either from a class default scaled by Qmax or from the
 * "from-to:limit;..." text that LimitTableText writes and ParseLimitTable reads back.
 */
#include "calibration/straitreport.h"

#include "util/sysutil.h"

#include <algorithm>
#include <cmath>

namespace StraitNamespace {

namespace {

// A default table row: the range as shares of Qmax and its limit in %.
struct ClassRow {
    // From and To are shares of Qmax, so 0.04 with a Qmax of 50 m³/h becomes 2 m³/h in
    // ClassLimits.
    double From;
    double To;
    double Limit;
};

// Name is compared exactly with the class text in ClassLimits, so "0.5" with a point does not
// match "0,5".
struct ClassTable {
    const char* Name;
    std::vector<ClassRow> Rows;
};

// The usual tables of electromagnetic meters: the main range from the
// transitional flow 0.04·Qmax up to Qmax, the lower ranges wider.
const std::vector<ClassTable>& ClassTables()
{
    // Built once on the first call. Neighbouring rows share a boundary (0.01, 0.04), and at that
    // flow PermittedError takes the smaller limit: for class "1" at 0.04·Qmax both 2.0 and 1.0
    // match, and 1.0 applies.
    static const std::vector<ClassTable> tables{
        {"0,5", {{0.004, 0.01, 2.0}, {0.01, 0.04, 1.0}, {0.04, 1.0, 0.5}}},
        {"1", {{0.004, 0.01, 5.0}, {0.01, 0.04, 2.0}, {0.04, 1.0, 1.0}}},
        {"2", {{0.004, 0.04, 5.0}, {0.04, 1.0, 2.0}}},
    };
    return tables;
}

// The error as the protocol prints it.
double Rounded(double error)
{
    // Rounds to three decimals, the "%.3f" the point table prints, so the verdict matches the
    // printed number: 0.5004 becomes 0.5 and passes a limit of 0.5, while 0.5006 becomes 0.501 and
    // fails.
    return std::round(error * 1000.0) / 1000.0;
}

std::string Dash(const std::string& text)
{
    // Heading values left empty print as a dash.
    return text.empty() ? "—" : text;
}

std::string Number(double value)
{
    // "%g" drops trailing zeros, so a limit of 2.0 prints as "2"; the limit text and the tables
    // use this form.
    return Format("%g", value);
}

double ReadNumber(const std::string& text, const std::string& item)
{
    double value = 0;
    // Rejects text that TryStrToReal cannot read, infinities, NaN and negative values; the message
    // quotes the whole item, not just the number.
    if (!TryStrToReal(text, value) || !std::isfinite(value) || value < 0)
        throw Exception("Неверная строка таблицы допусков: " + item);
    return value;
}

bool IsOutput1(ReportSource s)
{
    // Lets PointOf share one case per kind (volume or flow) between the two outputs.
    return s == ReportSource::Output1Volume || s == ReportSource::Output1Flow;
}

const char* SourceText(ReportSource s)
{
    // Code breaks out to the final return, and any value outside the enum prints the code text as
    // well.
    switch (s) {
    case ReportSource::Output1Volume:
        return "импульсный выход 1, по объему";
    case ReportSource::Output1Flow:
        return "импульсный выход 1, по расходу";
    case ReportSource::Output2Volume:
        return "импульсный выход 2, по объему";
    case ReportSource::Output2Flow:
        return "импульсный выход 2, по расходу";
    case ReportSource::Code:
        break;
    }
    return "показания прибора (код через аппроксимацию)";
}

// The meter's table always has five lines; the unused ones at its end are
// zero and say nothing.
LineList UsedLines(LineList lines)
{
    // Trims only from the end, and only lines whose A and B are both zero; a zero line between
    // used ones stays, and an all-zero list becomes empty.
    while (!lines.empty() && lines.back().A == 0 && lines.back().B == 0)
        lines.pop_back();
    return lines;
}

ReportPointStruct PointOf(const StraitPoint& p, ReportSource source, const StraitPacket& packet,
                          bool verification, const ErrorLimitTable& limits)
{
    // By default the error is dGizm against the reference flow Get, and it counts only when the
    // packet has segments; the output sources replace these three choices.
    ReportPointStruct r;
    r.Flow = p.Get;
    r.Volume = p.Vet;
    r.Duration = p.Tet;
    r.Temperature = p.tet;
    double reference = p.Get;
    double error = p.dGizm;
    bool computable = !packet.GetLines().empty();
    switch (source) {
    case ReportSource::Code:
        // The code's flow turned into litres over the measured time: m³/h × s / 3600 × 1000 =
        // /3.6, so 3.6 m³/h for 100 s gives 100 l.
        r.Measured = p.Gizm * p.Tet / 3.6;
        break;
    case ReportSource::Output1Volume:
    case ReportSource::Output2Volume:
        r.Pulses = IsOutput1(source) ? p.N1out : p.N2out;
        // The weight comes from the packet the point belongs to, not from the first packet.
        r.Weight = IsOutput1(source) ? packet.GetImpulseWeight1() : packet.GetImpulseWeight2();
        r.Measured = IsOutput1(source) ? p.Vout1 : p.Vout2;
        error = IsOutput1(source) ? p.dVout1 : p.dVout2;
        // A volume check compares against the reference volume Vet; a flow check keeps Get.
        reference = p.Vet;
        computable = true;
        break;
    case ReportSource::Output1Flow:
    case ReportSource::Output2Flow:
        r.Pulses = IsOutput1(source) ? p.N1out : p.N2out;
        r.Weight = IsOutput1(source) ? packet.GetImpulseWeight1() : packet.GetImpulseWeight2();
        r.Measured = IsOutput1(source) ? p.Gout1 : p.Gout2;
        error = IsOutput1(source) ? p.dGout1 : p.dGout2;
        computable = true;
        break;
    }
    // Without a reference there is nothing to compare with (the packet's
    // 100 % is its convention for that case, not a measured error).
    if (computable && reference > 0 && std::isfinite(reference) && std::isfinite(error))
        r.Error = error;
    // The limit is looked up by the reference flow. A point with a limit but no error is still
    // judged NoError, because JudgePoint checks the error first.
    if (verification) {
        r.Limit = PermittedError(limits, r.Flow);
        r.Verdict = JudgePoint(r.Error, r.Limit);
    }
    return r;
}

} // namespace

// Same names and order as ClassTables; the dialog fills its class list from this array.
const std::array<const char*, 3> AccuracyClassNames = {"0,5", "1", "2"};

ErrorLimitTable ClassLimits(const std::string& className, double qmax)
{
    ErrorLimitTable table;
    // The negated comparison also catches NaN; an unknown class falls through the loop, so it also
    // yields an empty table.
    if (!(qmax > 0) || !std::isfinite(qmax))
        return table;
    for (const ClassTable& c : ClassTables())
        if (className == c.Name)
            for (const ClassRow& row : c.Rows)
                table.push_back({row.From * qmax, row.To * qmax, row.Limit});
    return table;
}

std::string LimitTableText(const ErrorLimitTable& table)
{
    std::string text;
    for (const ErrorLimitStruct& row : table) {
        // The separator goes only between items, so there is no trailing ';'; {2, 10, 1} becomes
        // "2-10:1".
        if (!text.empty())
            text += ";";
        text += Number(row.FlowFrom) + "-" + Number(row.FlowTo) + ":" + Number(row.Limit);
    }
    return text;
}

ErrorLimitTable ParseLimitTable(const std::string& text)
{
    ErrorLimitTable table;
    size_t start = 0;
    // The <= lets the loop read the item after the last ';', or the whole text when there is none.
    // For "2-10:1;" the second pass finds an empty item, skips it, and start passes the size.
    // Empty text gives an empty table.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trim(text.substr(start, end - start));
        start = end + 1;
        if (item.empty())
            continue;
        const size_t colon = item.find(':');
        // The first '-' is the separator, so a typed minus sign ends the "from" number; negative
        // values are rejected by ReadNumber in any case.
        const size_t dash = item.find('-');
        if (colon == std::string::npos || dash == std::string::npos || dash > colon)
            throw Exception("Неверная строка таблицы допусков: " + item);
        ErrorLimitStruct row;
        row.FlowFrom = ReadNumber(item.substr(0, dash), item);
        row.FlowTo = ReadNumber(item.substr(dash + 1, colon - dash - 1), item);
        row.Limit = ReadNumber(item.substr(colon + 1), item);
        // Equal bounds pass, which makes a range of a single flow.
        if (row.FlowTo < row.FlowFrom)
            throw Exception("Неверная строка таблицы допусков: " + item);
        table.push_back(row);
    }
    return table;
}

std::optional<double> PermittedError(const ErrorLimitTable& table, double flow)
{
    std::optional<double> limit;
    // A NaN or infinite flow matches no row.
    if (!std::isfinite(flow))
        return limit;
    for (const ErrorLimitStruct& row : table)
        if (flow >= row.FlowFrom && flow <= row.FlowTo && (!limit || row.Limit < *limit))
            limit = row.Limit;
    return limit;
}

PointVerdict JudgePoint(std::optional<double> error, std::optional<double> limit)
{
    // A missing error takes precedence over a missing limit.
    if (!error)
        return PointVerdict::NoError;
    if (!limit)
        return PointVerdict::NoLimit;
    // The rounded error is taken in absolute value: -1.0004 rounds to -1.0 and passes a limit of
    // 1.
    return std::fabs(Rounded(*error)) <= *limit ? PointVerdict::Pass : PointVerdict::Fail;
}

ReportSource SourceOf(const PacketMode& mode)
{
    // Output 1 is checked before output 2: 1 means by volume, 2 by flow, and any other value
    // leaves the meter's code as the source.
    if (mode.OutputCheck1 == 1)
        return ReportSource::Output1Volume;
    if (mode.OutputCheck1 == 2)
        return ReportSource::Output1Flow;
    if (mode.OutputCheck2 == 1)
        return ReportSource::Output2Volume;
    if (mode.OutputCheck2 == 2)
        return ReportSource::Output2Flow;
    return ReportSource::Code;
}

StraitReport BuildReport(const ReportSetupStruct& setup, const std::vector<const StraitPacket*>& packets)
{
    StraitReport report;
    report.Setup = setup;
    // Coefficients are trimmed only when both lists are present; otherwise they are copied as
    // given, and ReportKoefTable prints nothing.
    if (setup.KoefBefore && setup.KoefAfter) {
        report.Setup.KoefBefore = UsedLines(*setup.KoefBefore);
        report.Setup.KoefAfter = UsedLines(*setup.KoefAfter);
    }
    const StraitPacket* first = nullptr;
    for (const StraitPacket* packet : packets) {
        // Null entries are skipped here and in the point loop; if none is left, the report keeps
        // its default mode, which is calibration with no verdict.
        if (!packet)
            continue;
        if (!first)
            first = packet;
        report.PacketNames += (report.PacketNames.empty() ? "" : ", ") + packet->GetName();
    }
    if (!first)
        return report;
    report.Mode = first->GetMode();
    report.Source = SourceOf(report.Mode);
    report.Segments = UsedLines(first->GetLines());

    // The flow is stored beside each point as the sort key.
    std::vector<std::pair<double, ReportPointStruct>> points;
    for (const StraitPacket* packet : packets) {
        if (!packet)
            continue;
        for (size_t i = 0; i < packet->PointCount(); ++i) {
            const StraitPoint& p = packet->Point(i);
            if (p.offPoint) {
                // Excluded points are counted for ReportExcludedText and are not listed.
                ++report.Excluded;
                continue;
            }
            points.emplace_back(p.Get,
                                PointOf(p, report.Source, *packet, report.Verification(), setup.Limits));
        }
    }
    // Rows in flow order, as a protocol lists them; equal flows keep their
    // order, so every front end prints the same rows.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        // Plain < gives no valid order with NaN; this clause puts every NaN flow after all
        // numbers, and NaN flows compare equal among themselves, so they keep their order.
        return a.first < b.first || (std::isnan(b.first) && !std::isnan(a.first));
    });
    for (auto& [flow, point] : points)
        report.Points.push_back(point);

    if (report.Verification()) {
        // Open starts true for an empty list, so a verification without points is Undetermined,
        // not Pass.
        bool fail = false, open = report.Points.empty();
        for (const ReportPointStruct& p : report.Points) {
            fail = fail || p.Verdict == PointVerdict::Fail;
            open = open || p.Verdict == PointVerdict::NoLimit || p.Verdict == PointVerdict::NoError;
        }
        // One failing point makes the report Fail even when other points have no limit or no
        // error.
        report.Verdict = fail   ? ReportVerdict::Fail
                         : open ? ReportVerdict::Undetermined
                                : ReportVerdict::Pass;
    }
    return report;
}

std::string ReportTitle(const StraitReport& report)
{
    return report.Verification() ? "Протокол поверки" : "Протокол градуировки";
}

std::vector<std::pair<std::string, std::string>> ReportHeading(const StraitReport& report)
{
    const ReportSetupStruct& s = report.Setup;
    // A method index beyond the texts is clamped, so it prints the last text.
    const size_t method = std::min<size_t>(report.Mode.PacketMethod, PacketMethodTexts.size() - 1);
    std::vector<std::pair<std::string, std::string>> lines{
        {"Прибор", Dash(s.Model)},
        {"Модификация", Dash(s.Modification)},
        {"Заводской номер", Dash(s.SerialNumber)},
        {"Версия ПО", Dash(s.Version)},
        {"Ду, мм", Dash(s.Du)},
        {"Режим", PacketTypeTexts[report.Verification() ? 1 : 0]},
        {"Дата и время", Dash(s.DateTime)},
        {"Установка", Dash(s.RigName)},
        {"Заводской номер установки", Dash(s.RigSerial)},
        {"Поверка установки действительна до", Dash(s.RigCalibrationDue)},
        {"Метод", PacketMethodTexts[method]},
        {"Погрешность определена по", SourceText(report.Source)},
    };
    // The accuracy class line is printed only in verification.
    if (report.Verification())
        lines.emplace_back("Класс точности", Dash(s.AccuracyClass));
    lines.emplace_back("Температура окружающего воздуха, °C", Dash(s.Temperature));
    lines.emplace_back("Атмосферное давление, кПа", Dash(s.Pressure));
    lines.emplace_back("Пакет", Dash(report.PacketNames));
    lines.emplace_back("Оператор", Dash(s.Operator));
    return lines;
}

ReportTable ReportPointTable(const StraitReport& report)
{
    ReportTable table;
    // Any output source adds the impulse and weight columns.
    const bool pulses = report.Source != ReportSource::Code;
    table.Captions = {"№", "Qэт, м³/ч", "tводы, °C", "Tизм, с", "Vэт, л"};
    if (pulses)
        table.Captions.insert(table.Captions.end(), {"N, имп", "Вес, л/имп"});
    const bool flow =
        report.Source == ReportSource::Output1Flow || report.Source == ReportSource::Output2Flow;
    table.Captions.push_back(flow ? "Qизм, м³/ч" : "Vизм, л");
    table.Captions.push_back("δ, %");
    if (report.Verification())
        table.Captions.insert(table.Captions.end(), {"δдоп, %", "Заключение"});

    // One scratch point with only Get set, so that flows go through the same CellText formatting
    // as the packet's scGet column.
    StraitPoint cell;
    for (size_t i = 0; i < report.Points.size(); ++i) {
        const ReportPointStruct& p = report.Points[i];
        cell.Get = p.Flow;
        std::vector<std::string> row{std::to_string(i + 1), CellText(cell, scGet),
                                     Format("%.1f", p.Temperature), Format("%.1f", p.Duration),
                                     Format("%.3f", p.Volume)};
        if (pulses)
            row.insert(row.end(), {Format("%d", p.Pulses), Number(p.Weight)});
        if (flow) {
            // A measured flow is formatted as a flow too; a measured volume is printed as litres
            // with three decimals.
            cell.Get = p.Measured;
            row.push_back(CellText(cell, scGet));
        } else {
            row.push_back(Format("%.3f", p.Measured));
        }
        // Adding 0.0 turns -0.0 into 0.0, so -0.0004 prints "0.000" rather than "-0.000".
        row.push_back(p.Error ? Format("%.3f", Rounded(*p.Error) + 0.0) : "—");
        if (report.Verification()) {
            row.push_back(p.Limit ? "±" + Number(*p.Limit) : "—");
            row.push_back(PointVerdictText(p.Verdict));
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

ReportTable ReportLimitTable(const StraitReport& report)
{
    ReportTable table;
    // Calibration has no limits, so the table stays empty with no captions either.
    if (!report.Verification())
        return table;
    table.Captions = {"Расход от, м³/ч", "Расход до, м³/ч", "δдоп, %"};
    for (const ErrorLimitStruct& row : report.Setup.Limits)
        table.Rows.push_back({Number(row.FlowFrom), Number(row.FlowTo), "±" + Number(row.Limit)});
    return table;
}

ReportTable ReportSegmentTable(const StraitReport& report)
{
    ReportTable table;
    // The boundary code prints as a whole number, A with eight significant digits and B with six.
    table.Captions = {"№", "Граничный код", "A, м³/ч на код", "B, м³/ч"};
    for (size_t i = 0; i < report.Segments.size(); ++i) {
        const LineApproximation& l = report.Segments[i];
        table.Rows.push_back(
            {std::to_string(i + 1), Format("%.0f", l.Stop), Format("%.8g", l.A), Format("%.6g", l.B)});
    }
    return table;
}

ReportTable ReportKoefTable(const StraitReport& report)
{
    ReportTable table;
    const ReportSetupStruct& s = report.Setup;
    if (!s.KoefBefore || !s.KoefAfter)
        return table;
    table.Captions = {"№", "Код до", "A до", "B до", "Код после", "A после", "B после"};
    // Rows run to the longer list; the shorter one is padded with dashes.
    const size_t count = std::max(s.KoefBefore->size(), s.KoefAfter->size());
    for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> row{std::to_string(i + 1)};
        // Pointers to both lists let one body fill the "before" columns and then the "after" ones.
        for (const LineList* lines : {&*s.KoefBefore, &*s.KoefAfter}) {
            if (i < lines->size()) {
                const LineApproximation& l = (*lines)[i];
                row.insert(row.end(), {Format("%.0f", l.Stop), Format("%.8g", l.A), Format("%.6g", l.B)});
            } else {
                row.insert(row.end(), {"—", "—", "—"});
            }
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::string ReportVerdictText(const StraitReport& report)
{
    std::string failed, open;
    for (size_t i = 0; i < report.Points.size(); ++i) {
        const PointVerdict v = report.Points[i].Verdict;
        std::string* list = v == PointVerdict::Fail                                    ? &failed
                            : v == PointVerdict::NoLimit || v == PointVerdict::NoError ? &open
                                                                                       : nullptr;
        if (list)
            *list += (list->empty() ? "" : ", ") + std::to_string(i + 1);
    }
    switch (report.Verdict) {
    case ReportVerdict::Pass:
        return "Заключение: годен";
    case ReportVerdict::Fail:
        return "Заключение: не годен (погрешность вне допуска в точках " + failed + ")";
    case ReportVerdict::Undetermined:
        // Undetermined with no points lists no numbers.
        return report.Points.empty()
                   ? "Заключение не сделано: нет точек"
                   : "Заключение не сделано: нет допуска или не определена погрешность в точках " + open;
    case ReportVerdict::None:
        // None is the calibration case and gives an empty text.
        break;
    }
    return "";
}

std::string ReportExcludedText(const StraitReport& report)
{
    return report.Excluded == 0 ? "" : Format("Исключено из протокола точек: %zu", report.Excluded);
}

std::vector<std::string> ReportSignatures(const StraitReport& report)
{
    const std::string who = report.Verification() ? "Поверитель" : "Исполнитель";
    // Without an operator name, 24 underscores leave room to write one by hand.
    const std::string name = report.Setup.Operator.empty() ? std::string(24, '_') : report.Setup.Operator;
    return {who + "  ____________________  /" + name + "/", "Дата  ____________________"};
}

const char* PointVerdictText(PointVerdict verdict)
{
    switch (verdict) {
    case PointVerdict::Pass:
        return "годен";
    case PointVerdict::Fail:
        return "не годен";
    case PointVerdict::NoLimit:
        return "нет допуска";
    case PointVerdict::NoError:
        return "не определена";
    case PointVerdict::None:
        // None (calibration) leaves the verdict cell empty.
        break;
    }
    return "";
}

} // namespace StraitNamespace
