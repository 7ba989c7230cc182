/*
 * Formats register field values as text for display. FieldValueText reads a field's word, or two
 * words for 32-bit and float types, from the register images and prints it by the field's type.
 * Index fields take their name from the field's text list. Bit fields go through BitsText, which
 * prints the hex word followed by the names of the set bits that BitNames collects. InBlock tells
 * whether a field's register lies within a block's range.
 */
#include "device/zt_fieldtext.h"

#include "util/sysutil.h"

namespace ZT_namespace {

std::vector<std::string> BitNames(uint16_t value, TTextList names)
{
    std::vector<std::string> out;
    for (int bit = 0; bit < 16; ++bit)
        if (value & (1u << bit)) {
            std::string name = ListText(names, size_t(bit));
            // A bit without a name is shown by its number: 0x0005 with a name only for bit 0 gives
            // that name and "bit 2".
            out.push_back(name.empty() ? Format("bit %d", bit) : name);
        }
    return out;
}

std::string BitsText(uint16_t value, TTextList names)
{
    std::string text = Format("0x%04X", unsigned(value));
    const std::vector<std::string> set = BitNames(value, names);
    for (size_t i = 0; i < set.size(); ++i)
        text += (i ? "; " : " ") + set[i];
    return text;
}

bool InBlock(const TBlockStruct& block, const TFieldDesc& field)
{
    // The range is half-open: First 100 with Count 10 covers registers 100..109. Only the field's
    // first register is tested.
    return field.Register >= block.First && field.Register < block.First + block.Count;
}

std::string FieldValueText(const ZT_RegisterImages& images, const TFieldDesc& field)
{
    const uint16_t word = images.Word(field.Register);
    // The lambda reads the pair only when a 32-bit type calls it.
    const auto dword = [&] { return images.Get(TField<uint32_t>{field.Register}); };
    switch (field.Type) {
    case TFieldType::UInt16:
        return Format("%u", unsigned(word));
    case TFieldType::Int16:
        return Format("%d", int(int16_t(word)));
    case TFieldType::UInt32:
        return Format("%u", unsigned(dword()));
    case TFieldType::Int32:
        return Format("%d", int(int32_t(dword())));
    case TFieldType::Float32:
        return Format("%.7g", double(images.Get(TField<float>{field.Register})));
    case TFieldType::Int8Low:
        // Only the low byte counts, as a signed value: a word of 0x01FF gives -1.
        return Format("%d", int(int8_t(word & 0xFF)));
    case TFieldType::Index: {
        const std::string text = ListText(field.Texts, word);
        // When the list gives no text for the word, its number is printed instead.
        return text.empty() ? Format("%u", unsigned(word)) : text;
    }
    case TFieldType::Bits:
        return BitsText(word, field.Texts);
    }
    // This is reached only for a type value outside the enumeration.
    return {};
}

} // namespace ZT_namespace
