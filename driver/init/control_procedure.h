// The control procedure, through which the host sends its system messages, and the
// initialisation that two of them run.
#pragma once

#include "driver/host/device.h"

namespace qormini {

inline constexpr uint32_t kMsgDeviceInit = 1;
inline constexpr uint32_t kMsgDynamicDeviceInit = 27;

// True for success, false for a refused initialisation.
bool ControlProcedure(Device& d, uint32_t message, VmHandle vm);
bool DeviceInit(Device& d, VmHandle vm);

}  // namespace qormini
