#include "driver/vmstate/vm_registers.h"

namespace qormini {

// Placeholder bodies: the VM register block lands with the runtime work.
void SaveVmRegisters(Device&, VmHandle) {}
void RestoreVmRegisters(Device&, VmHandle, VmHandle, VmHandle) {}
void MiscOutputTrap(Device& d, Registers& regs) {
  d.host.CallPortHandler(d.state.PreviousMiscOutputHandler, regs);
}

}  // namespace qormini
