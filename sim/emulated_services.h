// The emulated host's side of the i386 module's service linkage: `int 0x20` followed by a 32-bit
// service number in the code stream. The host states the numbers it answers itself, rather than
// taking the driver's list, so that a number the driver gets wrong shows as a failure (an
// unknown service, or another service's answer) instead of being wrong on both sides.
#pragma once

#include <cstdint>

namespace qormini::sim {

inline constexpr uint32_t kServiceInterrupt = 0x20;

enum class EmulatedService : uint32_t {
  kMapPhysToLinear = 1,
  kAllocateDeviceCbArea = 2,
  kRegOpenKey = 3,
  kRegQueryValueEx = 4,
  kGetMiniDispatchTable = 5,
  kTakeoverVgaPort = 6,
  kGetSpecialVmIds = 7,
  kRegisterVirtualPort = 8,
  kGetDisplayInfo = 9,
  kCallPortHandler = 10,  // the handler's address on the stack
  kControlBlock = 11,
};

}  // namespace qormini::sim
