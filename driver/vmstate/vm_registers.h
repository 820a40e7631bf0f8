// Each VM's extended controller registers, kept in a 50-byte block of its control block.
#pragma once

#include "driver/host/device.h"
#include "driver/hw/registers.h"

namespace qormini {

inline constexpr uint32_t kVmRegisterBlockSize = 50;

// ModeTransitionFlags: a change of mode announced and not yet complete.
inline constexpr uint8_t kChangingToHiRes = 0x01;
inline constexpr uint8_t kChangingToVga = 0x02;

// Last miscellaneous output value seen for the VM: a trapped output or the value read at its
// last save, whichever came later.
inline constexpr uint8_t kMiscOutputOffset = 4;

// One register kept in the block, and where.
template <typename Index>
struct BlockRow {
  uint8_t offset;
  Index reg;
};

// The block's registers in offset order: the sequencer rows, then the CRTC rows. Save and
// restore go through them in this order. Offsets not listed (0-3, 10-11, 15-17, 35-40, 49) are
// never touched. Sequencer 0x20 is kept in the form in which it is written.
inline constexpr BlockRow<SeqIndex> kVmSequencerRows[] = {
    {5, kSeq10},  {6, kSeq11},  {7, kSeq12},  {8, kSeq13},  {9, kSeq14},  {12, kSeq17},
    {13, kSeq18}, {14, kSeq19}, {18, kSeq1D}, {19, kSeq20}, {20, kSeq21}, {21, kSeq22},
    {22, kSeq23}, {23, kSeq24}, {24, kSeq25}, {25, kSeq26}, {26, kSeq27}, {27, kSeq28},
    {28, kSeq29}, {29, kSeq2A}, {30, kSeq2B}, {31, kSeq2C}, {32, kSeq2D},
};
inline constexpr BlockRow<CrtcIndex> kVmCrtcRows[] = {
    {33, kCrtc30}, {34, kCrtc31}, {41, kCrtc40}, {42, kCrtc41}, {43, kCrtc42},
    {44, kCrtc44}, {45, kCrtc45}, {46, kCrtc46}, {47, kCrtc47}, {48, kCrtc48},
};

// Sequencer 0x20 as read, in the form in which it is written: chip 0xB0 reads its bits back
// in reverse order.
constexpr uint8_t Seq20WriteForm(uint8_t chip_id, uint8_t read) {
  return chip_id == kChipB0 ? ReverseBits(read) : read;
}

void SaveVmRegisters(Device& d, VmHandle vm);
void RestoreVmRegisters(Device& d, VmHandle vm, VmHandle second, VmHandle third);
// The handler of port 0x3C2 (the entry MiscOutputTrap): records a VM's output, kept in its block;
// `access` and `value` are CL and AL as the host gives them. The entry then hands the access on
// unchanged.
void RecordMiscOutput(Device& d, VmHandle vm, uint32_t access, uint32_t value);

}  // namespace qormini
