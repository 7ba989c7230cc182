/*
 * Converts test points to and from separated text lines. Import drops a leading UTF-8 byte-order
 * mark and skips a header line when the options say there is one. It splits each remaining line at
 * the chosen separator and gives field k to the options' column k. Export writes an optional
 * caption line, then one line per point, with separators between all columns and the decimal mark
 * switched to the chosen one. A single ImportPacketOptionStruct carries the separator index, the
 * decimal choice, the header flag and the column order for both directions.
 */
#include "calibration/straittext.h"

#include "util/fileutil.h"
#include "util/sysutil.h"

namespace StraitNamespace {

const std::array<const char*, 4> SeparatorTexts = {"( ) Пробел", "(,) Запятая", "(;) Точка с зап.",
                                                   "(TAB) Табуляция"};
const std::array<const char*, 3> DecimalSeparatorTexts = {"(.) Точка", "(,) Запятая", "Системный"};

char SeparatorChar(uint8_t index)
{
    static const char chars[] = {' ', ',', ';', '\t'};
    // The indexes follow the order of SeparatorTexts: 0 space, 1 comma, 2 semicolon, 3 tab.
    return index < sizeof(chars) ? chars[index] : ';';
}

char SystemDecimalSeparator()
{
    return UserDecimalSeparator();
}

StraitColumnSet ImportOfferedColumns(StraitColumnSet editable)
{
    // The three point-structure columns are never offered. Import adds scSkip, to pass over a
    // field of the file; export adds scZeroValue.
    return (editable & ~(ColumnBit(scOffPoint) | ColumnBit(scFracturePoint) | ColumnBit(scNumSection))) |
           ColumnBit(scSkip);
}

StraitColumnSet ExportOfferedColumns(StraitColumnSet visible)
{
    return (visible & ~(ColumnBit(scOffPoint) | ColumnBit(scFracturePoint) | ColumnBit(scNumSection))) |
           ColumnBit(scZeroValue);
}

std::vector<std::string> SplitLine(const std::string& line, char separator)
{
    std::string text = line;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    std::vector<std::string> fields;
    size_t start = 0;
    // Each separator ends a field: "a;;b" gives "a", "", "b"; "a;" gives "a", ""; an empty line
    // gives one empty field.
    while (true) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

StraitPoint ImportLine(const std::string& line, const ImportPacketOptionStruct& options)
{
    const std::vector<std::string> fields = SplitLine(line, SeparatorChar(options.Separator));
    StraitPoint p;
    for (size_t k = 0; k < options.FileColumns.size(); ++k)
        SetFieldFromText(p, options.FileColumns[k], k < fields.size() ? fields[k] : std::string());
    return p;
}

StraitPointList ImportLines(const std::vector<std::string>& lines, const ImportPacketOptionStruct& options)
{
    StraitPointList points;
    for (size_t i = options.Header ? 1 : 0; i < lines.size(); ++i)
        points.push_back(ImportLine(lines[i], options));
    return points;
}

std::string ExportHeader(const ImportPacketOptionStruct& options)
{
    std::string line;
    for (size_t k = 0; k < options.FileColumns.size(); ++k) {
        if (k > 0)
            line += SeparatorChar(options.Separator);
        line += ColumnCaption(options.FileColumns[k]);
    }
    return line;
}

std::string ExportLine(const StraitPoint& point, const ImportPacketOptionStruct& options, char systemDecimal)
{
    char from = ',', to = '.';
    // By default commas become points. A comma is chosen (index 1), or the system's choice (index
    // 2) meets a comma locale, and then points become commas. Every such character in the cell
    // text is replaced.
    if (options.DecimalSeparator == 1 || (options.DecimalSeparator == 2 && systemDecimal == ','))
        from = '.', to = ',';
    std::string line;
    for (size_t k = 0; k < options.FileColumns.size(); ++k) {
        if (k > 0)
            line += SeparatorChar(options.Separator);
        const StraitColumn column = options.FileColumns[k];
        // These columns write an empty field but keep its separator, so each line has as many
        // fields as the header.
        if (column == scSkip || column == scZeroValue)
            continue;
        std::string text = CellText(point, column);
        for (char& ch : text)
            if (ch == from)
                ch = to;
        line += text;
    }
    return line;
}

std::vector<std::string> ExportLines(const StraitPointList& points, const ImportPacketOptionStruct& options,
                                     char systemDecimal)
{
    std::vector<std::string> lines;
    if (options.Header)
        lines.push_back(ExportHeader(options));
    for (const StraitPoint& p : points)
        lines.push_back(ExportLine(p, options, systemDecimal));
    return lines;
}

void WriteTextLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    WriteFileAtomically(path, text);
}

ImportedPointsStruct ImportText(std::string_view text, const ImportPacketOptionStruct& options,
                                size_t maxPoints)
{
    // A UTF-8 byte-order mark would otherwise become part of the first field.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    ImportedPointsStruct result;
    bool header = options.Header;
    ForEachLine(text, [&](std::string_view line) {
        // The header flag is spent on the first line. With maxPoints 2 and five lines without a
        // header, the result is 2 points and Cut 3; returning true keeps ForEachLine going to the
        // end.
        if (header)
            header = false;
        else if (result.Points.size() < maxPoints)
            result.Points.push_back(ImportLine(std::string(line), options));
        else
            ++result.Cut;
        return true;
    });
    return result;
}

ImportedPointsStruct ImportPacketText(const std::string& path, const ImportPacketOptionStruct& options,
                                      size_t maxPoints)
{
    return ImportText(ReadWholeFile(path), options, maxPoints);
}

void ExportPacketText(const std::string& path, const StraitPointList& points,
                      const ImportPacketOptionStruct& options, char systemDecimal)
{
    WriteTextLines(path, ExportLines(points, options, systemDecimal));
}

} // namespace StraitNamespace
