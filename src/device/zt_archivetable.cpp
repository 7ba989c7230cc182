/*
 * Turns decoded archive and journal records into rows of cell texts under fixed column lists, and
 * builds whole tables for each kind. ArchiveTable and OperatorJournalTable make one row per
 * record, and ArchiveTable can drop rows outside a period. AlarmJournalTable makes one row per
 * event that AlarmEvents expands from the records of the chosen groups. ArchiveSource and
 * ArchiveSourceText describe the meter and the time the records came from. ArchiveFlagsText builds
 * the log text of one record's flags, and NumberCell and DurationCell parse cell texts back into
 * values.
 */
#include "device/zt_archivetable.h"

#include "device/zt_helper.h"
#include "device/zt_registers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ZT_namespace {

namespace {

bool IsJournalKind(int kind)
{
    return kind == kAlarmJournal || kind == kOperatorJournal;
}

} // namespace

TArchiveSourceStruct ArchiveSource(ZT_Helper& device, TDateTime readTime)
{
    TArchiveSourceStruct source;
    source.ReadTime = readTime;
    source.Model = device.Identity().ModelName;
    // Only the serial number is read under the device's data lock; the model name is taken from
    // Identity() before the lock is held.
    TDeviceHelperLocker locker(device);
    source.Serial = device.Get(ZT_Fields::SerialNumber);
    return source;
}

std::string ArchiveSourceText(const TArchiveSourceStruct& source)
{
    std::string text = source.Model.empty() ? "Прибор не определен" : "Прибор " + source.Model;
    // A serial of 0 is left out, and "не считан" is added only when the model is known, so an
    // unidentified meter reads just "Прибор не определен". A serial of 12345 prints as 00012345
    // through %08u.
    if (source.Serial != 0)
        text += Format(", заводской номер %08u", unsigned(source.Serial));
    else if (!source.Model.empty())
        text += ", заводской номер не считан";
    // A ReadTime of 0, as for records decoded from a file, leaves the read time out.
    if (source.ReadTime > 0)
        text += ", считано " + FormatDateTime("dd.mm.yyyy hh:nn:ss", source.ReadTime);
    if (!source.File.empty())
        text += ", записи из файла " + source.File;
    return text;
}

TDateTime LabelTime(int kind, TDateTime stamp)
{
    // Only the hourly archive is shifted, by one hour (1/24 of a day): a stamp at 13:00 gives
    // 14:00.
    return kind == kHourlyArchive ? stamp + 1.0 / 24 : stamp;
}

bool TPeriodStruct::Contains(TDateTime time) const
{
    // Only whole days are compared. With From at day 5, 07:12 and To at day 7, 21:36, a time of
    // day 7, 23:59 still belongs, and any time on day 4 does not.
    const double day = std::floor(time);
    return day >= std::floor(From) && day <= std::floor(To);
}

std::string ArchiveTableName(int kind)
{
    switch (kind) {
    case kIntervalArchive:
        return "Интервальный";
    case kHourlyArchive:
        return "Часовой";
    case kDailyArchive:
        return "Суточный";
    case kMonthlyArchive:
        return "Месячный";
    case kAlarmJournal:
        return "Журнал НС";
    case kOperatorJournal:
        return "Журнал оператора";
    default:
        return {};
    }
}

std::vector<TArchiveColumnStruct> ArchiveColumns()
{
    using K = TColumnKind;
    // There are sixteen columns, one for each of the sixteen cells that ArchiveRow fills.
    return {{"Дата/Время", 130, K::Date},      {"V+(м3/ч)", 110, K::Number},     {"V-(м3/ч)", 110, K::Number},
            {"Q(м3/ч)", 90, K::Number},        {"Qмин(м3/ч)", 90, K::Number},    {"Qмакс(м3/ч)", 90, K::Number},
            {"Тпр", 80, K::Duration},          {"Тобр", 80, K::Duration},        {"Тост", 80, K::Duration},
            {"Тпт", 80, K::Duration},          {"Тош", 80, K::Duration},         {"Твкл", 80, K::Duration},
            {"Тоткл", 80, K::Duration},        {"Аппаратные НС", 120, K::Text},  {"Флаги реж.раб", 120, K::Text},
            {"Системные НС", 120, K::Text}};
}

std::vector<TArchiveColumnStruct> OperatorJournalColumns()
{
    using K = TColumnKind;
    // The fourth value sets RightAligned for the parameter column only.
    return {{"Дата/Время", 130, K::Date},
            {"Параметр", 280, K::Text, true},
            {"Старое значение", 250, K::Text},
            {"Новое значение", 250, K::Text}};
}

std::vector<TArchiveColumnStruct> AlarmJournalColumns()
{
    using K = TColumnKind;
    return {{"Дата/Время", 135, K::Date}, {"Флаг / НС", 310, K::Text}, {"Снят / Установлен", 150, K::Text}};
}

TArchiveRowStruct ArchiveRow(const ArchiveStruct& record, int kind)
{
    bool valid = false;
    const ArchiveDecodeStruct d = DecodeArchiveRecord(record, kind, valid);
    TArchiveRowStruct row;
    // The row gets all 16 cells before the validity test, so an invalid record still has a
    // full-width row holding only its date text.
    row.Cells.resize(16);
    row.Cells[0] = d.DateText;
    if (!valid)
        return row;
    // A written page with an invalid stamp keeps its values but has no date.
    row.Time = d.Time;
    row.Dated = d.Time > 0;
    for (int i = 0; i < 5; ++i)
        row.Cells[1 + i] = d.ValueTexts[i];
    for (int i = 0; i < 5; ++i)
        row.Cells[6 + i] = d.DurationTexts[i];
    // The cells follow the column order Твкл, Тоткл, while the decoder keeps off time at index 5
    // and on time at index 6, so the two are taken crosswise.
    row.Cells[11] = d.DurationTexts[6]; // time on
    row.Cells[12] = d.DurationTexts[5]; // off
    for (int i = 0; i < 3; ++i)
        row.Cells[13 + i] = d.FlagTexts[i];
    return row;
}

TArchiveTableStruct ArchiveTable(int kind, const std::vector<ArchiveStruct>& records, const TPeriodStruct* period)
{
    TArchiveTableStruct table{kind, ArchiveTableName(kind), ArchiveColumns(), {}, {}};
    table.Rows.reserve(records.size());
    for (const ArchiveStruct& record : records) {
        TArchiveRowStruct row = ArchiveRow(record, kind);
        // With a period, undated rows are dropped along with rows outside it. Without a period,
        // every row is kept, undated ones included.
        if (period && !(row.Dated && period->Contains(row.Time)))
            continue;
        table.Rows.push_back(std::move(row));
    }
    return table;
}

TArchiveTableStruct OperatorJournalTable(const std::vector<JournalStruct>& records)
{
    TArchiveTableStruct table{
        kOperatorJournal, ArchiveTableName(kOperatorJournal), OperatorJournalColumns(), {}, {}};
    table.Rows.reserve(records.size());
    for (const JournalStruct& record : records) {
        bool valid = false;
        JournalDecodeStruct d = DecodeOperatorRecord(record, valid);
        TArchiveRowStruct row;
        row.Time = d.Time;
        // Operator journal rows are never filtered. A row counts as dated only when the record
        // decoded as valid and its stamp is positive.
        row.Dated = valid && d.Time > 0;
        row.Cells = {std::move(d.DateText), std::move(d.Name), std::move(d.OldValue), std::move(d.NewValue)};
        table.Rows.push_back(std::move(row));
    }
    return table;
}

std::vector<NotStaffPreDecodedStruct> AlarmEvents(const std::vector<JournalStruct>& records, uint32_t groupMask)
{
    std::vector<JournalStruct> kept;
    kept.reserve(records.size());
    for (const JournalStruct& record : records)
        if (record.Bytes[6] < 32 && (groupMask >> record.Bytes[6]) & 1u)
            kept.push_back(record);
    // Records are filtered before expansion, so every event comes from a kept record.
    return ExpandAlarmJournal(kept);
}

TArchiveRowStruct AlarmRow(const NotStaffPreDecodedStruct& event)
{
    bool valid = false;
    NotStaffDecodedStruct d = DecodeAlarmEvent(event, valid);
    TArchiveRowStruct row;
    row.Time = d.Time;
    row.Dated = valid && d.Time > 0;
    row.Cells = {std::move(d.DateText), std::move(d.Description), std::move(d.State)};
    return row;
}

TArchiveTableStruct AlarmJournalTable(const std::vector<JournalStruct>& records, uint32_t groupMask)
{
    TArchiveTableStruct table{kAlarmJournal, ArchiveTableName(kAlarmJournal), AlarmJournalColumns(), {}, {}};
    // Rows follow the expanded events, so their count can differ from the number of records.
    for (const NotStaffPreDecodedStruct& event : AlarmEvents(records, groupMask))
        table.Rows.push_back(AlarmRow(event));
    return table;
}

std::string ArchiveFlagsText(const ArchiveStruct& record, int kind)
{
    bool valid = false;
    const NotStaffArchiveDecodeStruct d = DecodeArchiveFlags(record, kind, valid);
    // Records that did not decode and both journal kinds give an empty text.
    if (!valid || IsJournalKind(kind))
        return {};
    std::string text = ArchiveTableName(kind) + " архив " + d.DateText + "\r\n";
    const std::pair<const char*, const std::string*> lists[3] = {{"Аппаратные НС\r\n", &d.HardwareText},
                                                                 {"Флаги режимов работы\r\n", &d.WorkModeText},
                                                                 {"Системные НС\r\n", &d.SystemText}};
    // A heading appears only when its list has text, and the separator line always ends the text.
    for (const auto& [heading, list] : lists)
        if (!list->empty())
            text += heading + *list + "\r\n";
    return text + "-----------------------------------------";
}

bool NumberCell(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed and the value must be finite. "1.5" gives 1.5, while "1.5x"
    // and "inf" give false; the empty case is rejected before strtod.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool DurationCell(const std::string& text, double& days)
{
    unsigned long long hours = 0;
    unsigned minutes = 0, seconds = 0;
    int used = 0;
    // %n stores how many characters were used, and the check compares that with the text length,
    // so trailing text is rejected. %2u limits minutes and seconds to two digits. "25:30:00" gives
    // (25·3600 + 1800) / 86400 = 1.0625 days.
    if (std::sscanf(text.c_str(), "%llu:%2u:%2u%n", &hours, &minutes, &seconds, &used) != 3 ||
        size_t(used) != text.size() || minutes > 59 || seconds > 59)
        return false;
    days = (double(hours) * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
    return true;
}

} // namespace ZT_namespace
