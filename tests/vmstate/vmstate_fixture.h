// A loaded driver with recognisable register values and control blocks, for the VM register
// and mode-transition tests.
#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {

using port::kCrtcData, port::kCrtcIndex, port::kMiscOutputRead, port::kSeqData, port::kSeqIndex;
inline constexpr VmHandle kSystemVm = 0x1000, kDosVm = 0x2000, kOtherVm = 0x3000,
                          kSpecialVm1 = 0x8000, kSpecialVm2 = 0x9000, kNoBlockVm = 0x7000;
inline constexpr uint32_t kBlockOffset = 0x100;
inline constexpr uint8_t kFill = 0xEE;       // what every control block holds at start
inline constexpr uint8_t kSeqSaved = 0x33;   // sequencer index before each call
inline constexpr uint8_t kCrtcSaved = 0x4C;  // CRTC index before each call

struct KeptRegister {
  uint8_t offset;
  uint8_t index;
};

// The block's layout, written out here rather than read from the driver, so that a register
// the driver keeps at the wrong offset fails.
inline constexpr KeptRegister kKeptSequencer[] = {
    {5, 0x10},  {6, 0x11},  {7, 0x12},  {8, 0x13},  {9, 0x14},  {12, 0x17}, {13, 0x18}, {14, 0x19},
    {18, 0x1D}, {19, 0x20}, {20, 0x21}, {21, 0x22}, {22, 0x23}, {23, 0x24}, {24, 0x25}, {25, 0x26},
    {26, 0x27}, {27, 0x28}, {28, 0x29}, {29, 0x2A}, {30, 0x2B}, {31, 0x2C}, {32, 0x2D}};
inline constexpr KeptRegister kKeptCrtc[] = {{33, 0x30}, {34, 0x31}, {41, 0x40}, {42, 0x41},
                                             {43, 0x42}, {44, 0x44}, {45, 0x45}, {46, 0x46},
                                             {47, 0x47}, {48, 0x48}};
inline constexpr uint8_t kNeverWritten[] = {0,  1,  2,  3,  10, 11, 15, 16,
                                            17, 35, 36, 37, 38, 39, 40, 49};

class VmStateTest : public DriverTest {
 protected:
  void SetUp() override { Start(); }

  // Loads a fresh machine with every register holding a value of its own.
  void Start(uint8_t chip = 0xA8, std::vector<VmHandle> vms = {kSystemVm, kDosVm, kOtherVm}) {
    Reset({.vms = std::move(vms), .control_block_fill = kFill});
    LoadAndClear({.crtc50 = chip, .seq10 = 0x40});
    for (int i = 0; i < 256; ++i) {
      regs().seq[i] = static_cast<uint8_t>(i ^ 0x5A);
      if (i != 0x50) regs().crtc[i] = static_cast<uint8_t>(i ^ 0xA5);
    }
    regs().misc = 0x67;
    regs().seq_index = kSeqSaved;
    regs().crtc_index = kCrtcSaved;
  }

  Registers Call(uint32_t slot, Registers in = {}) { return host().CallSlot(slot, in); }
  void EnableBanking() {
    Call(1, {.ecx = 0x000C0000});
    controller().ClearLog();
  }
  void Save(VmHandle vm) { Call(8, {.ebx = vm}); }
  void Restore(VmHandle vm, VmHandle second, VmHandle third) {
    Call(9, {.ebx = vm, .ecx = second, .esi = third});
  }

  std::vector<uint8_t> Block(VmHandle vm) { return host().ControlBlockBytes(vm, kBlockOffset, 50); }
  uint8_t* BlockBytes(VmHandle vm) { return host().ControlBlock(vm, kBlockOffset, 50); }

  // Fills a VM's kept registers in its block with values no register holds now.
  void FillBlock(VmHandle vm) {
    uint8_t* block = BlockBytes(vm);
    for (const KeptRegister& r : kKeptSequencer)
      block[r.offset] = static_cast<uint8_t>(0xC0 + r.offset);
    for (const KeptRegister& r : kKeptCrtc) block[r.offset] = static_cast<uint8_t>(0xC0 + r.offset);
  }
  bool RegistersHoldBlock(VmHandle vm) {
    const std::vector<uint8_t> block = Block(vm);
    for (const KeptRegister& r : kKeptSequencer) {
      if (regs().seq[r.index] != block[r.offset]) return false;
    }
    for (const KeptRegister& r : kKeptCrtc) {
      if (regs().crtc[r.index] != block[r.offset]) return false;
    }
    return true;
  }

  // What the centering sequence reads when it moves nothing: both positions measured.
  std::vector<PortAccess> MeasurementOnly() {
    const auto& c = regs().crtc;
    return {In(kCrtcIndex, kCrtcSaved), Out(kCrtcIndex, 0x04),      In(kCrtcData, c[0x04]),
            Out(kCrtcIndex, 0x41),      In(kCrtcData, c[0x41]),     Out(kCrtcIndex, kCrtcSaved),
            In(kCrtcIndex, kCrtcSaved), Out(kCrtcIndex, 0x10),      In(kCrtcData, c[0x10]),
            Out(kCrtcIndex, 0x07),      In(kCrtcData, c[0x07]),     Out(kCrtcIndex, 0x40),
            In(kCrtcData, c[0x40]),     Out(kCrtcIndex, kCrtcSaved)};
  }

  // Centering offsets under which both positions stand at their base and will move.
  void LoadOffsetsThatMoveBothPositions() {
    regs().crtc[0x04] = 0x54;
    regs().crtc[0x41] = 0x10;  // horizontal 0x154
    regs().crtc[0x10] = 0xEA;
    regs().crtc[0x07] = 0x04;
    regs().crtc[0x40] = 0x10;  // vertical 0x5EA
    state().CenteringOffsets = {0x154, 0x5EA, 0x60, 3};
  }
};

}  // namespace qormini::sim
