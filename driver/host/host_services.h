// The driver's whole view of the host: `HostServices`, its services under the host's own names,
// plus the two kinds of host memory the driver reaches directly (the dispatch table and the
// control blocks). The values and records they pass are below; each build chooses its own
// `HostServices` at compile time: the 32-bit image makes the host's service calls in place, the
// build for this machine calls the simulated host through an interface.
#pragma once

#include "driver/host/registers.h"
#include "driver/state/display_info.h"
#include "driver/state/types.h"

namespace qormini {

inline constexpr RegistryKey kHkeyLocalMachine = 0x80000002;
inline constexpr RegistryKey kHkeyCurrentConfig = 0x80000005;
inline constexpr uint32_t kMapFailed = 0xFFFFFFFF;
inline constexpr uint32_t kRegSuccess = 0;

struct MiniDispatchTable {
  CodeAddress* entries;  // host memory; the driver writes its slots and never reads them
  uint32_t count;
};

struct SpecialVmIds {
  VmHandle first;   // ESI
  VmHandle second;  // EDI
};

}  // namespace qormini

#if QORMINI_I386_IMAGE
#include "driver/host/i386/host_services.h"
#else
#include "driver/host/native/host_services.h"
#endif
