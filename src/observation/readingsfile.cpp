/*
 * Converts between the readings text format and fixed arrays of seven channel names or seven
 * values, and streams a whole text through a callback. One splitter cuts lines on ';'. The header
 * parser and the value parser both skip field 0 and fill missing fields with empty names or zeros.
 * ReadReadingsText takes the first line as the header, parses each later line and hands its values
 * to the callback until the point limit is reached, then only counts the remaining lines.
 */
#include "observation/readingsfile.h"

#include "util/sysutil.h"

#include <algorithm>
#include <cmath>

namespace ZT_Readings {

namespace {

// Keeps every field, empty ones included: "a;;b" gives three fields, ";x" gives "" and "x", a
// trailing ';' adds a trailing empty field, and an empty line gives one empty field.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(';', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace

std::string HeaderLine(const std::array<std::string, kChanels>& names)
{
    std::string line;
    for (const std::string& name : names)
        line += ";" + name;
    return line;
}

std::string ValueLine(int64_t index, const std::array<double, kChanels>& values)
{
    // The index goes through long long so that "%lld" matches the argument on every platform.
    std::string line = Format("%lld", static_cast<long long>(index));
    for (double value : values)
        line += Format(";%G", std::isfinite(value) ? value : 0.0);
    return line;
}

std::array<std::string, kChanels> ParseHeader(const std::string& line)
{
    const std::vector<std::string> fields = SplitFields(line);
    std::array<std::string, kChanels> names;
    // Channel i takes field i + 1, because field 0 is the empty one in front of the first name.
    // Fields past the eighth are ignored.
    for (size_t i = 0; i < names.size(); ++i)
        if (i + 1 < fields.size())
            names[i] = fields[i + 1];
    return names;
}

std::array<double, kChanels> ParseValues(const std::string& line)
{
    std::string text = line;
    // Commas are swapped before splitting; this cannot merge fields, since the separator is ';'.
    std::replace(text.begin(), text.end(), ',', '.');
    const std::vector<std::string> fields = SplitFields(text);
    std::array<double, kChanels> values{};
    for (size_t i = 0; i < values.size(); ++i)
        if (i + 1 < fields.size())
            values[i] = StrToReal(fields[i + 1]);
    return values;
}

TReadingsFileStruct ReadReadingsText(std::string_view text, size_t maxPoints,
                                     const std::function<void(const std::array<double, kChanels>&)>& values)
{
    TReadingsFileStruct file;
    // The first line becomes the header even when it is empty. With maxPoints 2 and five value
    // lines, Points ends at 2 and Cut at 3; a cut line is never parsed.
    ForEachLine(text, [&](std::string_view line) {
        if (!file.HasHeader) {
            file.HasHeader = true;
            file.Names = ParseHeader(std::string(line));
        } else if (file.Points < maxPoints) {
            values(ParseValues(std::string(line)));
            ++file.Points;
        } else {
            ++file.Cut;
        }
        return true;
    });
    return file;
}

} // namespace ZT_Readings
