/*
 * Builds the configuration sections from a device's register images, with each value normalized as
 * the pages show and save it: list indexes beyond their list become -1 or 0, reals pass through
 * "%g", and flag words are masked to their known bits. SectionsOfDevice fills identification,
 * calibration, both outputs and the work setup. DiffWords compares two devices' register words
 * field by field, within the given blocks.
 */
#include "cli/cliconfig.h"

#include "cli/clidump.h"
#include "util/sysutil.h"

#include <algorithm>

using namespace ZT_namespace;
using namespace ZT_Pages;

namespace zt_cli {

namespace {

// The output page's event list: a logical output has eight events, a
// counting one (or one without a type) the first four.
constexpr int kLogicalEvents = 8;
constexpr int kCountingEvents = 4;

// An index past the end of the list becomes -1: with count 3, index 3 gives -1 and index 2 stays
// 2.
int32_t Shown(uint16_t index, size_t count)
{
    return index < count ? int32_t(index) : -1;
}

// A mask of the low `items` bits: 5 items give 0x1F. From 31 items up it is -1, which keeps every
// bit and never shifts by 32.
int32_t ItemMask(size_t items)
{
    return items >= 31 ? -1 : int32_t((1u << items) - 1u);
}

// A real as a page shows it with "%g" and reads it back.
double ShownReal(double value)
{
    return StrToReal(Format("%g", value));
}

TOutputSectionStruct OutputOfDevice(const ZT_Helper& device, const TOutputFields& out)
{
    TOutputSectionStruct s;
    s.OutputType = Shown(device.Get(out.OutputType), OutputTypeList.size());
    s.WorkMode = Shown(device.Get(out.WorkMode), DirectionList.size());
    const int events = s.OutputType == 0 ? kLogicalEvents : kCountingEvents;
    s.OutEvent = Shown(device.Get(out.OutEvent), size_t(events));
    s.OutFlags = device.Get(out.OutFlags) & ItemMask(OutFlagsBits.size());
    s.Weight = ShownReal(device.Get(out.Weight));
    // The register is halved before the "%g" round trip: 7 gives 3.5.
    s.ImpulseLen = ShownReal(device.Get(out.ImpulseLen) * 0.5);
    // Values above 255 are held at 255.
    s.Integrator = std::min<int32_t>(device.Get(out.Integrator), 255);
    return s;
}

} // namespace

TConfigSections SectionsOfDevice(const ZT_Helper& device)
{
    TConfigSections s;
    s.Identification.emplace();
    s.Calibration.emplace();
    s.Outputs.emplace();
    // Identification: the serial number and Ду as their edits show them,
    // a list index beyond the list saved as 0 as the page saves "nothing".
    s.Identification->SerialNumber = Format("%08u", unsigned(device.Get(ZT_Fields::SerialNumber)));
    s.Identification->Du = Format("%2u", unsigned(device.Get(ZT_Fields::Du)));
    s.Identification->Type = std::max(0, Shown(device.Get(ZT_Fields::Type), BodyTypeList.size()));
    s.Identification->Class = std::max(0, Shown(device.Get(ZT_Fields::ClassDevice), ClassDeviceList.size()));

    TCalibrationSectionStruct& c = *s.Calibration;
    // The sections go to the table form and back, so they take the shape that round trip gives;
    // false reads the direct set and true the reverse.
    c.Direct = KoefTableToSections(KoefSectionsToTable(GetKoefSections(device, false)));
    c.Reverse = KoefTableToSections(KoefSectionsToTable(GetKoefSections(device, true)));
    c.Qmin = ShownReal(device.Get(ZT_Fields::Qmin));
    c.Qmax = ShownReal(device.Get(ZT_Fields::Qmax));
    c.Zero = ShownReal(device.Get(ZT_Fields::ZeroOffset));
    c.Flags = device.Get(ZT_Fields::CalibrationFlags) & ItemMask(CalibrationFlagsBits.size());

    s.Outputs->Out1 = OutputOfDevice(device, ZT_Fields::Out1);
    s.Outputs->Out2 = OutputOfDevice(device, ZT_Fields::Out2);
    s.WorkSetup = GetWorkSetupSection(device);
    return s;
}

std::vector<TDiffRow> DiffWords(const ZT_Helper& written, const ZT_Helper& meter,
                                const std::vector<const TBlockStruct*>& blocks)
{
    std::vector<TDiffRow> rows;
    for (const TFieldDesc& field : FieldTable())
        for (const TBlockStruct* block : blocks) {
            const int width = FieldWidth(field.Type);
            // Only a block that holds every word of the field is compared: a field at 100 of width
            // 2 in a block with First 90 and Count 11 ends at 102, past 101, and is skipped. A
            // field held by two blocks can give two rows.
            if (field.Register < block->First || field.Register + width > block->First + block->Count)
                continue;
            if (!std::equal(written.Words(field.Register, width), written.Words(field.Register, width) + width,
                            meter.Words(field.Register, width)))
                rows.push_back({std::string(field.Name), FieldValueText(written, field),
                                FieldValueText(meter, field)});
        }
    return rows;
}

} // namespace zt_cli
