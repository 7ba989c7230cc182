/*
 * Renders every named field of each parameter block from the device model's register images,
 * either as indented text or as an ordered JSON document. Both renderers walk the blocks in table
 * order and, within each block, the whole field table, keeping only the fields that InBlock places
 * in that block. A block with no such field is left out of either output. ValueJson turns one
 * field's word, or word pair, into a typed JSON value, while the text form uses FieldValueText's
 * rendering.
 */
#include "cli/clidump.h"

#include "device/zt_fieldtext.h"
#include "util/sysutil.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <vector>

using namespace ZT_namespace;

namespace zt_cli {

namespace {

uint32_t Dword(const ZT_Helper& device, uint16_t reg)
{
    // Reads the two words starting at reg as one 32-bit value through the model's field accessor,
    // so the model decides the word order.
    return device.Get(TField<uint32_t>{reg});
}

nlohmann::ordered_json ValueJson(const ZT_Helper& device, const TFieldDesc& field)
{
    // Read once for every kind; the 32-bit and float kinds read their register pair again through
    // Get.
    const uint16_t word = device.Word(field.Register);
    switch (field.Type) {
    case TFieldType::UInt16:
        return word;
    case TFieldType::Int16:
        return int16_t(word);
    case TFieldType::UInt32:
        return Dword(device, field.Register);
    case TFieldType::Int32:
        return int32_t(Dword(device, field.Register));
    case TFieldType::Float32: {
        const float value = device.Get(TField<float>{field.Register});
        // NaN and infinities have no JSON number form, so they become null.
        return std::isfinite(value) ? nlohmann::ordered_json(double(value)) : nlohmann::ordered_json(nullptr);
    }
    case TFieldType::Int8Low:
        // Only the low byte counts, taken as signed: a word of 0x01FE gives -2.
        return int8_t(word & 0xFF);
    case TFieldType::Index:
        return {{"value", word}, {"text", ListText(field.Texts, word)}};
    case TFieldType::Bits:
        return {{"value", word}, {"bits", BitNames(word, field.Texts)}};
    }
    // Reached only for a type value outside the listed cases.
    return nullptr;
}

} // namespace

std::string DumpText(const ZT_Helper& device, const ZT_IdentityStruct& identity)
{
    std::string text = "Model = " + identity.ModelName + "\nModification = " + identity.Modification +
                       "\nVersion = " + identity.Version + "\n";
    for (const TBlockStruct& block : Blocks) {
        std::string lines;
        for (const TFieldDesc& field : FieldTable())
            if (InBlock(block, field))
                lines += std::string(field.Name) + " = " + FieldValueText(device, field) + "\n";
        if (!lines.empty())
            text += Format("\n[%.*s] %u..%u\n", int(block.Name.size()), block.Name.data(),
                           unsigned(block.First), unsigned(block.First + block.Count - 1)) +
                    lines;
    }
    return text;
}

std::string DumpJson(const ZT_Helper& device, const ZT_IdentityStruct& identity)
{
    nlohmann::ordered_json root;
    root["identity"] = {{"model", identity.ModelName},
                        {"modification", identity.Modification},
                        {"version", identity.Version}};
    nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
    for (const TBlockStruct& block : Blocks) {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        for (const TFieldDesc& field : FieldTable())
            if (InBlock(block, field))
                fields[std::string(field.Name)] = ValueJson(device, field);
        if (fields.empty())
            continue;
        blocks.push_back({{"name", std::string(block.Name)},
                          {"first", block.First},
                          {"count", block.Count},
                          {"fields", fields}});
    }
    root["blocks"] = blocks;
    // Indented by two spaces, and the trailing newline ends the printed document.
    return root.dump(2) + "\n";
}

} // namespace zt_cli
