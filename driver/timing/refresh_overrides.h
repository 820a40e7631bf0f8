// Registry overrides of the refresh registers, and the rate read back from their bits.
//
// Under the product key, "AutoSelect" holding anything that does not parse to -1 puts the
// overrides in force; "Reg1A"/"Reg1B" (family 1) or "Reg2A"/"Reg2B"/"Reg2E" (family 2) then give
// the registers as hexadecimal text. Neither routine touches a port.
#pragma once

#include "driver/host/device.h"
#include "driver/timing/mode_groups.h"

namespace qormini {

inline constexpr char kAutoSelectValueName[] = "AutoSelect";

// The value names of one family; family 1 has no register 0x1E to override.
struct OverrideNames {
  const char* seq1a;
  const char* seq1b;
  const char* seq1e;
};
inline constexpr OverrideNames kFamily1Overrides{"Reg1A", "Reg1B", nullptr};
inline constexpr OverrideNames kFamily2Overrides{"Reg2A", "Reg2B", "Reg2E"};

// The value names the driver reads on a chip.
constexpr const OverrideNames& OverrideNamesOf(uint8_t chip_id) {
  return FamilyOf(chip_id) == ChipFamily::kSecond ? kFamily2Overrides : kFamily1Overrides;
}

// May replace bits of `RefreshShadow`; clears `AutomaticRefresh` once an override is in force.
void ApplyRefreshOverrides(Device& d);

// Writes the rate that `RefreshShadow` gives for the mode into `CurrentMode`, where the
// family's decode table names one.
void DecodeRefreshRate(DeviceState& s);

}  // namespace qormini
