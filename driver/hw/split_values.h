// Values that the controller keeps split over bit ranges of several CRTC registers. A routine
// reads the registers it needs into a CrtcValues, takes the value out or puts a new one in, and
// writes them back, in the order in which the registers are to be accessed.
#pragma once

#include "driver/hw/register_pair.h"

namespace qormini {

constexpr uint8_t WidthOf(CrtcBitRange range) {
  return static_cast<uint8_t>(range.high_bit - range.low_bit + 1);
}

// The range's bits in place in its register.
constexpr uint8_t MaskOf(CrtcBitRange range) {
  return static_cast<uint8_t>(((1u << WidthOf(range)) - 1) << range.low_bit);
}

// CRTC registers as a routine read them, by index.
class CrtcValues {
 public:
  static constexpr size_t kRegisters = 0x42;  // up to CRTC 0x41, the highest one a value uses

  void Read(CrtcScope& crtc, CrtcIndex reg) { values_[Raw(reg)] = crtc.Read(reg); }
  void Write(CrtcScope& crtc, CrtcIndex reg) const { crtc.Write(reg, values_[Raw(reg)]); }

  // The bits of a range, moved down to bit 0.
  uint8_t Bits(CrtcBitRange range) const {
    return static_cast<uint8_t>((values_[Raw(range.reg)] & MaskOf(range)) >> range.low_bit);
  }
  // Sets the bits of a range to the low bits of `bits`; the register's other bits keep theirs.
  void SetBits(CrtcBitRange range, uint8_t bits) {
    uint8_t& held = values_[Raw(range.reg)];
    held =
        static_cast<uint8_t>((held & ~MaskOf(range)) | ((bits << range.low_bit) & MaskOf(range)));
  }

 private:
  static constexpr uint8_t Raw(CrtcIndex reg) { return static_cast<uint8_t>(reg); }

  uint8_t values_[kRegisters];
};

// A value held in `kRanges`, from its bit 0 up. Each range is one step of Get and Set, made
// in place at compile time: a loop over the ranges at run time cost the entries that centre
// more than 6 instructions per port access.
template <CrtcBitRange... kRanges>
struct SplitValue {
  static_assert(((static_cast<size_t>(kRanges.reg) < CrtcValues::kRegisters) && ...));

  static uint16_t Get(const CrtcValues& values) {
    uint16_t value = 0;
    uint8_t at = 0;  // the bit of the value that the next range holds
    ((value |= static_cast<uint16_t>(values.Bits(kRanges) << at), at += WidthOf(kRanges)), ...);
    return value;
  }

  // The value's bits beyond the ranges are dropped.
  static void Set(CrtcValues& values, uint16_t value) {
    uint8_t at = 0;
    ((values.SetBits(kRanges, static_cast<uint8_t>(value >> at)), at += WidthOf(kRanges)), ...);
  }
};

// Horizontal retrace start, 9 bits.
using HorizontalRetraceStart = SplitValue<CrtcBitRange{kCrtc04, 0, 7}, CrtcBitRange{kCrtc41, 4, 4}>;
// Vertical retrace start, 11 bits.
using VerticalRetraceStart = SplitValue<CrtcBitRange{kCrtc10, 0, 7}, CrtcBitRange{kCrtc07, 2, 2},
                                        CrtcBitRange{kCrtc07, 7, 7}, CrtcBitRange{kCrtc40, 4, 4}>;

}  // namespace qormini
