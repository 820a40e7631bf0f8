// The controller's registers as the report names them, the bytes of a VM's register block by
// the register they keep, and the display timing the CRTC registers hold. Indexes, the block
// layout and the bits of the sync positions come from the driver's own register map; the
// standard timing registers that the driver never touches are named here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "tools/qorsim/running/scratch_machine.h"

namespace qormini::qorsim {

// "seq 0x15 (write bank)", "crtc 0x42 (extended)", "seq 0x00".
std::string RegisterLabel(bool seq, uint8_t index);
// The same, at the end of `out`.
void AppendRegisterLabel(std::string& out, bool seq, uint8_t index);

// What a register value means where a person would otherwise work it out ("bank 3", "2 MB"),
// or "".
std::string ValueNote(bool seq, uint8_t index, uint8_t value);

// "misc", "seq 0x10", "crtc 0x41", or "byte 0" for a byte the driver never touches.
std::string BlockByteName(size_t offset);

// The sync positions as the driver measures them from these registers.
struct SyncPositions {
  uint16_t horizontal;
  uint16_t vertical;
};
SyncPositions MeasureSyncPositions(ScratchMachine& scratch, const sim::ControllerRegisters& regs);

// One axis of the display timing as the standard CRTC timing registers hold it, in character
// clocks (horizontal) or lines (vertical). The sync start is the driver's own measurement.
struct AxisTiming {
  int total = 0;
  int display_end = 0;
  int blank_start = 0;
  int blank_end = 0;
  int sync_start = 0;
  int sync_end = 0;
};
AxisTiming HorizontalTiming(ScratchMachine& scratch, const sim::ControllerRegisters& regs);
AxisTiming VerticalTiming(ScratchMachine& scratch, const sim::ControllerRegisters& regs);

}  // namespace qormini::qorsim

namespace qormini::qorsim {

// One bit of a sync position as the driver measures it: CRTC register `crtc`, bit `mask`,
// holds bit `position_bit` of the horizontal or the vertical sync start.
struct SyncBitPlace {
  bool horizontal;
  uint8_t crtc;
  uint8_t mask;
  uint8_t position_bit;
};

// Every such bit, found by setting each CRTC bit alone and asking the driver's measurement
// which position it gives; ordered by axis, then position bit.
const std::vector<SyncBitPlace>& SyncBitPlaces();

// Puts the sync starts into `regs` where the driver will measure them.
void PlaceSyncPositions(sim::ControllerRegisters& regs, SyncPositions positions);

}  // namespace qormini::qorsim
