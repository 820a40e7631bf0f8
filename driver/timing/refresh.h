// Refresh-rate selection for a desktop mode (dispatch slot 28).
#pragma once

#include "driver/host/device.h"
#include "driver/timing/refresh_tables.h"

namespace qormini {

// Reads the host's description of the mode, programs the refresh registers from the family's
// table (unless the table leaves them), and loads the mode's centering correction.
void PrepareModeTiming(Device& d);

// The refresh limit the tables compare their thresholds with: the monitor's ceiling plus one,
// in 32 bits, so that a ceiling of 65535 gives 65536 rather than 0.
constexpr uint32_t RefreshLimit(uint16_t ceiling) {
  return uint32_t{ceiling} + 1;
}

// Takes the table row for the family of `ChipId`, the Y resolution of `CurrentMode`,
// `DepthClass`, `VideoMemorySize` and `limit` (the refresh ceiling plus one); applies it to
// `RefreshShadow` and, when the row names one, to the rate of `CurrentMode`.
RefreshOutcome SelectRefreshRate(DeviceState& s, uint32_t limit);

// The row of the family's table that SelectRefreshRate takes.
const RefreshRow& RefreshRowFor(const DeviceState& s, uint32_t limit);

}  // namespace qormini
