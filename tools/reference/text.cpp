/*
 * Turns the driver's constants and table rows into the Markdown text of the reference page. Marker
 * values such as kAnyDepth or kUnchanged become words, and other numbers are printed in decimal or
 * hexadecimal. Conditions and bit changes are gathered as a list of parts and joined; a list
 * without parts gives an empty text, which Table shows as "-". The functions keep no state, so
 * they can be called in any order.
 */
#include "tools/reference/text.h"

#include <cstdio>

#include "driver/hw/registers.h"

namespace qormini::reference {
namespace {

constexpr int kMaxBitsPerPixel = 255;

// The result is cut at 63 characters, so this suits short numbers and ranges but not free text.
std::string Format(const char* format, auto... args) {
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The depths of a class, as DepthClassOf sorts them: "8", or "other" for a class of many.
std::string DepthClassName(uint8_t depth_class) {
  // Asks the driver about each depth from 1 to 255 instead of repeating its classes here. A class
  // with exactly one depth is named by that number; one with several, or with none, is "other".
  std::vector<int> depths;
  for (int bpp = 1; bpp <= kMaxBitsPerPixel; ++bpp) {
    if (DepthClassOf(static_cast<uint32_t>(bpp)) == depth_class) depths.push_back(bpp);
  }
  return depths.size() == 1 ? Dec(depths[0]) : "other";
}

uint8_t RegisterOf(RefreshCopy copy) {
  switch (copy) {
    case RefreshCopy::k1A:
      return IndexOf(kSeq1A);
    case RefreshCopy::k1B:
      return IndexOf(kSeq1B);
    case RefreshCopy::k1E:
      return IndexOf(kSeq1E);
  }
  return 0;
}

std::string BitText(FieldBit bit) {
  return Hex(RegisterOf(bit.copy), 2) + " bit " + Dec(bit.bit);
}

}  // namespace

// Cells are inserted as they are, so they must hold no | and no line break. Each row needs as many
// cells as there are headers, which is not checked here.
std::string Table(const std::vector<std::string>& headers, const Rows& rows) {
  std::string text = "| " + Join(headers, " | ") + " |\n|";
  for (size_t i = 0; i < headers.size(); ++i) text += "---|";
  for (const std::vector<std::string>& row : rows) {
    std::vector<std::string> cells;
    for (const std::string& cell : row) cells.push_back(cell.empty() ? "-" : cell);
    text += "\n| " + Join(cells, " | ") + " |";
  }
  return text;
}

std::string Dec(int64_t value) {
  return std::to_string(value);
}

// The digits are a minimum width: 0x1A with 4 digits gives "0x001A", and a larger number is not
// cut.
std::string Hex(uint32_t value, int digits) {
  return Format("0x%0*X", digits, value);
}

std::string Code(std::string_view text) {
  return "`" + std::string(text) + "`";
}

std::string Quoted(std::string_view text) {
  return Code("\"" + std::string(text) + "\"");
}

// Both ends are included, and a range of one element is written as a single number.
std::string Range(size_t first, size_t last) {
  return first == last ? Dec(static_cast<int64_t>(first)) : Format("%zu-%zu", first, last);
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += separator;
    text += items[i];
  }
  return text;
}

std::string MemoryText(uint32_t bytes) {
  // Shifting by 20 divides by 1048576 and drops the remainder: 2097152 bytes give "2 MB".
  return Dec(bytes >> 20) + " MB";
}

std::string FamilyName(ChipFamily family) {
  return family == ChipFamily::kFirst ? "First family" : "Second family";
}

std::string HeightText(uint32_t height) {
  return height == kAnyResolution ? "any other" : Dec(height);
}

std::string WidthText(uint32_t width) {
  return width == kAnyResolution ? "any" : Dec(width);
}

std::string DepthText(uint8_t depth_classes) {
  if (depth_classes == kAnyDepth) return "any";
  std::vector<std::string> names;
  // The mask is one byte wide, so it can name at most eight classes.
  for (uint8_t depth_class = 0; depth_class < 8; ++depth_class) {
    if (InDepthClasses(depth_classes, depth_class)) names.push_back(DepthClassName(depth_class));
  }
  return Join(names);
}

std::string CeilingCondition(uint32_t at_least, uint32_t memory, bool after_same_group) {
  std::vector<std::string> parts;
  if (memory != kAnyMemory) parts.push_back(MemoryText(memory) + " of video memory");
  if (at_least == kAnyCeiling) {
    parts.push_back(after_same_group ? "any lower ceiling" : "any ceiling");
  } else {
    // The page shows one less than the stored bound: 76 reads as "ceiling 75 Hz or more".
    parts.push_back("ceiling " + Dec(at_least - 1) + " Hz or more");
  }
  return Join(parts);
}

std::string DecodeCondition(uint32_t height, uint32_t memory) {
  std::vector<std::string> parts;
  if (height != kAnyResolution) parts.push_back("height " + Dec(height));
  if (memory != kAnyMemory) parts.push_back(MemoryText(memory) + " of video memory");
  return Join(parts);
}

std::string RateText(uint8_t rate) {
  return rate == kUnchanged ? "kept" : Dec(rate) + " Hz";
}

std::string BitChangeText(BitChange change) {
  const auto set = change.or_bits;
  // A bit that is masked out but also in or_bits ends up set, so it is not listed as cleared. With
  // and_mask 0xF0 and or_bits 0x03, the cleared bits are 0x0F without 0x03, which is 0x0C. The
  // cast drops the upper bits that ~ adds when the bytes are widened to int.
  const auto clear = static_cast<uint8_t>(~change.and_mask & ~change.or_bits);
  std::vector<std::string> parts;
  if (set) parts.push_back("set " + Hex(set, 2));
  if (clear) parts.push_back("clear " + Hex(clear, 2));
  return Join(parts);
}

std::string FieldText(const RateField& field) {
  switch (field.bit_count) {
    case 2:
      // The high bit comes first, in the order in which the two form the field's value.
      return BitText(field.high) + ", " + BitText(field.low);
    case 1:
      return BitText(field.low);
    default:
      return "none";
  }
}

std::string RatesText(const DecodeRow& row) {
  // With no bits to read there is one rate, shown without a value in front.
  if (row.field.bit_count == 0) return RateText(row.rates[0]);
  std::vector<std::string> rates;
  // Two bits give the values 0 to 3, so the row must hold four rates; one bit uses the first two.
  for (size_t value = 0; value < (size_t{1} << row.field.bit_count); ++value) {
    rates.push_back(Dec(static_cast<int64_t>(value)) + ": " + RateText(row.rates[value]));
  }
  return Join(rates);
}

}  // namespace qormini::reference
