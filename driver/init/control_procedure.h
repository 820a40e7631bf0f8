// The control procedure, through which the host sends its system messages, and the
// initialisation that two of them run.
#pragma once

#include "driver/host/device.h"
#include "driver/hw/registers.h"
#include "driver/init/init_outcome.h"

namespace qormini {

inline constexpr uint32_t kMsgDeviceInit = 1;
inline constexpr uint32_t kMsgDynamicDeviceInit = 27;

// The chips the driver loads on, by their identification in CRTC 0x50 bits 7-3.
inline constexpr bool IsSupportedChip(uint8_t id) {
  constexpr uint8_t kSupported[] = {kChip88, kChip90, kChip98, kChipA0, kChipA8, kChipB0};
  for (uint8_t chip : kSupported) {
    if (id == chip) return true;
  }
  return false;
}

// The video memory that sequencer 0x10 bits 7-6 announce.
inline constexpr uint32_t MemorySizeFromSeq10(uint8_t seq10) {
  switch (seq10 & kSeq10MemorySize) {
    case kSeq10Memory1M:
      return 0x100000;
    case kSeq10Memory2M:
      return 0x200000;
    default:
      return 0x400000;  // 0x80 and 0xC0 both mean 4 MB
  }
}

// True for success, false for a refused initialisation.
bool ControlProcedure(Device& d, uint32_t message, VmHandle vm);
// Loads the driver, or refuses for the first reason it finds; the outcome is also kept in
// DeviceState::LastInitOutcome.
InitOutcome DeviceInit(Device& d, VmHandle vm);

}  // namespace qormini
