// Each VM's extended controller registers, kept in a 50-byte block of its control block.
#pragma once

#include "driver/host/registers.h"
#include "driver/hw/registers.h"
#include "driver/state/device.h"

namespace qormini {

inline constexpr uint32_t kVmRegisterBlockSize = 50;

// ModeTransitionFlags: a change of mode announced and not yet complete.
inline constexpr uint8_t kChangingToHiRes = 0x01;
inline constexpr uint8_t kChangingToVga = 0x02;

enum class RegisterGroup : uint8_t { kSequencer, kCrtc };

// One register kept in the block.
struct BlockRow {
  uint8_t offset;
  RegisterGroup group;
  uint8_t index;
};

// Last miscellaneous output value seen for the VM: a trapped output or the value read at its
// last save, whichever came later.
inline constexpr uint8_t kMiscOutputOffset = 4;

// The block's registers in offset order: all sequencer rows, then all CRTC rows. Save and
// restore go through them in this order. Offsets not listed (0-3, 10-11, 15-17, 35-40, 49) are
// never touched. Sequencer 0x20 is kept in the form in which it is written.
inline constexpr BlockRow kVmRegisterBlockLayout[] = {
    {5, RegisterGroup::kSequencer, 0x10},  {6, RegisterGroup::kSequencer, 0x11},
    {7, RegisterGroup::kSequencer, 0x12},  {8, RegisterGroup::kSequencer, 0x13},
    {9, RegisterGroup::kSequencer, 0x14},  {12, RegisterGroup::kSequencer, 0x17},
    {13, RegisterGroup::kSequencer, 0x18}, {14, RegisterGroup::kSequencer, 0x19},
    {18, RegisterGroup::kSequencer, 0x1D}, {19, RegisterGroup::kSequencer, 0x20},
    {20, RegisterGroup::kSequencer, 0x21}, {21, RegisterGroup::kSequencer, 0x22},
    {22, RegisterGroup::kSequencer, 0x23}, {23, RegisterGroup::kSequencer, 0x24},
    {24, RegisterGroup::kSequencer, 0x25}, {25, RegisterGroup::kSequencer, 0x26},
    {26, RegisterGroup::kSequencer, 0x27}, {27, RegisterGroup::kSequencer, 0x28},
    {28, RegisterGroup::kSequencer, 0x29}, {29, RegisterGroup::kSequencer, 0x2A},
    {30, RegisterGroup::kSequencer, 0x2B}, {31, RegisterGroup::kSequencer, 0x2C},
    {32, RegisterGroup::kSequencer, 0x2D}, {33, RegisterGroup::kCrtc, 0x30},
    {34, RegisterGroup::kCrtc, 0x31},      {41, RegisterGroup::kCrtc, 0x40},
    {42, RegisterGroup::kCrtc, 0x41},      {43, RegisterGroup::kCrtc, 0x42},
    {44, RegisterGroup::kCrtc, 0x44},      {45, RegisterGroup::kCrtc, 0x45},
    {46, RegisterGroup::kCrtc, 0x46},      {47, RegisterGroup::kCrtc, 0x47},
    {48, RegisterGroup::kCrtc, 0x48},
};

// Sequencer 0x20 as read, in the form in which it is written: chip 0xB0 reads its bits back
// in reverse order.
constexpr uint8_t Seq20WriteForm(uint8_t chip_id, uint8_t read) {
  return chip_id == kChipB0 ? ReverseBits(read) : read;
}

// Whether RestoreVmRegisters writes the block back, from the second and third handles it is
// given and the mode transition under way.
bool RestoreNeeded(const DeviceState& s, VmHandle second, VmHandle third);

void SaveVmRegisters(Device& d, VmHandle vm);
void RestoreVmRegisters(Device& d, VmHandle vm, VmHandle second, VmHandle third);
// The handler of port 0x3C2: records a VM's output, then hands the access on unchanged.
void MiscOutputTrap(Device& d, Registers& regs);

}  // namespace qormini
