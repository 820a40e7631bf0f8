// Text of the reference page: numbers, Markdown tables, and the words for the driver's table
// entries (heights, depths, bit changes, rates).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/timing/rate_decode_tables.h"
#include "driver/timing/refresh_tables.h"

namespace qormini::reference {

using Rows = std::vector<std::vector<std::string>>;

std::string Table(const std::vector<std::string>& headers, const Rows& rows);
std::string Dec(int64_t value);
std::string Hex(uint32_t value, int digits);  // "0x3C2" for (0x3C2, 3)
std::string Code(std::string_view text);      // `text`
std::string Quoted(std::string_view text);    // `"text"`, so that spaces and "" show
std::string Range(size_t first, size_t last);
std::string Join(const std::vector<std::string>& items, std::string_view separator = ", ");
std::string MemoryText(uint32_t bytes);

std::string FamilyName(ChipFamily family);
std::string HeightText(uint32_t height);
std::string WidthText(uint32_t width);
std::string DepthText(uint8_t depth_classes);
// The condition of a refresh row beyond height and depth. `after_same_group`: a row of the same
// height and depths comes before it, so a row without threshold takes the lower ceilings.
std::string CeilingCondition(uint32_t at_least, uint32_t memory, bool after_same_group);
std::string DecodeCondition(uint32_t height, uint32_t memory);
std::string RateText(uint8_t rate);
std::string BitChangeText(BitChange change);
std::string FieldText(const RateField& field);
std::string RatesText(const DecodeRow& row);

}  // namespace qormini::reference
