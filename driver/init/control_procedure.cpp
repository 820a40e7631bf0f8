#include "driver/init/control_procedure.h"

#include "driver/hw/register_pair.h"
#include "driver/init/dispatch_slots.h"
#include "driver/init/registry_config.h"
#include "driver/vmstate/vm_registers.h"

namespace qormini {
namespace {

constexpr uint32_t kVgaWindowAddress = 0xA0000;
constexpr uint32_t kVgaWindowSize = 0x10000;
constexpr uint8_t kVirtualPortConstant = 2;

bool IdentifyChip(Device& d, CrtcScope& crtc) {
  uint8_t id = crtc.Read(kCrtc50) & kCrtc50ChipId;
  if (!IsSupportedChip(id)) return false;
  d.state.ChipId = id;
  return true;
}

void SizeVideoMemory(Device& d) {
  SequencerUnsaved seq(d.io);
  d.state.VideoMemorySize = MemorySizeFromSeq10(seq.Read(kSeq10));
}

bool ReserveVmBlocks(Device& d) {
  d.state.VmBlockOffset = d.host._Allocate_Device_CB_Area(kVmRegisterBlockSize, 0);
  return d.state.VmBlockOffset != 0;
}

bool InstallDispatchEntries(Device& d) {
  MiniDispatchTable table = d.host.VDD_Get_Mini_Dispatch_Table();
  if (table.count < kMinimumDispatchEntries) return false;
  for (const DispatchSlot& slot : kDispatchSlots) {
    table.entries[slot.slot] = AddressOf(slot.entry);
  }
  return true;
}

void RegisterWithHost(Device& d) {
  DeviceState& s = d.state;
  s.PreviousMiscOutputHandler =
      d.host.VDD_Takeover_VGA_Port(kMiscOutputWritePort, AddressOf(EntryId::kMiscOutputTrap));
  SpecialVmIds special = d.host.VDD_Get_Special_VM_IDs();
  s.SpecialVm1 = special.first;
  s.SpecialVm2 = special.second;
  for (uint16_t port : kRegisteredPorts)
    d.host.VDD_Register_Virtual_Port(port, kVirtualPortConstant);
}

// Everything from identifying the chip to registering with the host, while `crtc` holds the CRTC
// index; the caller's scope puts the index back on every path, a refusal's included.
InitOutcome InitialiseWithCrtcSaved(Device& d, CrtcScope& crtc) {
  if (!IdentifyChip(d, crtc)) return InitOutcome::kChipNotSupported;
  SizeVideoMemory(d);
  ComposeProductKeyPath(d);
  ProgramLinearAperture(d);
  if (!ReserveVmBlocks(d)) return InitOutcome::kNoControlBlockArea;
  if (!InstallDispatchEntries(d)) return InitOutcome::kDispatchTableTooSmall;
  RegisterWithHost(d);
  return InitOutcome::kLoaded;
}

InitOutcome InitialiseWithWindowMapped(Device& d) {
  if (d.host._MapPhysToLinear(kVgaWindowAddress, kVgaWindowSize, 0) == kMapFailed)
    return InitOutcome::kWindowNotMapped;
  CrtcScope crtc(d.io);  // the CRTC index stays at 0x50 until this scope ends
  return InitialiseWithCrtcSaved(d, crtc);
}

}  // namespace

InitOutcome DeviceInit(Device& d, VmHandle vm) {
  d.state.SystemVm = vm;
  d.state.ModeTransitionFlags = 0;
  InitOutcome outcome = InitialiseWithWindowMapped(d);
  d.state.Initialised = outcome == InitOutcome::kLoaded ? 1 : 0;
  d.state.LastInitOutcome = static_cast<uint8_t>(outcome);
  return outcome;
}

bool ControlProcedure(Device& d, uint32_t message, VmHandle vm) {
  if (message != kMsgDeviceInit && message != kMsgDynamicDeviceInit) return true;
  // Running again would take over port 0x3C2 a second time and make the trap its own
  // previous handler; a loaded driver answers success and does nothing.
  if (d.state.Initialised) return true;
  return DeviceInit(d, vm) == InitOutcome::kLoaded;
}

}  // namespace qormini
