// What DeviceInit made of a load: loaded, or the one reason it refused. The driver keeps the
// last one in DeviceState::LastInitOutcome, so that whoever loaded it can say why it refused
// without retracing its order of checks.
#pragma once

#include "driver/state/device_state.h"

namespace qormini {

enum class InitOutcome : uint8_t {
  kNotRun,  // no DeviceInit yet
  kLoaded,
  kWindowNotMapped,        // the host could not map the VGA window
  kChipNotSupported,       // CRTC 0x50 names no chip of the driver's
  kNoControlBlockArea,     // the host gave no control-block area (offset 0)
  kDispatchTableTooSmall,  // the host's dispatch table has too few slots
};

constexpr InitOutcome LastInitOutcome(const DeviceState& state) {
  return static_cast<InitOutcome>(state.LastInitOutcome);
}

// The routine a control message runs when it loads the driver, as reports name it.
inline constexpr const char kDeviceInitName[] = "DeviceInit";

}  // namespace qormini
