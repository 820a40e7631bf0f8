#include "driver/vmstate/vm_registers.h"

#include "driver/hw/register_pair.h"
#include "driver/timing/centering.h"

namespace qormini {
namespace {

constexpr uint8_t kSeq20Offset = 19;
constexpr uint8_t kOutputAccess = 0x04;  // CL bit 2: the VM wrote the port

// Offsets rise from row to row, across both groups, and stay inside the block and clear of the
// miscellaneous output byte.
template <typename Index, size_t kRows>
constexpr bool RowsAreOrdered(const BlockRow<Index> (&rows)[kRows], uint8_t after) {
  for (const BlockRow<Index>& row : rows) {
    if (row.offset <= after || row.offset >= kVmRegisterBlockSize) return false;
    if (row.offset == kMiscOutputOffset) return false;
    after = row.offset;
  }
  return true;
}

template <typename Index, size_t kRows>
constexpr uint8_t LastOffset(const BlockRow<Index> (&rows)[kRows]) {
  return rows[kRows - 1].offset;
}

constexpr bool Seq20KeptAt(uint8_t offset) {
  for (const BlockRow<SeqIndex>& row : kVmSequencerRows) {
    if (row.reg == kSeq20) return row.offset == offset;
  }
  return false;
}

static_assert(kVmRegisterBlockSize == 50);
static_assert(sizeof(kVmSequencerRows) / sizeof(kVmSequencerRows[0]) == 23);
static_assert(sizeof(kVmCrtcRows) / sizeof(kVmCrtcRows[0]) == 10);
static_assert(kMiscOutputOffset == 4);
static_assert(Seq20KeptAt(kSeq20Offset));
static_assert(RowsAreOrdered(kVmSequencerRows, 0) &&
              RowsAreOrdered(kVmCrtcRows, LastOffset(kVmSequencerRows)));

uint8_t* FindBlock(Device& d, VmHandle vm) {
  return d.host.ControlBlock(vm, d.state.VmBlockOffset, kVmRegisterBlockSize);
}

void SaveSequencerRows(Device& d, uint8_t* block) {
  SequencerScope seq(d.io);
  for (const BlockRow<SeqIndex>& row : kVmSequencerRows) block[row.offset] = seq.Read(row.reg);
  block[kSeq20Offset] = Seq20WriteForm(d.state.ChipId, block[kSeq20Offset]);
}

void SaveCrtcRows(Device& d, uint8_t* block) {
  CrtcScope crtc(d.io);
  for (const BlockRow<CrtcIndex>& row : kVmCrtcRows) block[row.offset] = crtc.Read(row.reg);
}

void RestoreSequencerRows(Device& d, const uint8_t* block) {
  SequencerScope seq(d.io);
  for (const BlockRow<SeqIndex>& row : kVmSequencerRows) seq.Write(row.reg, block[row.offset]);
}

void RestoreCrtcRows(Device& d, const uint8_t* block) {
  CrtcScope crtc(d.io);
  for (const BlockRow<CrtcIndex>& row : kVmCrtcRows) crtc.Write(row.reg, block[row.offset]);
}

}  // namespace

// Every restore but one: when the system VM comes back, neither special VM involved and no mode
// change under way, its extended registers are still in place and are left as they stand.
bool RestoreNeeded(const DeviceState& s, VmHandle second, VmHandle third) {
  const bool system_vm_back =
      second != s.SpecialVm2 && third != s.SpecialVm1 && third == s.SystemVm;
  const bool mode_changing = (s.ModeTransitionFlags & (kChangingToHiRes | kChangingToVga)) != 0;
  return !system_vm_back || mode_changing;
}

// A handle without a control block has nowhere to keep its registers: nothing is read.
void SaveVmRegisters(Device& d, VmHandle vm) {
  if (!d.state.BankingEnabled) return;
  uint8_t* block = FindBlock(d, vm);
  if (!block) return;
  SaveSequencerRows(d, block);
  SaveCrtcRows(d, block);
  block[kMiscOutputOffset] = d.io.InByte(kMiscOutputReadPort);
}

// Centering comes first, on every call, and acts on the timing the controller holds before
// the VM's registers go back. The second and third handles only decide whether the restore
// takes place; the registers written are always the first handle's.
void RestoreVmRegisters(Device& d, VmHandle vm, VmHandle second, VmHandle third) {
  RunCenteringSequence(d);
  const DeviceState& s = d.state;
  if (!s.DisplayDriverActive || !s.BankingEnabled) return;
  if (!RestoreNeeded(s, second, third)) return;
  const uint8_t* block = FindBlock(d, vm);
  if (!block) return;
  RestoreSequencerRows(d, block);
  RestoreCrtcRows(d, block);
}

// Every access, the system VM's included, goes on to the previous handler exactly as it came:
// the host boundary hands it on after this.
void RecordMiscOutput(Device& d, VmHandle vm, uint32_t access, uint32_t value) {
  if ((access & kOutputAccess) == 0) return;
  if (uint8_t* block = FindBlock(d, vm)) block[kMiscOutputOffset] = static_cast<uint8_t>(value);
}

}  // namespace qormini
