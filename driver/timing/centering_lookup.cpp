#include "driver/timing/centering_lookup.h"

#include "driver/host/registry_value.h"
#include "driver/hw/registers.h"
#include "driver/timing/refresh_overrides.h"
#include "driver/timing/text_numbers.h"

namespace qormini {
namespace {

struct ChipText {
  uint8_t chip_id;
  char text[4];  // the name uses the first two characters
};

// clang-format off
constexpr ChipText kChipTexts[] = {
  {kChip88, "88,"},
  {kChip90, "90,"},
  {kChip98, "98,"},
  {kChipA0, "A0,"},
  {kChipA8, "A8,"},
  {kChipB0, "B0,"},
};
// clang-format on
constexpr const ChipText& kUnlistedChipText = kChipTexts[2];  // "98,"

constexpr char kSeparator = ',';
constexpr size_t kChipTextLength = 2;
constexpr size_t kNameTerminatorBytes = 4;
// Chip, four numbers of at most five digits, four separators and the terminating zeros.
static_assert(kChipTextLength + 4 * (1 + kMaxDecimalDigits) + kNameTerminatorBytes <=
              kTextFieldSize);

const char* ChipTextOf(uint8_t chip_id) {
  for (const ChipText& entry : kChipTexts) {
    if (entry.chip_id == chip_id) return entry.text;
  }
  return kUnlistedChipText.text;
}

// Appends to the value name, left to right.
class NameWriter {
 public:
  explicit NameWriter(DeviceState& s) : s_(s) {}

  void Text(const char* text, size_t length) {
    CopyBytes(s_.CenteringValueName + at_, text, length);
    at_ += length;
  }
  void Separator() { Text(&kSeparator, 1); }
  // Every number of a mode fits 16 bits: the resolutions come from 16-bit fields,
  // the depth from an 8-bit one, rates from the tables.
  void Number(uint32_t value) {
    at_ += FormatDecimal(s_.CenteringValueName + at_, static_cast<uint16_t>(value));
  }
  void Terminate() { FillBytes(s_.CenteringValueName + at_, 0, kNameTerminatorBytes); }

 private:
  DeviceState& s_;
  size_t at_ = 0;
};

int16_t* CenteringField(CenteringCorrection& offsets, size_t index) {
  int16_t* fields[] = {&offsets.HorizontalBase, &offsets.VerticalBase, &offsets.HorizontalShift,
                       &offsets.VerticalShift};
  return fields[index];
}
constexpr size_t kCenteringFields = 4;

}  // namespace

void BuildCenteringValueName(DeviceState& s) {
  const ModeDescription& mode = s.CurrentMode;
  NameWriter name(s);
  name.Text(ChipTextOf(s.ChipId), kChipTextLength);
  name.Separator();
  name.Number(mode.BitsPerPixel);
  name.Separator();
  name.Number(mode.XResolution);
  name.Separator();
  name.Number(mode.YResolution);
  name.Separator();
  // An override leaves the rate the tables recorded behind the registers.
  if (s.AutomaticRefresh == 0) DecodeRefreshRate(s);
  name.Number(mode.RefreshRate);
  name.Terminate();
}

void LoadCenteringOffsets(Device& d) {
  BuildCenteringValueName(d.state);
  // Queried even before any open succeeded (handle 0): the host reports the failure.
  if (QueryRegistryValue(d, d.state.ProductKeyHandle, d.state.CenteringValueName)) {
    ParseCenteringValue(d.state);
  }
}

void ParseCenteringValue(DeviceState& s) {
  // Never beyond the 16-byte buffer, nor beyond its first zero.
  const char* text = reinterpret_cast<const char*>(s.Value.Buffer);
  constexpr size_t kEnd = RegistryValue::kCapacity;
  size_t at = 0;
  for (size_t field = 0; field < kCenteringFields; ++field) {
    const size_t start = at;
    while (at < kEnd && text[at] != 0 && text[at] != kSeparator) ++at;
    if (at == kEnd || text[at] == 0) return;  // the text ended before this field's comma
    int32_t number = ParseDecimal(text + start, at - start);
    *CenteringField(s.CenteringOffsets, field) = static_cast<int16_t>(number);
    ++at;
  }
}

}  // namespace qormini
