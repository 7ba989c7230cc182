/*
 * Wraps a pugixml document in TConfiguration nodes that read and write typed attributes, while
 * TRootConfiguration loads, checks and saves the file as a whole. The section functions map each
 * section struct to elements and attributes, and between the struct and the device model.
 * StoreSection takes a copy of the section's register block, then writes a struct's values through
 * TSectionStore, which records only the first refusal and stores nothing after it. It then checks
 * the stored values with CheckSection and puts the copy back if either step refused, so a refused
 * section leaves the block's words as they were.
 */
#include "pages/configuration.h"

#include "util/fileutil.h"
#include "util/sysutil.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <sstream>
#include <sys/stat.h>

using namespace ZT_namespace;

namespace ZT_Pages {

namespace {

// TConfiguration keeps the raw node pointer. A null pointer gives an empty pugi node, whose reads
// return empty values and whose writes do nothing.
pugi::xml_node NodeOf(pugi::xml_node_struct* node)
{
    return pugi::xml_node(node);
}

// A missing attribute text reads as an empty string before trimming.
std::string Trimmed(const char* text)
{
    return Trim(text ? std::string(text) : std::string());
}

[[noreturn]] void RaiseBadValue(pugi::xml_node node, const std::string& name, const char* text)
{
    // The message quotes the attribute's text as stored, without trimming.
    throw Exception(
        Format("Некорректное значение атрибута %s элемента %s: \"%s\"", name.c_str(), node.name(), text));
}

// A decimal integer of 32 bits; an unsigned one above INT32_MAX (a code
// boundary) keeps its bit pattern.
bool ParseInteger(const std::string& text, int32_t& value)
{
    // Accepts -2147483648 to 4294967295. For example "4294967295" becomes -1 (bits 0xFFFFFFFF),
    // while "4294967296" and "-2147483649" are refused.
    int64_t v = 0;
    if (!TryStrToInt(text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// The C locale's form, whatever the process's locale; a comma counts as
// the point, and the writer's forms of not-a-number and infinities read
// back as themselves.
bool ParseReal(std::string text, double& value)
{
    for (char& ch : text)
        if (ch == ',')
            ch = '.';
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes no leading '+', so one is skipped. A lone "+" then leaves nothing and
    // is refused. "1,5" reads as 1.5, and "1.5x" fails the end check.
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

pugi::xml_attribute Attribute(pugi::xml_node node, const std::string& name)
{
    pugi::xml_attribute a = node.attribute(name.c_str());
    // The attribute is reused when present, else appended after the node's other attributes.
    return a ? a : node.append_attribute(name.c_str());
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // Any successful stat counts as present; the file is then read rather than created.
    if (::stat(path.c_str(), &st) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    // Anything else (no permission on the folder, a broken medium) is not
    // "missing": the file must not be created over it.
    throw EOSError(errno, "Не удалось открыть файл " + path);
}

// An empty file or the declaration alone (as a missing file is created):
// an empty configuration rather than a broken one. Any other text without
// an element is not a configuration and is left alone.
bool DeclarationOnly(const std::string& text)
{
    std::string rest = Trim(text);
    // The three bytes of a UTF-8 byte order mark are dropped before looking for the declaration.
    if (rest.rfind("\xEF\xBB\xBF", 0) == 0) // a byte order mark
        rest = Trim(rest.substr(3));
    if (rest.rfind("<?xml", 0) == 0) {
        const size_t end = rest.find("?>");
        // A "<?xml" without its closing "?>" is not a bare declaration, so the parse error stands.
        if (end == std::string::npos)
            return false;
        rest = Trim(rest.substr(end + 2));
    }
    return rest.empty();
}

std::string DocumentText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    // Indented by two spaces and written as UTF-8, the same encoding the declaration names.
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

} // namespace

// TConfiguration

int32_t TConfiguration::ChildCount() const
{
    int32_t count = 0;
    // Counts every child node, comments and text included, not only elements; ReadKoefTable skips
    // the ones not named "Line".
    for (pugi::xml_node child = NodeOf(Node).first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

std::string TConfiguration::NodeName() const
{
    return NodeOf(Node).name();
}

TConfiguration TConfiguration::ChildNodes(int32_t index) const
{
    // Both a negative index and one past the last child give an empty configuration.
    if (index < 0)
        return {};
    pugi::xml_node child = NodeOf(Node).first_child();
    for (int32_t i = 0; child && i < index; ++i)
        child = child.next_sibling();
    return child ? TConfiguration(Doc, child.internal_object()) : TConfiguration();
}

TConfiguration TConfiguration::ChildNodeByName(const std::string& name) const
{
    // A missing child is created here, so reading a section through this call adds its elements to
    // the document, and the next save writes them.
    if (!Node)
        return {};
    pugi::xml_node child = NodeOf(Node).child(name.c_str());
    return child ? TConfiguration(Doc, child.internal_object()) : AddChild(name);
}

// Unlike ChildNodeByName, this never creates the element; ReadSections relies on this to tell
// which sections the file has.
TConfiguration TConfiguration::ChildIfAny(const std::string& name) const
{
    if (!Node)
        return {};
    pugi::xml_node child = NodeOf(Node).child(name.c_str());
    return child ? TConfiguration(Doc, child.internal_object()) : TConfiguration();
}

TConfiguration TConfiguration::AddChild(const std::string& name) const
{
    if (!Node)
        return {};
    return TConfiguration(Doc, NodeOf(Node).append_child(name.c_str()).internal_object());
}

// Removes every child node but keeps the node's own attributes.
void TConfiguration::ClearChildren() const
{
    pugi::xml_node node = NodeOf(Node);
    while (pugi::xml_node child = node.first_child())
        node.remove_child(child);
}

// A missing attribute gives def, stored first when storeDefault is set. A present attribute must
// parse after trimming, else the read throws with the raw text.
int32_t TConfiguration::ReadInteger(const std::string& name, int32_t def, bool storeDefault) const
{
    const pugi::xml_attribute a = NodeOf(Node).attribute(name.c_str());
    if (!a) {
        if (storeDefault)
            WriteInteger(name, def);
        return def;
    }
    int32_t value = 0;
    if (!ParseInteger(Trimmed(a.value()), value))
        RaiseBadValue(NodeOf(Node), name, a.value());
    return value;
}

// Same rules as ReadInteger, with the value parsed by ParseReal, so "1,5" and " 2.5 " are both
// accepted.
double TConfiguration::ReadFloat(const std::string& name, double def, bool storeDefault) const
{
    const pugi::xml_attribute a = NodeOf(Node).attribute(name.c_str());
    if (!a) {
        if (storeDefault)
            WriteFloat(name, def);
        return def;
    }
    double value = 0;
    if (!ParseReal(Trimmed(a.value()), value))
        RaiseBadValue(NodeOf(Node), name, a.value());
    return value;
}

// The text comes back as stored, without trimming and without any check.
std::string TConfiguration::ReadString(const std::string& name, const std::string& def,
                                       bool storeDefault) const
{
    const pugi::xml_attribute a = NodeOf(Node).attribute(name.c_str());
    if (!a) {
        if (storeDefault)
            WriteString(name, def);
        return def;
    }
    return a.value();
}

void TConfiguration::WriteInteger(const std::string& name, int32_t value) const
{
    // Written signed, so a stored code above INT32_MAX appears as a negative number, which
    // ParseInteger reads back to the same bits.
    WriteString(name, Format("%d", value));
}

void TConfiguration::WriteFloat(const std::string& name, double value) const
{
    // Seventeen significant digits give back the same double.
    WriteString(name, Format("%.17g", value));
}

void TConfiguration::WriteString(const std::string& name, const std::string& value) const
{
    // On an empty configuration the write is dropped.
    if (Node)
        Attribute(NodeOf(Node), name).set_value(value.c_str());
}

// TRootConfiguration

namespace {

// A new document starts with its XML declaration.
void AddDeclaration(pugi::xml_document& doc)
{
    // Version 1.0 and UTF-8, the encoding DocumentText writes.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
}

} // namespace

// Node stays null until SetRoot below picks or makes the root element.
TRootConfiguration::TRootConfiguration(const std::string& fileName, const std::string& rootName)
    : TConfiguration(std::make_shared<pugi::xml_document>(), nullptr), FileName_(fileName)
{
    if (FileExists(fileName)) {
        const std::string text = ReadWholeFile(fileName);
        // Text in another encoding (an editor's Windows-1251, say) would
        // lose the attributes whose names are Cyrillic and load their
        // defaults in silence: such a file is refused as a whole.
        const bool wide = text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0 ||
                          text.rfind(std::string("\0\0\xFE\xFF", 4), 0) == 0;
        // The reported position is the offset of the first byte that is not valid UTF-8.
        if (const size_t bad = FirstNonUtf8(text); !wide && bad != std::string::npos)
            throw Exception(Format("Ошибка чтения XML файла %s: текст не в кодировке UTF-8 (байт %zu); "
                                   "сохраните файл в UTF-8",
                                   fileName.c_str(), bad));
        const pugi::xml_parse_result result =
            Doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
        // A parse failure is raised, except when the document has no element and the text is empty
        // or a bare declaration; SetRoot then adds the root.
        if (!result && !(result.status == pugi::status_no_document_element && DeclarationOnly(text)))
            throw Exception(Format("Ошибка чтения XML файла %s: %s (позиция %lld)", fileName.c_str(),
                                   result.description(), static_cast<long long>(result.offset)));
    } else {
        // The file is made by the first Save, so that a save that fails
        // leaves no empty file behind.
        AddDeclaration(*Doc);
    }
    SetRoot(rootName);
}

TRootConfiguration::TRootConfiguration(const std::string& rootName)
    : TConfiguration(std::make_shared<pugi::xml_document>(), nullptr)
{
    AddDeclaration(*Doc);
    SetRoot(rootName);
}

void TRootConfiguration::SetRoot(const std::string& rootName)
{
    pugi::xml_node element = Doc->document_element();
    // With an empty root name the existing document element is used as it is, possibly none, which
    // gives an empty configuration.
    if (rootName.empty()) {
        Node = element.internal_object();
        return;
    }
    if (element && rootName != element.name())
        // A second root would make the file unreadable, and the file is
        // somebody else's anyway.
        throw Exception(Format("Файл %s не является файлом конфигурации: корневой элемент %s вместо %s",
                               FileName_.c_str(), element.name(), rootName.c_str()));
    // Reached only when there is no element, so the new root is the only one.
    if (!element)
        element = Doc->append_child(rootName.c_str());
    Node = element.internal_object();
}

std::string TRootConfiguration::Text() const
{
    // A file without its declaration gets one on the next save.
    if (Doc->first_child().type() != pugi::node_declaration) {
        pugi::xml_node decl = Doc->prepend_child(pugi::node_declaration);
        decl.append_attribute("version").set_value("1.0");
        decl.append_attribute("encoding").set_value("UTF-8");
    }
    return DocumentText(*Doc);
}

void TRootConfiguration::Save() const
{
    try {
        // The whole text is built before writing, so a failure in Text leaves the file untouched.
        WriteFileAtomically(FileName_, Text());
    } catch (const EOSError& error) {
        throw Exception("Ошибка сохранения XML файла: " + FileName_ + ": " + SysErrorMessage(error.ErrorCode));
    } catch (const std::exception& error) {
        throw Exception("Ошибка сохранения XML файла: " + FileName_ + ": " + error.what());
    }
}

// Sections

void WriteIdentificationSection(const TConfiguration& node, const TIdentificationSectionStruct& s)
{
    node.WriteString("SerialNumber", s.SerialNumber);
    node.WriteString("Du", s.Du);
    node.WriteInteger("Type", s.Type);
    // Class and Type are both list indexes; ReadIdentificationSection reads a missing one as 0.
    node.WriteInteger(kClassAttribute, s.Class);
}

TIdentificationSectionStruct ReadIdentificationSection(const TConfiguration& node)
{
    TIdentificationSectionStruct s;
    s.SerialNumber = node.ReadString("SerialNumber", "");
    s.Du = node.ReadString("Du", "");
    s.Type = node.ReadInteger("Type", 0);
    s.Class = node.ReadInteger(kClassAttribute, 0);
    return s;
}

void WriteKoefTable(const TConfiguration& node, const TKoefSections& sections)
{
    // Old lines are removed first, so rewriting a table does not add a second set of lines.
    node.WriteInteger("Type", 0);
    node.ClearChildren();
    const TConfiguration lines = node.AddChild("Lines");
    for (int n = 0; n < kKoefSections; ++n) {
        const TKoefSectionStruct& s = sections[size_t(n)];
        // A section of A = 0 and B = 0 ends the table.
        if (s.A == 0 && s.B == 0)
            break;
        const TConfiguration line = lines.AddChild("Line");
        line.WriteFloat("A", s.A);
        line.WriteFloat("B", s.B);
        // The last section gets no Stop attribute; its boundary is not stored.
        if (n < kKoefSections - 1)
            line.WriteString("Stop", Format("%u", s.Stop));
    }
}

TKoefSections ReadKoefTable(const TConfiguration& node)
{
    TKoefSections sections{};
    const TConfiguration lines = node.ChildNodeByName("Lines");
    int n = 0;
    // i walks the children and n counts the accepted lines. At most kKoefSections lines are read,
    // and later ones are ignored.
    for (int32_t i = 0, count = lines.ChildCount(); i < count && n < kKoefSections; ++i) {
        const TConfiguration line = lines.ChildNodes(i);
        if (line.NodeName() != "Line")
            continue;
        TKoefSectionStruct& s = sections[size_t(n)];
        // A Line without A or B reads that coefficient as 1.0, unlike the sections after the last
        // line, which stay 0.
        s.A = line.ReadFloat("A", 1.0);
        s.B = line.ReadFloat("B", 1.0);
        if (n < kKoefSections - 1)
            s.Stop = static_cast<uint32_t>(line.ReadInteger("Stop", 0));
        ++n;
    }
    return sections;
}

void WriteCalibrationSection(const TConfiguration& node, const TCalibrationSectionStruct& s)
{
    WriteKoefTable(node.ChildNodeByName("KoefDirect"), s.Direct);
    WriteKoefTable(node.ChildNodeByName("KoefReverse"), s.Reverse);
    node.WriteFloat("Qmin", s.Qmin);
    node.WriteFloat("Qmax", s.Qmax);
    node.WriteFloat("Zero", s.Zero);
    node.WriteInteger("Flags", s.Flags);
}

TCalibrationSectionStruct ReadCalibrationSection(const TConfiguration& node)
{
    TCalibrationSectionStruct s;
    // A missing KoefDirect or Lines element is created by ChildNodeByName. An empty table then
    // reads as all-zero sections.
    s.Direct = ReadKoefTable(node.ChildNodeByName("KoefDirect"));
    s.Reverse = ReadKoefTable(node.ChildNodeByName("KoefReverse"));
    s.Qmin = node.ReadFloat("Qmin", 0);
    s.Qmax = node.ReadFloat("Qmax", 0);
    s.Zero = node.ReadFloat("Zero", 0);
    s.Flags = node.ReadInteger("Flags", 0);
    return s;
}

void WriteOutputSection(const TConfiguration& node, const TOutputSectionStruct& s)
{
    node.WriteInteger("OutputType", s.OutputType);
    node.WriteInteger("WorkMode", s.WorkMode);
    node.WriteFloat("Weight", s.Weight);
    node.WriteFloat("ImpulseLen", s.ImpulseLen);
    node.WriteInteger("Integrator", s.Integrator);
    node.WriteInteger("OutEvent", s.OutEvent);
    node.WriteInteger("OutFlags", s.OutFlags);
}

TOutputSectionStruct ReadOutputSection(const TConfiguration& node)
{
    TOutputSectionStruct s;
    s.OutputType = node.ReadInteger("OutputType", 0);
    s.WorkMode = node.ReadInteger("WorkMode", 0);
    s.Weight = node.ReadFloat("Weight", 0);
    s.ImpulseLen = node.ReadFloat("ImpulseLen", 0);
    s.Integrator = node.ReadInteger("Integrator", 0);
    s.OutEvent = node.ReadInteger("OutEvent", 0);
    s.OutFlags = node.ReadInteger("OutFlags", 0);
    return s;
}

void WriteWorkSetupSection(const TConfiguration& node, const TWorkSetupSectionStruct& s)
{
    node.WriteInteger("IntervalArchivePeriod", s.IntervalArchivePeriod);
    node.ChildNodeByName("Uart_0").WriteInteger("Speed", s.UartSpeed);
    const TConfiguration plugin1 = node.ChildNodeByName("Plugin_1");
    plugin1.WriteInteger("Speed", s.Plugin1Speed);
    plugin1.WriteInteger("NetAddress", s.Plugin1NetAddress);
    const TConfiguration plugin2 = node.ChildNodeByName("Plugin_2");
    plugin2.WriteInteger("Speed", s.Plugin2Speed);
    plugin2.WriteInteger("NetAddress", s.Plugin2NetAddress);
    const TConfiguration startStop = node.ChildNodeByName("StartStop");
    startStop.WriteInteger("Mode", s.StartStopMode);
    startStop.WriteInteger("NoiseCancel", s.NoiseCancel);
    const TConfiguration filter = node.ChildNodeByName("Filter");
    filter.WriteInteger(kCurentExpenseAttribute, s.CurentExpense);
    filter.WriteInteger("Threshold", s.ThresholdFilter);
    const TConfiguration pressure = node.ChildNodeByName("Pressure");
    pressure.WriteInteger("TypeSensor", s.TypeSensor);
    pressure.WriteInteger("SensorCurrent", s.SensorCurrent);
    const TConfiguration threshold = node.ChildNodeByName("Threshold");
    threshold.WriteFloat("Q_low", s.Q_low);
    threshold.WriteFloat("Q_hi", s.Q_hi);
    threshold.WriteInteger("P_low", s.P_low);
    threshold.WriteInteger("P_hi", s.P_hi);
    threshold.WriteInteger("NoiseRel", s.NoiseRel);
    threshold.WriteInteger("NoiseAbs", s.NoiseAbs);
    threshold.WriteInteger("WaterResistance", s.WaterResistance);
    threshold.WriteInteger("DropVoltage", s.DropVoltage);
}

TWorkSetupSectionStruct ReadWorkSetupSection(const TConfiguration& node)
{
    // Every missing attribute takes the value of a default-constructed struct.
    const TWorkSetupSectionStruct d; // the defaults
    TWorkSetupSectionStruct s;
    s.IntervalArchivePeriod = node.ReadInteger("IntervalArchivePeriod", d.IntervalArchivePeriod);
    s.UartSpeed = node.ChildNodeByName("Uart_0").ReadInteger("Speed", d.UartSpeed);
    const TConfiguration plugin1 = node.ChildNodeByName("Plugin_1");
    s.Plugin1Speed = plugin1.ReadInteger("Speed", d.Plugin1Speed);
    s.Plugin1NetAddress = plugin1.ReadInteger("NetAddress", d.Plugin1NetAddress);
    const TConfiguration plugin2 = node.ChildNodeByName("Plugin_2");
    s.Plugin2Speed = plugin2.ReadInteger("Speed", d.Plugin2Speed);
    s.Plugin2NetAddress = plugin2.ReadInteger("NetAddress", d.Plugin2NetAddress);
    const TConfiguration startStop = node.ChildNodeByName("StartStop");
    s.StartStopMode = startStop.ReadInteger("Mode", d.StartStopMode);
    s.NoiseCancel = startStop.ReadInteger("NoiseCancel", d.NoiseCancel);
    const TConfiguration filter = node.ChildNodeByName("Filter");
    s.CurentExpense = filter.ReadInteger(kCurentExpenseAttribute, d.CurentExpense);
    s.ThresholdFilter = filter.ReadInteger("Threshold", d.ThresholdFilter);
    const TConfiguration pressure = node.ChildNodeByName("Pressure");
    s.TypeSensor = pressure.ReadInteger("TypeSensor", d.TypeSensor);
    s.SensorCurrent = pressure.ReadInteger("SensorCurrent", d.SensorCurrent);
    const TConfiguration threshold = node.ChildNodeByName("Threshold");
    s.Q_low = threshold.ReadFloat("Q_low", d.Q_low);
    s.Q_hi = threshold.ReadFloat("Q_hi", d.Q_hi);
    s.P_low = threshold.ReadInteger("P_low", d.P_low);
    s.P_hi = threshold.ReadInteger("P_hi", d.P_hi);
    s.NoiseRel = threshold.ReadInteger("NoiseRel", d.NoiseRel);
    s.NoiseAbs = threshold.ReadInteger("NoiseAbs", d.NoiseAbs);
    s.WaterResistance = threshold.ReadInteger("WaterResistance", d.WaterResistance);
    s.DropVoltage = threshold.ReadInteger("DropVoltage", d.DropVoltage);
    return s;
}

// Reads the model's current values into the struct, field by field, in the same order the file
// uses.
TWorkSetupSectionStruct GetWorkSetupSection(const ZT_Helper& device)
{
    TWorkSetupSectionStruct s;
    s.IntervalArchivePeriod = device.Get(ZT_Fields::IntervalArchivePeriod);
    s.UartSpeed = device.Get(ZT_Fields::UartSpeed_0);
    s.Plugin1Speed = device.Get(ZT_Fields::Plugin_1.Speed);
    s.Plugin1NetAddress = device.Get(ZT_Fields::Plugin_1.NetAddress);
    s.Plugin2Speed = device.Get(ZT_Fields::Plugin_2.Speed);
    s.Plugin2NetAddress = device.Get(ZT_Fields::Plugin_2.NetAddress);
    s.StartStopMode = device.Get(ZT_Fields::StartStopMode);
    s.NoiseCancel = device.Get(ZT_Fields::NoiseChanelStSt);
    s.CurentExpense = device.Get(ZT_Fields::CurrentExpenseFilter);
    s.ThresholdFilter = device.Get(ZT_Fields::ThresholdFilter);
    s.TypeSensor = device.Get(ZT_Fields::TypePressureSensor);
    s.SensorCurrent = device.Get(ZT_Fields::CurrentPressureSensor);
    s.Q_low = device.Get(ZT_Fields::Q_low);
    s.Q_hi = device.Get(ZT_Fields::Q_hi);
    s.P_low = device.Get(ZT_Fields::P_low);
    s.P_hi = device.Get(ZT_Fields::P_hi);
    s.NoiseRel = device.Get(ZT_Fields::NoiseRelThreshold);
    s.NoiseAbs = device.Get(ZT_Fields::NoiseAbsThreshold);
    s.WaterResistance = device.Get(ZT_Fields::WaterResistanceThreshold);
    s.DropVoltage = device.Get(ZT_Fields::DropVoltageThreshold);
    return s;
}

void SetWorkSetupSection(ZT_Helper& device, const TWorkSetupSectionStruct& s)
{
    // Keeps the low 16 bits: -1 becomes 65535 and 65536 becomes 0. No range is checked here,
    // unlike StoreWorkSetup.
    auto word = [](int32_t v) { return static_cast<uint16_t>(v); };
    device.Set(ZT_Fields::IntervalArchivePeriod, word(s.IntervalArchivePeriod));
    device.Set(ZT_Fields::UartSpeed_0, word(s.UartSpeed));
    device.Set(ZT_Fields::Plugin_1.Speed, word(s.Plugin1Speed));
    device.Set(ZT_Fields::Plugin_1.NetAddress, word(s.Plugin1NetAddress));
    device.Set(ZT_Fields::Plugin_2.Speed, word(s.Plugin2Speed));
    device.Set(ZT_Fields::Plugin_2.NetAddress, word(s.Plugin2NetAddress));
    device.Set(ZT_Fields::StartStopMode, word(s.StartStopMode));
    device.Set(ZT_Fields::NoiseChanelStSt, word(s.NoiseCancel));
    device.Set(ZT_Fields::CurrentExpenseFilter, word(s.CurentExpense));
    device.Set(ZT_Fields::ThresholdFilter, word(s.ThresholdFilter));
    device.Set(ZT_Fields::TypePressureSensor, word(s.TypeSensor));
    device.Set(ZT_Fields::CurrentPressureSensor, word(s.SensorCurrent));
    // The flow thresholds are narrowed to float without a range check.
    device.Set(ZT_Fields::Q_low, static_cast<float>(s.Q_low));
    device.Set(ZT_Fields::Q_hi, static_cast<float>(s.Q_hi));
    device.Set(ZT_Fields::P_low, word(s.P_low));
    device.Set(ZT_Fields::P_hi, word(s.P_hi));
    device.Set(ZT_Fields::NoiseRelThreshold, word(s.NoiseRel));
    device.Set(ZT_Fields::NoiseAbsThreshold, word(s.NoiseAbs));
    device.Set(ZT_Fields::WaterResistanceThreshold, word(s.WaterResistance));
    device.Set(ZT_Fields::DropVoltageThreshold, word(s.DropVoltage));
}

void WriteOutputsSection(const TConfiguration& node, const TOutputsSectionStruct& s)
{
    // Each output gets its own child element, created when missing.
    WriteOutputSection(node.ChildNodeByName("Out1"), s.Out1);
    WriteOutputSection(node.ChildNodeByName("Out2"), s.Out2);
}

TOutputsSectionStruct ReadOutputsSection(const TConfiguration& node)
{
    return {ReadOutputSection(node.ChildNodeByName("Out1")), ReadOutputSection(node.ChildNodeByName("Out2"))};
}

// The sections together

const char* SectionElement(TConfigSection section)
{
    // WorkSetup, and any value not listed, maps to the work-setup element.
    switch (section) {
    case TConfigSection::Identification:
        return kIdentificationSection;
    case TConfigSection::Calibration:
        return kCalibrationSection;
    case TConfigSection::Outputs:
        return kOutputSetupSection;
    case TConfigSection::WorkSetup:
        break;
    }
    return kWorkSetupSection;
}

const TBlockStruct& SectionBlock(TConfigSection section)
{
    // Same mapping as SectionElement, to register blocks instead of element names.
    switch (section) {
    case TConfigSection::Identification:
        return ZT_Blocks::IdentificationBlock;
    case TConfigSection::Calibration:
        return ZT_Blocks::CalibrationBlock;
    case TConfigSection::Outputs:
        return ZT_Blocks::OutputSetupBlock;
    case TConfigSection::WorkSetup:
        break;
    }
    return ZT_Blocks::WorkSetupBlock;
}

bool TConfigSections::Has(TConfigSection section) const
{
    switch (section) {
    case TConfigSection::Identification:
        return Identification.has_value();
    case TConfigSection::Calibration:
        return Calibration.has_value();
    case TConfigSection::Outputs:
        return Outputs.has_value();
    case TConfigSection::WorkSetup:
        break;
    }
    return WorkSetup.has_value();
}

// Only sections whose element exists are read; the others stay empty optionals.
TConfigSections ReadSections(const TConfiguration& root)
{
    TConfigSections s;
    if (const TConfiguration node = root.ChildIfAny(kIdentificationSection); !node.IsEmpty())
        s.Identification = ReadIdentificationSection(node);
    if (const TConfiguration node = root.ChildIfAny(kCalibrationSection); !node.IsEmpty())
        s.Calibration = ReadCalibrationSection(node);
    if (const TConfiguration node = root.ChildIfAny(kOutputSetupSection); !node.IsEmpty())
        s.Outputs = ReadOutputsSection(node);
    if (const TConfiguration node = root.ChildIfAny(kWorkSetupSection); !node.IsEmpty())
        s.WorkSetup = ReadWorkSetupSection(node);
    return s;
}

// Sections without a value are skipped, and their elements in the file keep what they had.
void WriteSections(const TConfiguration& root, const TConfigSections& s)
{
    if (s.Identification)
        WriteIdentificationSection(root.ChildNodeByName(kIdentificationSection), *s.Identification);
    if (s.Calibration)
        WriteCalibrationSection(root.ChildNodeByName(kCalibrationSection), *s.Calibration);
    if (s.Outputs)
        WriteOutputsSection(root.ChildNodeByName(kOutputSetupSection), *s.Outputs);
    if (s.WorkSetup)
        WriteWorkSetupSection(root.ChildNodeByName(kWorkSetupSection), *s.WorkSetup);
}

// Copies block.Count words starting at block.First, taken from the model before any store changes
// them.
TBlockWords::TBlockWords(const ZT_Helper& device, const TBlockStruct& block) : First(block.First)
{
    const uint16_t* words = device.Words(block.First, block.Count);
    Words.assign(words, words + block.Count);
}

void TBlockWords::Restore(ZT_Helper& device) const
{
    // Writes the copied words back over the same registers.
    std::copy(Words.begin(), Words.end(), device.Words(First, static_cast<int>(Words.size())));
}

namespace {

constexpr const char* kFlowLimitsRefusal = "Не корректное значение Q_min или Q_max";
// A logical output only switches; the others count pulses.
constexpr uint16_t kLogicalOutput = 0;
// Event numbers start at 0, so a counting output accepts events 0 to 3.
constexpr uint16_t kCountingEvents = 4;

std::string Refusal(const TFieldDesc& field)
{
    return "Не корректное значение " + std::string(field.Shown());
}

// A register missing from the register map throws rather than returning a null description.
const TFieldDesc& Desc(uint16_t reg)
{
    const TFieldDesc* field = FieldAt(reg);
    if (!field)
        throw Exception(Format("Регистр %u не описан в карте регистров", unsigned(reg)));
    return *field;
}

// The first registers of a section's fields, in page order.
std::vector<uint16_t> SectionRegisters(TConfigSection section)
{
    using namespace ZT_Fields;
    switch (section) {
    case TConfigSection::Identification:
        // The four identification fields, in the order they are checked.
        return {SerialNumber.Register, Du.Register, Type.Register, ClassDevice.Register};
    case TConfigSection::Calibration: {
        std::vector<uint16_t> regs;
        // Direct and then reverse coefficients, A before B in each section, followed by the three
        // limits. The first bad one is the refusal reported.
        for (bool reverse : {false, true})
            for (int n = 0; n < kKoefSections; ++n) {
                const TKoefLine line = reverse ? KoefReverse(n) : KoefDirect(n);
                regs.push_back(line.A.Register);
                regs.push_back(line.B.Register);
            }
        for (uint16_t reg : {Qmin.Register, Qmax.Register, ZeroOffset.Register})
            regs.push_back(reg);
        return regs;
    }
    case TConfigSection::Outputs: {
        std::vector<uint16_t> regs;
        // Output 1's six fields come first, then output 2's.
        for (const TOutputFields& out : {Out1, Out2})
            for (uint16_t reg : {out.OutputType.Register, out.WorkMode.Register, out.OutEvent.Register,
                                 out.Weight.Register, out.ImpulseLen.Register, out.Integrator.Register})
                regs.push_back(reg);
        return regs;
    }
    case TConfigSection::WorkSetup:
        break;
    }
    // The work-setup fields, in the same order as the page.
    return {IntervalArchivePeriod.Register,   UartSpeed_0.Register,          Plugin_1.Speed.Register,
            Plugin_1.NetAddress.Register,     Plugin_2.Speed.Register,       Plugin_2.NetAddress.Register,
            StartStopMode.Register,           NoiseChanelStSt.Register,      CurrentExpenseFilter.Register,
            ThresholdFilter.Register,         TypePressureSensor.Register,   CurrentPressureSensor.Register,
            Q_low.Register,                   Q_hi.Register,                 P_low.Register,
            P_hi.Register,                    NoiseRelThreshold.Register,    NoiseAbsThreshold.Register,
            WaterResistanceThreshold.Register, DropVoltageThreshold.Register};
}

// The field's value as the model keeps it, in the field's own type.
double StoredValue(const ZT_Helper& device, const TFieldDesc& field)
{
    // Int16 values are sign-extended (0xFFFF gives -1). Int8Low takes the signed low byte (0x01FF
    // gives -1). The wide types read two registers, and every other type returns the raw word,
    // unsigned.
    const uint16_t word = device.Word(field.Register);
    switch (field.Type) {
    case TFieldType::Int16:
        return int16_t(word);
    case TFieldType::UInt32:
        return device.Get(TField<uint32_t>{field.Register});
    case TFieldType::Int32:
        return device.Get(TField<int32_t>{field.Register});
    case TFieldType::Float32:
        return device.Get(TField<float>{field.Register});
    case TFieldType::Int8Low:
        return int8_t(word & 0xFF);
    default:
        return word;
    }
}

// The refusal of a field's value: the page's own text for the pressures
// and the thresholds, else the field's caption.
std::string RefusalOf(const TFieldDesc& field)
{
    using namespace ZT_Fields;
    if (field.Register == P_low.Register || field.Register == P_hi.Register)
        return kPressureRefusal;
    // The four noise and voltage thresholds share one message, so whichever is bad, the text is
    // the same.
    for (uint16_t reg : {NoiseRelThreshold.Register, NoiseAbsThreshold.Register,
                         WaterResistanceThreshold.Register, DropVoltageThreshold.Register})
        if (field.Register == reg)
            return kThresholdRefusal;
    return Refusal(field);
}

std::string CheckField(const ZT_Helper& device, const TFieldDesc& field)
{
    const double value = StoredValue(device, field);
    // Only floats can fail this test. An index with a text list must be below the list's length:
    // with three texts, 0 to 2 pass.
    bool good = std::isfinite(value);
    if (field.Type == TFieldType::Index && !field.Texts.empty())
        good = good && value < double(field.Texts.size());
    // Both range bounds are inclusive.
    if (field.HasRange())
        good = good && value >= field.Min && value <= field.Max;
    return good ? std::string() : RefusalOf(field);
}

// Conversions of a file's values into registers: false when the value
// does not fit.
bool FitsWhole(const std::string& text, double low, double high, int64_t& value)
{
    // Surrounding spaces are trimmed before the number is parsed.
    const std::string t = Trim(text);
    // Empty text is 0, as in a typed field.
    if (t.empty()) {
        value = 0;
        return low <= 0 && 0 <= high;
    }
    return TryStrToInt(t, value) && double(value) >= low && double(value) <= high;
}

bool FitsFloat(double value)
{
    // The FLT_MAX bound keeps the float cast from turning a large value into infinity: 1e39 is
    // refused and 3e38 passes.
    return std::isfinite(value) && std::fabs(value) <= double(FLT_MAX);
}

// Writes a file's values into the model one field at a time. Only the first refusal is recorded.
// After it, later values are still checked, but nothing more is stored and the first message is
// not replaced.
class TSectionStore {
public:
    explicit TSectionStore(ZT_Helper& device) : Device(device) {}

    // A list index: none selected (-1) stores the first entry, as the
    // page does; others are stored as given and checked against the list.
    void Index(TIndexField field, int32_t value)
    {
        // Values above 65535 are refused by Word. Smaller ones are stored as they are, and
        // CheckSection later compares them with the list.
        Word(field.Register, value < 0 ? 0 : value);
    }
    void Word(uint16_t reg, int64_t value)
    {
        // For example 70000 and -1 are refused, while 65535 is stored.
        if (value < 0 || value > 65535)
            Refuse(reg);
        else if (Problem.empty())
            Device.SetWord(reg, static_cast<uint16_t>(value));
    }
    void Real(TField<float> field, double value)
    {
        if (!FitsFloat(value))
            Refuse(field.Register);
        else if (Problem.empty())
            Device.Set(field, static_cast<float>(value));
    }
    void Text(TField<uint32_t> field, const std::string& text)
    {
        int64_t value = 0;
        if (!FitsWhole(text, 0, 4294967295.0, value))
            Refuse(field.Register);
        else if (Problem.empty())
            Device.Set(field, static_cast<uint32_t>(value));
    }
    // A 16-bit text field is range-checked here and then stored through Word, which finds it in
    // range.
    void Text(TField<uint16_t> field, const std::string& text)
    {
        int64_t value = 0;
        if (!FitsWhole(text, 0, 65535, value))
            Refuse(field.Register);
        else
            Word(field.Register, value);
    }
    void Refuse(uint16_t reg)
    {
        if (Problem.empty())
            Problem = RefusalOf(Desc(reg));
    }

    ZT_Helper& Device;
    std::string Problem;
};

void StoreIdentification(TSectionStore& st, const TIdentificationSectionStruct& s)
{
    // Serial number and Du are parsed from text; Type and Class are indexes.
    st.Text(ZT_Fields::SerialNumber, s.SerialNumber);
    st.Text(ZT_Fields::Du, s.Du);
    st.Index(ZT_Fields::Type, s.Type);
    st.Index(ZT_Fields::ClassDevice, s.Class);
}

void StoreCalibration(TSectionStore& st, const TCalibrationSectionStruct& s)
{
    // The coefficients pass through Real for their checks. The whole table, boundaries included,
    // is then written by SetKoefSections, but only while nothing has been refused.
    ZT_Helper& device = st.Device;
    for (bool reverse : {false, true}) {
        const TKoefSections& sections = reverse ? s.Reverse : s.Direct;
        for (int n = 0; n < kKoefSections; ++n) {
            const TKoefLine line = reverse ? ZT_Fields::KoefReverse(n) : ZT_Fields::KoefDirect(n);
            st.Real(line.A, sections[size_t(n)].A);
            st.Real(line.B, sections[size_t(n)].B);
        }
        if (st.Problem.empty())
            SetKoefSections(device, reverse, sections);
    }
    st.Real(ZT_Fields::Qmin, s.Qmin);
    st.Real(ZT_Fields::Qmax, s.Qmax);
    st.Real(ZT_Fields::ZeroOffset, s.Zero);
    if (!st.Problem.empty())
        return;
    // Bits beyond the page's items are the meter's and stay as they are.
    const uint32_t items = (1u << CalibrationFlagsBits.size()) - 1u;
    const uint16_t kept = static_cast<uint16_t>(device.Get(ZT_Fields::CalibrationFlags) & ~items);
    device.Set(ZT_Fields::CalibrationFlags, static_cast<uint16_t>(kept | (uint32_t(s.Flags) & items)));
}

void StoreOutput(TSectionStore& st, const TOutputFields& out, const TOutputSectionStruct& s)
{
    st.Index(out.OutputType, s.OutputType);
    st.Index(out.WorkMode, s.WorkMode);
    st.Index(out.OutEvent, s.OutEvent);
    st.Real(out.Weight, s.Weight);
    // Half milliseconds of the duration as a float, truncated, as the page
    // stores them.
    const double halves = std::trunc(FitsFloat(s.ImpulseLen) ? double(float(s.ImpulseLen)) * 2.0 : -1.0);
    st.Word(out.ImpulseLen.Register, halves >= 0 && halves <= 65535 ? int64_t(halves) : -1);
    // Stored as a raw word; a value outside 0 to 65535 is refused.
    st.Word(out.Integrator.Register, s.Integrator);
    if (!st.Problem.empty())
        return;
    // The same masking as the calibration flags, over the page's output flag items.
    const uint32_t items = (1u << OutFlagsBits.size()) - 1u;
    const uint16_t kept = static_cast<uint16_t>(st.Device.Get(out.OutFlags) & ~items);
    st.Device.Set(out.OutFlags, static_cast<uint16_t>(kept | (uint32_t(s.OutFlags) & items)));
}

void StoreWorkSetup(TSectionStore& st, const TWorkSetupSectionStruct& s)
{
    using namespace ZT_Fields;
    const std::pair<uint16_t, int32_t> words[] = {
        {IntervalArchivePeriod.Register, s.IntervalArchivePeriod},
        {UartSpeed_0.Register, s.UartSpeed},
        {Plugin_1.Speed.Register, s.Plugin1Speed},
        {Plugin_1.NetAddress.Register, s.Plugin1NetAddress},
        {Plugin_2.Speed.Register, s.Plugin2Speed},
        {Plugin_2.NetAddress.Register, s.Plugin2NetAddress},
        {StartStopMode.Register, s.StartStopMode},
        {NoiseChanelStSt.Register, s.NoiseCancel},
        {CurrentExpenseFilter.Register, s.CurentExpense},
        {ThresholdFilter.Register, s.ThresholdFilter},
        {TypePressureSensor.Register, s.TypeSensor},
        {CurrentPressureSensor.Register, s.SensorCurrent},
        {P_low.Register, s.P_low},
        {P_hi.Register, s.P_hi},
        {NoiseRelThreshold.Register, s.NoiseRel},
        {NoiseAbsThreshold.Register, s.NoiseAbs},
        {WaterResistanceThreshold.Register, s.WaterResistance},
        {DropVoltageThreshold.Register, s.DropVoltage},
    };
    // Every integer goes through Word, which checks only the 16-bit range; list and range limits
    // are left to CheckSection.
    for (const auto& [reg, value] : words)
        st.Word(reg, value);
    st.Real(Q_low, s.Q_low);
    st.Real(Q_hi, s.Q_hi);
}

} // namespace

std::string CheckSection(const ZT_Helper& device, TConfigSection section)
{
    // Fields are checked in SectionRegisters order, and the first refusal wins.
    for (uint16_t reg : SectionRegisters(section))
        if (std::string refusal = CheckField(device, Desc(reg)); !refusal.empty())
            return refusal;
    if (section == TConfigSection::Calibration) {
        // Both limits divide the flow range into the outputs' frequencies;
        // the meter refuses to work with a zero one.
        if (device.Get(ZT_Fields::Qmin) == 0.0f || device.Get(ZT_Fields::Qmax) == 0.0f)
            return kFlowLimitsRefusal;
    } else if (section == TConfigSection::Outputs) {
        int n = 1;
        for (const TOutputFields& out : {ZT_Fields::Out1, ZT_Fields::Out2}) {
            // Only counting outputs need an event limit and a weight; a logical output skips both
            // checks.
            if (device.Get(out.OutputType) != kLogicalOutput) {
                // A counting output has the first four events and needs a weight.
                if (device.Get(out.OutEvent) >= kCountingEvents)
                    return Refusal(Desc(out.OutEvent.Register));
                if (device.Get(out.Weight) == 0.0f)
                    return Format("Не задан вес импульса %d", n);
            }
            ++n;
        }
    }
    return {};
}

std::string StoreSection(ZT_Helper& device, const TConfigSections& s, TConfigSection section)
{
    // The copy is taken before anything is stored. value() throws std::bad_optional_access when
    // the chosen section is absent from s.
    const TBlockWords kept(device, SectionBlock(section));
    TSectionStore st(device);
    switch (section) {
    case TConfigSection::Identification:
        StoreIdentification(st, s.Identification.value());
        break;
    case TConfigSection::Calibration:
        StoreCalibration(st, s.Calibration.value());
        break;
    case TConfigSection::Outputs:
        StoreOutput(st, ZT_Fields::Out1, s.Outputs.value().Out1);
        StoreOutput(st, ZT_Fields::Out2, s.Outputs.value().Out2);
        break;
    case TConfigSection::WorkSetup:
        StoreWorkSetup(st, s.WorkSetup.value());
        break;
    }
    // The stored values are checked only when the store itself refused nothing. Either refusal
    // puts the copied block back.
    std::string refusal = st.Problem.empty() ? CheckSection(device, section) : st.Problem;
    if (!refusal.empty())
        kept.Restore(device);
    return refusal;
}

} // namespace ZT_Pages
