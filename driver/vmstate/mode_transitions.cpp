#include "driver/vmstate/mode_transitions.h"

namespace qormini {

// Placeholder bodies: the mode-transition entries land with the runtime work.
void OnDisplayDriverRegistered(Device&) {}
void BeforeVgaMode(Device&) {}
void AfterVgaMode(Device&, VmHandle) {}
void BeforeHiResMode(Device&) {}
void AfterHiResMode(Device&) {}
void OnDisplayDriverDisabling(Device&) {}
void NoOpEntry(Device&) {}
void DeclineEntry(Device&) {}
void CrtcReadHook(Device&) {}
void CrtcWriteHook(Device&) {}

}  // namespace qormini
