// `qorsim rates`: for a chip (or every chip) and a memory size, every mode that the refresh
// tables know and the rate the driver programs for each range of monitor ceilings, with the
// sequencer bits it writes. Found by asking the driver: one mode set per ceiling, 0 to 255 and
// 65535, and equal neighbours folded into ranges.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qorsim/running/mode_probe.h"
#include "tools/qorsim/running/mode_survey.h"

namespace qormini::qorsim {

// What the driver does for one mode at one ceiling.
struct RateOutcome {
  std::optional<uint32_t> rate;  // Hz; none: the rate of the previous mode set stays
  bool written = false;          // the refresh registers are written (possibly unchanged)
  ForcedBits bits[3];            // sequencer 0x1A, 0x1B, 0x1E

  bool operator==(const RateOutcome& other) const;
};

// What the driver does for one mode over a range of ceilings.
struct RateRange {
  uint8_t chip = 0;
  unsigned memory_mb = 0;
  DesktopMode mode;  // its ceiling is the first of the range
  uint16_t last_ceiling = 0;
  RateOutcome outcome;
  std::optional<RateOutcome> with_registry;  // the same with the request's registry file
};

struct RatesRequest {
  std::vector<uint8_t> chips;
  unsigned memory_mb = 2;
  ModuleFactory module = NativeModuleFactory();
  // A registry file's keys: each range says what the driver does with them as well.
  std::optional<std::vector<sim::RegistryKeyValues>> registry;
  std::string registry_name;  // the file's name, for the column's heading
};

std::vector<RateRange> FindRates(const RatesRequest& request);

enum class RatesFormat : uint8_t { kText, kJson, kCsv };
// `registry_name` heads the column of ranges that say what a registry file does.
void WriteRates(const std::vector<RateRange>& ranges, RatesFormat format, std::ostream& out,
                std::string_view registry_name = {});

// The chips the driver knows, in the order of its table.
std::vector<uint8_t> KnownChips();

}  // namespace qormini::qorsim
