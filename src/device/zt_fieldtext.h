#pragma once
// A field of the register map as text, from any register images: numbers
// as numbers, list fields by their texts, bit fields as the word and the
// names of their set bits. The dump and the history's comparisons share it.

#include "device/zt_registers.h"

#include <string>
#include <vector>

namespace ZT_namespace {

std::string FieldValueText(const ZT_RegisterImages& images, const TFieldDesc& field);
// The names of the set bits ("bit N" for a bit without a text).
std::vector<std::string> BitNames(uint16_t value, TTextList names);
// "0x%04X" and the names of the set bits, "; "-separated.
std::string BitsText(uint16_t value, TTextList names);
bool InBlock(const TBlockStruct& block, const TFieldDesc& field);

} // namespace ZT_namespace
