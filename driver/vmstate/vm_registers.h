// Each VM's extended controller registers, kept in a 50-byte block of its control block.
#pragma once

#include "driver/host/registers.h"
#include "driver/state/device.h"

namespace qormini {

inline constexpr uint32_t kVmRegisterBlockSize = 50;

void SaveVmRegisters(Device& d, VmHandle vm);
void RestoreVmRegisters(Device& d, VmHandle vm, VmHandle second, VmHandle third);
// The handler of port 0x3C2: records a VM's output, then hands the access on unchanged.
void MiscOutputTrap(Device& d, Registers& regs);

}  // namespace qormini
