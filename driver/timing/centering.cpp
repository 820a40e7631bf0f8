#include "driver/timing/centering.h"

#include "driver/hw/register_pair.h"

namespace qormini {
namespace {

// Lifts the write protection of CRTC registers 0x00-0x07 (CRTC 0x11 bit 7) for its lifetime
// and then writes register 0x11 back with the value it had, so the vertical retrace end that
// shares the register does not move.
class CrtcWriteProtectLift {
 public:
  explicit CrtcWriteProtectLift(CrtcScope& crtc) : crtc_(crtc), saved_(crtc.Read(kCrtc11)) {
    crtc_.WriteBack(saved_ & static_cast<uint8_t>(~kCrtc11WriteProtect));
  }
  ~CrtcWriteProtectLift() { crtc_.Write(kCrtc11, saved_); }
  CrtcWriteProtectLift(const CrtcWriteProtectLift&) = delete;
  CrtcWriteProtectLift& operator=(const CrtcWriteProtectLift&) = delete;

 private:
  CrtcScope& crtc_;
  uint8_t saved_;
};

// One bit of a sync position held outside the position's low byte: the register's bit that
// holds it (one of the register map's masks) and the bit of the position.
struct SyncBit {
  CrtcIndex reg;
  uint8_t mask;
  uint8_t position_bit;
};

// Where a sync position lives in the CRTC. Bits 7-0 are a register of their own; the higher
// bits are scattered over overflow registers.
struct SyncLayout {
  static constexpr size_t kMaxRegisters = 3;
  CrtcIndex registers[kMaxRegisters];    // low byte first; the order of measuring and writing
  CrtcIndex shift_reads[kMaxRegisters];  // the order in which a shift reads them
  uint8_t register_count;
  SyncBit high_bits[kMaxRegisters];
  uint8_t high_bit_count;
  // The top register bit is set by any position bit at or above it, not by its own bit alone.
  bool top_bit_takes_overflow;
};

// Horizontal retrace start, 9 bits: a shifted value of 512 or more (or below 0) also sets the
// bit of CRTC 0x41.
constexpr SyncLayout kHorizontalSync = {
    .registers = {kCrtc04, kCrtc41},
    .shift_reads = {kCrtc04, kCrtc41},
    .register_count = 2,
    .high_bits = {{kCrtc41, kCrtc41HsyncBit8, 8}},
    .high_bit_count = 1,
    .top_bit_takes_overflow = true,
};

// Vertical retrace start, 11 bits: bits 11-15 of a shifted value are dropped.
constexpr SyncLayout kVerticalSync = {
    .registers = {kCrtc10, kCrtc07, kCrtc40},
    .shift_reads = {kCrtc40, kCrtc07, kCrtc10},
    .register_count = 3,
    .high_bits = {{kCrtc07, kCrtc07VsyncBit8, 8},
                  {kCrtc07, kCrtc07VsyncBit9, 9},
                  {kCrtc40, kCrtc40VsyncBit10, 10}},
    .high_bit_count = 3,
    .top_bit_takes_overflow = false,
};

constexpr bool Lists(const CrtcIndex* list, uint8_t count, CrtcIndex reg) {
  for (uint8_t i = 0; i < count; ++i) {
    if (list[i] == reg) return true;
  }
  return false;
}

// Every register a layout names is one of its registers, and a shift reads each of them.
constexpr bool IsConsistent(const SyncLayout& layout) {
  for (uint8_t i = 0; i < layout.high_bit_count; ++i) {
    const CrtcIndex reg = layout.high_bits[i].reg;
    if (reg == layout.registers[0] || !Lists(layout.registers, layout.register_count, reg)) {
      return false;
    }
  }
  for (uint8_t i = 0; i < layout.register_count; ++i) {
    if (!Lists(layout.shift_reads, layout.register_count, layout.registers[i])) return false;
  }
  return true;
}
static_assert(IsConsistent(kHorizontalSync) && IsConsistent(kVerticalSync));

// The values of a position's registers, as read and as they are to be written. The layout is
// a constant of the build, and the loops over it below are unrolled, so that they become the
// accesses themselves with every register and bit in place.
template <const SyncLayout& kLayout>
class SyncRegisters {
 public:
  void Read(CrtcScope& crtc, CrtcIndex reg) { values_[Slot(reg)] = crtc.Read(reg); }
  void Write(CrtcScope& crtc, CrtcIndex reg) const { crtc.Write(reg, values_[Slot(reg)]); }

  uint16_t Position() const {
    uint16_t position = values_[0];
#pragma GCC unroll 3
    for (uint8_t i = 0; i < kLayout.high_bit_count; ++i) {
      const SyncBit& bit = kLayout.high_bits[i];
      if (values_[Slot(bit.reg)] & bit.mask) position |= 1u << bit.position_bit;
    }
    return position;
  }

  // Puts `position` into the registers; their bits that hold no part of it keep their values.
  void SetPosition(uint16_t position) {
    values_[0] = static_cast<uint8_t>(position);
#pragma GCC unroll 3
    for (uint8_t i = 0; i < kLayout.high_bit_count; ++i) {
      const SyncBit& bit = kLayout.high_bits[i];
      const bool top = i + 1 == kLayout.high_bit_count;
      const uint16_t source = top && kLayout.top_bit_takes_overflow
                                  ? static_cast<uint16_t>(position >> bit.position_bit)
                                  : static_cast<uint16_t>(position >> bit.position_bit & 1);
      uint8_t& value = values_[Slot(bit.reg)];
      value = static_cast<uint8_t>(value & ~bit.mask);
      if (source != 0) value = static_cast<uint8_t>(value | bit.mask);
    }
  }

 private:
  size_t Slot(CrtcIndex reg) const {
    size_t slot = 0;
    while (slot + 1 < kLayout.register_count && kLayout.registers[slot] != reg) ++slot;
    return slot;
  }

  uint8_t values_[SyncLayout::kMaxRegisters] = {};
};

template <const SyncLayout& layout>
uint16_t MeasurePosition(Device& d) {
  CrtcScope crtc(d.io);
  SyncRegisters<layout> values;
#pragma GCC unroll 3
  for (uint8_t i = 0; i < layout.register_count; ++i) values.Read(crtc, layout.registers[i]);
  return values.Position();
}

// Reads the position afresh and writes it back moved earlier by `shift`.
template <const SyncLayout& layout>
void MovePosition(CrtcScope& crtc, int16_t shift) {
  SyncRegisters<layout> values;
#pragma GCC unroll 3
  for (uint8_t i = 0; i < layout.register_count; ++i) values.Read(crtc, layout.shift_reads[i]);
  values.SetPosition(static_cast<uint16_t>(values.Position() - shift));
#pragma GCC unroll 3
  for (uint8_t i = 0; i < layout.register_count; ++i) values.Write(crtc, layout.registers[i]);
}

// The horizontal retrace end (CRTC 0x05 bits 4-0) moves with the start, modulo 32.
void MoveHorizontalRetraceEnd(CrtcScope& crtc, int16_t shift) {
  const uint8_t value = crtc.Read(kCrtc05);
  const uint8_t end = static_cast<uint8_t>((value - shift) & kCrtc05RetraceEnd);
  crtc.WriteBack(static_cast<uint8_t>((value & ~kCrtc05RetraceEnd) | end));
}

}  // namespace

void MeasureHorizontalSync(Device& d) {
  d.state.MeasuredHorizontalSync = MeasurePosition<kHorizontalSync>(d);
}

void MeasureVerticalSync(Device& d) {
  d.state.MeasuredVerticalSync = MeasurePosition<kVerticalSync>(d);
}

// Each position moves where DecideCentering says so.
void ApplyCentering(Device& d) {
  const DeviceState& s = d.state;
  const CenteringCorrection& c = s.CenteringOffsets;
  if (DecideCentering(s.MeasuredHorizontalSync, c.HorizontalBase, c.HorizontalShift, false) ==
      CenteringDecision::kMove) {
    ShiftHorizontalSync(d);
  }
  if (DecideCentering(s.MeasuredVerticalSync, c.VerticalBase, c.VerticalShift, true) ==
      CenteringDecision::kMove) {
    ShiftVerticalSync(d);
  }
}

void ShiftHorizontalSync(Device& d) {
  const int16_t shift = d.state.CenteringOffsets.HorizontalShift;
  CrtcScope crtc(d.io);
  CrtcWriteProtectLift unprotected(crtc);
  MovePosition<kHorizontalSync>(crtc, shift);
  MoveHorizontalRetraceEnd(crtc, shift);
}

void ShiftVerticalSync(Device& d) {
  CrtcScope crtc(d.io);
  CrtcWriteProtectLift unprotected(crtc);
  MovePosition<kVerticalSync>(crtc, d.state.CenteringOffsets.VerticalShift);
}

}  // namespace qormini
