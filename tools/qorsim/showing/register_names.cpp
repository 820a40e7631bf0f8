/*
 * Translates between raw register contents and what a reader wants to see: names, value notes,
 * timing counts and sync positions. Names come from two small tables, with the driver's block rows
 * as the fallback for registers that have no entry. Sync positions are not decoded here:
 * MeasureSyncPositions runs the driver's own routines on a scratch device, and both timing
 * functions build on it. SyncBitPlaces uses the same measurement in reverse to learn which
 * register bit feeds which position bit, and PlaceSyncPositions writes positions through that
 * list.
 */
#include "tools/qorsim/showing/register_names.h"

#include <algorithm>
#include <span>

#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "driver/timing/centering.h"
#include "driver/vmstate/vm_registers.h"
#include "tools/qorsim/running/scratch_machine.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

struct RegisterName {
  uint8_t index;
  const char* name;
};

// The standard timing registers that only the display driver writes.
constexpr uint8_t kHorizontalTotal = 0x00;
constexpr uint8_t kHorizontalDisplayEnd = 0x01;
constexpr uint8_t kHorizontalBlankStart = 0x02;
constexpr uint8_t kHorizontalBlankEnd = 0x03;  // bits 4-0; bit 5 is bit 7 of CRTC 0x05
constexpr uint8_t kVerticalTotal = 0x06;
constexpr uint8_t kMaximumScanLine = 0x09;  // bit 5: bit 9 of the vertical blanking start
constexpr uint8_t kVerticalDisplayEnd = 0x12;
constexpr uint8_t kVerticalBlankStart = 0x15;
constexpr uint8_t kVerticalBlankEnd = 0x16;

// Searched from the front by AppendRegisterLabel, which stops at the first match, so a second
// entry with the same index would never be shown.
constexpr RegisterName kSeqNames[] = {
    {IndexOf(kSeq10), "memory size"},        {IndexOf(kSeq13), "aperture low"},
    {IndexOf(kSeq14), "aperture high"},      {IndexOf(kSeq15), "write bank"},
    {IndexOf(kSeq16), "read bank"},          {IndexOf(kSeq19), "aperture enable"},
    {IndexOf(kSeq1A), "refresh select A"},   {IndexOf(kSeq1B), "refresh select B"},
    {IndexOf(kSeq1C), "aperture low bits"},  {IndexOf(kSeq1E), "refresh select E"},
    {IndexOf(kSeq1F), "aperture high copy"}, {IndexOf(kSeq20), "extended mode"},
};

constexpr RegisterName kCrtcNames[] = {
    {kHorizontalTotal, "horizontal total"},
    {kHorizontalDisplayEnd, "horizontal display end"},
    {kHorizontalBlankStart, "horizontal blank start"},
    {kHorizontalBlankEnd, "horizontal blank end"},
    {IndexOf(kCrtc04), "horizontal sync start"},
    {IndexOf(kCrtc05), "horizontal sync end"},
    {kVerticalTotal, "vertical total"},
    {IndexOf(kCrtc07), "overflow"},
    {kMaximumScanLine, "maximum scan line"},
    {IndexOf(kCrtc10), "vertical sync start"},
    {IndexOf(kCrtc11), "vertical sync end"},
    {kVerticalDisplayEnd, "vertical display end"},
    {kVerticalBlankStart, "vertical blank start"},
    {kVerticalBlankEnd, "vertical blank end"},
    {IndexOf(kCrtc40), "extended, vsync bit 10"},
    {IndexOf(kCrtc41), "extended, hsync bit 8"},
    {IndexOf(kCrtc50), "chip id"},
    {IndexOf(kCrtc5A), "extended features"},
    {IndexOf(kCrtc5B), "extended features"},
};

template <typename Index, size_t kRows>
bool InRows(const BlockRow<Index> (&rows)[kRows], uint8_t index) {
  for (const BlockRow<Index>& row : rows) {
    if (IndexOf(row.reg) == index) return true;
  }
  return false;
}

// Whether a VM's block keeps the register.
bool KeptInBlock(bool seq, uint8_t index) {
  return seq ? InRows(kVmSequencerRows, index) : InRows(kVmCrtcRows, index);
}

// The reverse of InRows: it looks a row up by its offset in the block instead of by its register.
// An empty result means that this table has no such offset, and BlockByteName then tries the next
// one.
template <typename Index, size_t kRows>
std::string RowName(const BlockRow<Index> (&rows)[kRows], const char* group, size_t offset) {
  for (const BlockRow<Index>& row : rows) {
    if (row.offset == offset) return Format("%s 0x%02X", group, IndexOf(row.reg));
  }
  return "";
}

// An end counter keeps only its low bits: the end is the first count after the start whose
// low bits match.
int EndAfter(int start, int low_bits, int width) {
  // The masked difference is the distance to the next match, even when the low bits have wrapped.
  // With start 84, low bits 1 and width 5, (1 - 84) & 31 is 13, so the end is 97. A distance of 0
  // means a whole period, 32 counts here, because the end has to come after the start.
  int span = (low_bits - start) & ((1 << width) - 1);
  return start + (span ? span : 1 << width);
}

// Bit `from` of `value` as bit `to` of a count.
int BitAs(uint8_t value, int from, int to) {
  return ((value >> from) & 1) << to;
}

}  // namespace

void AppendRegisterLabel(std::string& out, bool seq, uint8_t index) {
  out += seq ? "seq " : "crtc ";
  AppendHex(out, index, 2);
  std::span<const RegisterName> names =
      seq ? std::span<const RegisterName>(kSeqNames) : std::span<const RegisterName>(kCrtcNames);
  for (const RegisterName& n : names) {
    if (n.index == index) {
      out.append(" (").append(n.name).append(")");
      return;
    }
  }
  // Registers kept in a VM's block that have no name of their own.
  if (KeptInBlock(seq, index)) out += " (extended)";
}

std::string RegisterLabel(bool seq, uint8_t index) {
  std::string label;
  AppendRegisterLabel(label, seq, index);
  return label;
}

// Callers take an empty note as a sign to print the bare value, so a register without a special
// meaning needs no entry here.
std::string ValueNote(bool seq, uint8_t index, uint8_t value) {
  if (seq && (index == IndexOf(kSeq15) || index == IndexOf(kSeq16)))
    return Format("bank %u", value);
  if (!seq && index == IndexOf(kCrtc50)) return "chip " + Byte(value & kCrtc50ChipId);
  if (seq && index == IndexOf(kSeq10)) return Size(MemorySizeFromSeq10(value));
  return "";
}

std::string BlockByteName(size_t offset) {
  // The miscellaneous output belongs to neither row table, so it is tested before them.
  if (offset == kMiscOutputOffset) return "misc";
  std::string name = RowName(kVmSequencerRows, "seq", offset);
  if (name.empty()) name = RowName(kVmCrtcRows, "crtc", offset);
  return name.empty() ? Format("byte %zu", offset) : name;
}

SyncPositions MeasureSyncPositions(ScratchMachine& scratch, const sim::ControllerRegisters& regs) {
  // The driver's routines leave their results in a DeviceState, so a fresh one is used for each
  // measurement and the state of the machine under test is not touched.
  DeviceState state;
  Device device = scratch.DeviceOver(state, regs);
  MeasureHorizontalSync(device);
  MeasureVerticalSync(device);
  return {state.MeasuredHorizontalSync, state.MeasuredVerticalSync};
}

AxisTiming HorizontalTiming(ScratchMachine& scratch, const sim::ControllerRegisters& regs) {
  const auto& c = regs.crtc;
  const uint8_t sync_end = c[IndexOf(kCrtc05)];
  AxisTiming t;
  // The registers hold less than the real counts: a total of 0x5F is 95 + 5 = 100 character
  // clocks, and a display end of 0x4F is 79 + 1 = 80.
  t.total = c[kHorizontalTotal] + 5;
  t.display_end = c[kHorizontalDisplayEnd] + 1;
  t.blank_start = c[kHorizontalBlankStart];
  // The blanking end has six bits, five here and the sixth in bit 7 of the sync end register. With
  // start 80, 0x82 in the blank end and 0x81 in the sync end, the low bits are 2 | 32 = 34, and
  // the first match after 80 is 98.
  t.blank_end = EndAfter(t.blank_start, (c[kHorizontalBlankEnd] & 0x1F) | BitAs(sync_end, 7, 5), 6);
  t.sync_start = MeasureSyncPositions(scratch, regs).horizontal;
  t.sync_end = EndAfter(t.sync_start, sync_end & kCrtc05RetraceEnd, 5);
  return t;
}

AxisTiming VerticalTiming(ScratchMachine& scratch, const sim::ControllerRegisters& regs) {
  const auto& c = regs.crtc;
  const uint8_t overflow = c[IndexOf(kCrtc07)];
  AxisTiming t;
  // Bits 8 and 9 of the vertical counts are scattered over the overflow register. A total of 0xBF
  // with overflow 0x1F gives 0x1BF, as bit 0 is set and bit 5 is clear, and 447 + 2 is 449 lines.
  t.total = (c[kVerticalTotal] | BitAs(overflow, 0, 8) | BitAs(overflow, 5, 9)) + 2;
  t.display_end = (c[kVerticalDisplayEnd] | BitAs(overflow, 1, 8) | BitAs(overflow, 6, 9)) + 1;
  // Bit 9 of this count is the one that does not fit in the overflow register; it comes from the
  // maximum scan line register.
  t.blank_start = c[kVerticalBlankStart] | BitAs(overflow, 3, 8) | BitAs(c[kMaximumScanLine], 5, 9);
  t.blank_end = EndAfter(t.blank_start, c[kVerticalBlankEnd], 8);
  t.sync_start = MeasureSyncPositions(scratch, regs).vertical;
  // Only the low four bits of this register belong to the end of the pulse, so it can be at most
  // 16 lines long.
  t.sync_end = EndAfter(t.sync_start, c[IndexOf(kCrtc11)] & 0x0F, 4);
  return t;
}

}  // namespace qormini::qorsim

namespace qormini::qorsim {

const std::vector<SyncBitPlace>& SyncBitPlaces() {
  // Built on the first call and kept, since the search takes 2 x 256 x 8 = 4096 measurements.
  static const std::vector<SyncBitPlace> places = [] {
    std::vector<SyncBitPlace> found;
    ScratchMachine scratch;
    for (bool horizontal : {true, false}) {
      for (unsigned index = 0; index <= 0xFF; ++index) {
        for (unsigned bit = 0; bit < 8; ++bit) {
          sim::ControllerRegisters regs;
          regs.crtc[index] = static_cast<uint8_t>(1u << bit);
          SyncPositions measured = MeasureSyncPositions(scratch, regs);
          uint16_t position = horizontal ? measured.horizontal : measured.vertical;
          // Zero means that the bit has no part in this axis, and the second test rejects anything
          // but a single position bit: 0x100 & 0x0FF is 0 and passes, 0x101 & 0x100 is not and is
          // skipped. It also keeps zero away from __builtin_ctz, whose result is undefined for it.
          if (position == 0 || (position & (position - 1)) != 0) continue;
          found.push_back({horizontal, static_cast<uint8_t>(index), static_cast<uint8_t>(1u << bit),
                           static_cast<uint8_t>(__builtin_ctz(position))});
        }
      }
    }
    // The horizontal places come first. Being stable, the sort leaves places with the same
    // position bit in register order.
    std::stable_sort(found.begin(), found.end(), [](const SyncBitPlace& a, const SyncBitPlace& b) {
      return a.horizontal != b.horizontal ? a.horizontal : a.position_bit < b.position_bit;
    });
    return found;
  }();
  return places;
}

void PlaceSyncPositions(sim::ControllerRegisters& regs, SyncPositions positions) {
  for (const SyncBitPlace& place : SyncBitPlaces()) {
    uint16_t position = place.horizontal ? positions.horizontal : positions.vertical;
    uint8_t& value = regs.crtc[place.crtc];
    // The bit is cleared before it is set, so nothing of the old position remains, and the mask
    // spares the other bits of a register that holds more than sync bits. A position bit that has
    // no place in the list is not written.
    value = static_cast<uint8_t>(value & ~place.mask);
    if ((position >> place.position_bit) & 1) value = static_cast<uint8_t>(value | place.mask);
  }
}

}  // namespace qormini::qorsim
