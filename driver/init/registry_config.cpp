/*
 * Builds the path of the product key from a value in the current configuration, then reads an
 * address under that path and programs it into the sequencer. Both steps receive their values in
 * the shared `s.Value`, so each must use its result before the next query. The path and ChipId
 * must be set before the aperture step. A failed step returns silently, and initialisation carries
 * on.
 */
#include "driver/init/registry_config.h"

#include "driver/host/registry_value.h"
#include "driver/hw/register_pair.h"

namespace qormini {
namespace {

constexpr char kPathPrefix[] = "Config\\";
constexpr char kPathSuffix[] = "\\Graphics";
constexpr size_t kPrefixLength = sizeof(kPathPrefix) - 1;
constexpr size_t kSuffixLength = sizeof(kPathSuffix) - 1;
// 7 + 15 + 9 + 1 = 32 bytes.
static_assert(kPrefixLength + (RegistryValue::kCapacity - 1) + kSuffixLength + 1 == kTextFieldSize,
              "the longest product text fills the key path exactly");

// Leaves `*digit` unwritten when it returns false.
bool HexDigit(uint8_t c, uint8_t* digit) {
  if (c >= '0' && c <= '9') {
    *digit = static_cast<uint8_t>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    *digit = static_cast<uint8_t>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    *digit = static_cast<uint8_t>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

struct ApertureAddress {
  uint8_t high;
  uint8_t low;
};

// Four hexadecimal digits, most significant first, from this query's own bytes only.
bool ParseApertureAddress(const RegistryValue& value, ApertureAddress* address) {
  constexpr uint32_t kDigits = 4;
  if (value.Size < kDigits) return false;
  uint8_t digit[kDigits];
  for (uint32_t i = 0; i < kDigits; ++i) {
    if (!HexDigit(value.Buffer[i], &digit[i])) return false;
  }
  // "F3A0" gives high 0xF3 and low 0xA0.
  address->high = static_cast<uint8_t>(digit[0] << 4 | digit[1]);
  address->low = static_cast<uint8_t>(digit[2] << 4 | digit[3]);
  return true;
}

}  // namespace

void ComposeProductKeyPath(Device& d) {
  DeviceState& s = d.state;
  RegistryKey settings = 0;
  // Each early return here comes before the path is touched, so its initial "Config\QOR\Graphics"
  // stays in force.
  if (d.host._RegOpenKey(kHkeyCurrentConfig, kDisplaySettingsKey, &settings) != kRegSuccess) return;
  if (!QueryRegistryValue(d, settings, kProductValueName)) return;
  uint32_t n = s.Value.Size;
  // A size of 0 would make n - 1 wrap round, and one above 16 would overrun both buffers.
  if (n == 0 || n > RegistryValue::kCapacity) return;

  CopyBytes(s.ProductText, s.Value.Buffer, n);
  // "Config\" + the value without its last byte (a text's terminator) + "\Graphics" + zero.
  char* path = s.ProductKeyPath;
  CopyBytes(path, kPathPrefix, kPrefixLength);
  path += kPrefixLength;
  CopyBytes(path, s.ProductText, n - 1);
  path += n - 1;
  CopyBytes(path, kPathSuffix, kSuffixLength);
  path[kSuffixLength] = 0;
}

void ProgramLinearAperture(Device& d) {
  DeviceState& s = d.state;
  // Initialisation leaves the sequencer index where this step last selected it.
  SequencerUnsaved seq(d.io);
  if ((seq.Read(kSeq19) & kSeq19LinearAperture) == 0) return;

  RegistryKey key = 0;
  if (d.host._RegOpenKey(kHkeyLocalMachine, s.ProductKeyPath, &key) != kRegSuccess) return;
  // Stored before the address is queried, because LoadCenteringOffsets reads under this handle
  // even when no usable address is found.
  s.ProductKeyHandle = key;
  if (!QueryRegistryValue(d, key, kLinearAddressValueName)) return;
  ApertureAddress address;
  if (!ParseApertureAddress(s.Value, &address)) return;

  seq.Write(kSeq14, address.high);
  seq.Write(kSeq13, address.low);
  // These chips take the address in two more registers; a low byte of 0x03 becomes 0x18 before
  // masking.
  if (s.ChipId >= kChip98) {
    seq.Update(kSeq1C, kSeq1CApertureLowBits,
               static_cast<uint8_t>(address.low << 3) & kSeq1CApertureLowBits);
    seq.Write(kSeq1F, address.high);
  }
}

}  // namespace qormini
