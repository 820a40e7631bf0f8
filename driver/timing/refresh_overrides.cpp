#include "driver/timing/refresh_overrides.h"

#include "driver/host/registry_value.h"
#include "driver/timing/rate_decode_tables.h"
#include "driver/timing/text_numbers.h"

namespace qormini {
namespace {

// Bits 5-4 of register 0x1A are the controller's own: the override keeps them.
constexpr uint8_t kSeq1AControllerBits = 0x30;

constexpr uint8_t Merge1A(uint8_t copy, uint8_t value) {
  return static_cast<uint8_t>((copy | static_cast<uint8_t>(~kSeq1AControllerBits)) &
                              (value | kSeq1AControllerBits));
}

// Queries a register value and converts it; false when the query failed.
bool ReadOverride(Device& d, const char* name, uint8_t* value) {
  if (!QueryRegistryValue(d, d.state.ProductKeyHandle, name)) return false;
  uint32_t length = d.state.Value.Size;
  if (length > RegistryValue::kCapacity) length = RegistryValue::kCapacity;
  *value = ParseHexByte(length, reinterpret_cast<const char*>(d.state.Value.Buffer));
  return true;
}

// "AutoSelect" present and not -1.
bool OverridesInForce(Device& d) {
  if (!QueryRegistryValue(d, d.state.ProductKeyHandle, kAutoSelectValueName)) return false;
  BufferText text = ValueText(d.state);
  return ParseDecimal(text.text, text.length) != -1;
}

static_assert(static_cast<size_t>(RefreshCopy::k1A) == 0 &&
              static_cast<size_t>(RefreshCopy::k1B) == 1 &&
              static_cast<size_t>(RefreshCopy::k1E) == 2);

// The field's value: its high bit (with two bits) times 2 plus its low bit.
uint8_t FieldValue(const RefreshRegisters& shadow, const RateField& field) {
  const uint8_t copies[] = {shadow.Seq1A, shadow.Seq1B, shadow.Seq1E};  // by RefreshCopy
  auto bit = [&copies](FieldBit source) {
    return static_cast<uint8_t>(copies[static_cast<size_t>(source.copy)] >> source.bit & 1);
  };
  uint8_t value = 0;
  if (field.bit_count == 2) value = static_cast<uint8_t>(bit(field.high) << 1);
  if (field.bit_count >= 1) value |= bit(field.low);
  return value;
}

bool Matches(const DecodeRow& row, const DeviceState& s) {
  return MatchesResolution(row.height, s.CurrentMode.YResolution) &&
         MatchesResolution(row.width, s.CurrentMode.XResolution) &&
         InDepthClasses(row.depth_classes, s.DepthClass) &&
         MatchesMemory(row.memory, s.VideoMemorySize);
}

// A family's table, so that one search serves both.
struct DecodeTable {
  const DecodeRow* rows;
  size_t count;
};
template <size_t kRows>
constexpr DecodeTable TableOf(const DecodeRow (&rows)[kRows]) {
  return {rows, kRows};
}
constexpr DecodeTable kDecodeTables[] = {TableOf(kFamily1DecodeTable),
                                         TableOf(kFamily2DecodeTable)};  // by ChipFamily

const DecodeRow* FindRow(const DecodeTable& table, const DeviceState& s) {
  for (size_t i = 0; i < table.count; ++i) {
    if (Matches(table.rows[i], s)) return &table.rows[i];
  }
  return nullptr;
}

}  // namespace

void ApplyRefreshOverrides(Device& d) {
  DeviceState& s = d.state;
  RegistryKey key = 0;
  if (d.host._RegOpenKey(kHkeyLocalMachine, s.ProductKeyPath, &key) != kRegSuccess) return;
  s.ProductKeyHandle = key;  // never closed
  if (!OverridesInForce(d)) return;
  s.AutomaticRefresh = 0;

  const OverrideNames& names = OverrideNamesOf(s.ChipId);
  RefreshRegisters& shadow = s.RefreshShadow;
  uint8_t value = 0;
  // The first value that is missing stops the rest; what was merged before it stays.
  if (!ReadOverride(d, names.seq1a, &value)) return;
  shadow.Seq1A = Merge1A(shadow.Seq1A, value);
  if (!ReadOverride(d, names.seq1b, &value)) return;
  shadow.Seq1B = value;
  if (names.seq1e == nullptr || !ReadOverride(d, names.seq1e, &value)) return;
  shadow.Seq1E = value;
}

void DecodeRefreshRate(DeviceState& s) {
  const DecodeRow* row = FindRow(kDecodeTables[static_cast<size_t>(FamilyOf(s.ChipId))], s);
  if (row == nullptr) return;  // every table ends with rows for any width
  uint8_t rate = row->rates[FieldValue(s.RefreshShadow, row->field)];
  if (rate != kUnchanged) s.CurrentMode.RefreshRate = rate;
}

}  // namespace qormini
