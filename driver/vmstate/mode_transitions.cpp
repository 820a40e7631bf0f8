#include "driver/vmstate/mode_transitions.h"

#include "driver/hw/register_pair.h"
#include "driver/timing/centering.h"
#include "driver/vmstate/vm_registers.h"

namespace qormini {
namespace {

// Chips 0xA8 and 0xB0 have extended features in CRTC 0x5A and 0x5B as well.
constexpr bool HasExtendedCrtcFeatures(uint8_t chip_id) {
  return chip_id >= kChipA8;
}

void SwitchOffExtendedCrtcFeatures(Device& d) {
  CrtcScope crtc(d.io);
  crtc.Update(kCrtc5A, kCrtc5AExtended, 0);
  crtc.Update(kCrtc5B, kCrtc5BExtended, 0);
}

}  // namespace

void OnDisplayDriverRegistered(Device& d) {
  d.state.RegisteredMiscOutput = d.io.InByte(kMiscOutputReadPort);
  RunCenteringSequence(d);
}

// The sequencer index stays at 0x20 while the CRTC registers change; the CRTC index goes back
// first and the sequencer index last.
void BeforeVgaMode(Device& d) {
  d.state.ModeTransitionFlags |= kChangingToVga;
  SequencerScope seq(d.io);
  const uint8_t seq20 = Seq20WriteForm(d.state.ChipId, seq.Read(kSeq20));
  seq.WriteBack(seq20 & static_cast<uint8_t>(~kSeq20ExtendedMode));
  if (HasExtendedCrtcFeatures(d.state.ChipId)) SwitchOffExtendedCrtcFeatures(d);
}

void AfterVgaMode(Device& d, VmHandle vm) {
  d.state.ModeTransitionFlags = 0;
  if (SavesAfterVgaMode(d.state, vm)) SaveVmRegisters(d, vm);
}

void BeforeHiResMode(Device& d) {
  d.state.ModeTransitionFlags |= kChangingToHiRes;
}

void AfterHiResMode(Device& d) {
  RunCenteringSequence(d);
  d.state.ModeTransitionFlags = 0;
}

// Banking stays enabled; only the restore stops, until the next save-area request.
void OnDisplayDriverDisabling(Device& d) {
  d.state.DisplayDriverActive = 0;
}

void NoOpEntry(Device&) {}
void DeclineEntry(Device&) {}
void CrtcReadHook(Device&) {}
void CrtcWriteHook(Device&) {}

}  // namespace qormini
