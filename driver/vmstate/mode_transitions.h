// The host's notices of the screen moving between the desktop and VGA modes.
#pragma once

#include "driver/host/device.h"

namespace qormini {

void OnDisplayDriverRegistered(Device& d);
void BeforeVgaMode(Device& d);
void AfterVgaMode(Device& d, VmHandle vm);
// Whether AfterVgaMode saves the VM's registers: for every VM but the second special one.
inline bool SavesAfterVgaMode(const DeviceState& s, VmHandle vm) {
  return vm != s.SpecialVm2;
}
void BeforeHiResMode(Device& d);
void AfterHiResMode(Device& d);
void OnDisplayDriverDisabling(Device& d);
void NoOpEntry(Device& d);
void DeclineEntry(Device& d);
void CrtcReadHook(Device& d);
void CrtcWriteHook(Device& d);

}  // namespace qormini
