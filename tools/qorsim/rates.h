// `qorsim rates`: for a chip (or every chip) and a memory size, every mode that the refresh
// tables know and the rate the driver programs for each range of monitor ceilings, with the
// sequencer bits it writes. Found by asking the driver: one mode set per ceiling, 0 to 255 and
// 65535, and equal neighbours folded into ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "tools/qorsim/mode_probe.h"

namespace qormini::qorsim {

// Bits of one refresh register that a mode set forces, whatever the register held.
struct ForcedBits {
  uint8_t set = 0;
  uint8_t cleared = 0;
};

// What the driver does for one mode over a range of ceilings.
struct RateRange {
  uint8_t chip = 0;
  unsigned memory_mb = 0;
  DesktopMode mode;  // its ceiling is the first of the range
  uint16_t last_ceiling = 0;
  std::optional<uint32_t> rate;  // Hz; none: the rate of the previous mode set stays
  bool written = false;          // the refresh registers are written (possibly unchanged)
  ForcedBits bits[3];            // sequencer 0x1A, 0x1B, 0x1E
};

struct RatesRequest {
  std::vector<uint8_t> chips;
  unsigned memory_mb = 2;
  ModuleFactory module = NativeModuleFactory();
};

std::vector<RateRange> FindRates(const RatesRequest& request);

enum class RatesFormat : uint8_t { kText, kJson, kCsv };
void WriteRates(const std::vector<RateRange>& ranges, RatesFormat format, std::ostream& out);

// The chips the driver knows, in the order of its table.
std::vector<uint8_t> KnownChips();

}  // namespace qormini::qorsim
