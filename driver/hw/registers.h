// The controller's register map: the ports, the registers the driver touches and the bits it
// gives meaning to. Sequencer and CRTC indexes are distinct types, so a CRTC register cannot be
// handed to the sequencer by mistake; each named register is a type of its own, and the masks
// of its bits are tied to it, so that they cannot be used on another register.
#pragma once

#include "driver/state/types.h"

namespace qormini {

// Ports.
inline constexpr uint16_t kMiscOutputWritePort = 0x3C2;  // trapped for the VMs; never written here
inline constexpr uint16_t kMiscOutputReadPort = 0x3CC;
inline constexpr uint16_t kSeqIndexPort = 0x3C4;
inline constexpr uint16_t kSeqDataPort = 0x3C5;
inline constexpr uint16_t kCrtcIndexPort = 0x3D4;
inline constexpr uint16_t kCrtcDataPort = 0x3D5;

// Ports registered with the host and never accessed by the driver.
inline constexpr uint16_t kRegisteredPorts[] = {0xA800, 0xA801, 0xA805, 0xA806, 0xA807};

enum class SeqIndex : uint8_t {};
enum class CrtcIndex : uint8_t {};

// The number a register of either group is selected by, for tables that list registers.
constexpr uint8_t IndexOf(SeqIndex index) {
  return static_cast<uint8_t>(index);
}
constexpr uint8_t IndexOf(CrtcIndex index) {
  return static_cast<uint8_t>(index);
}

template <typename Reg>
struct RegisterBits;

// A register of a group (SeqIndex or CrtcIndex). It stands for its index wherever the group's
// index is wanted, and takes only masks of its own bits where a routine asks for them.
template <typename Group, uint8_t kIndex>
struct Register {
  using Bits = RegisterBits<Register>;

  constexpr operator Group() const { return Group{kIndex}; }
  constexpr explicit operator uint8_t() const { return kIndex; }
};
template <uint8_t kIndex>
using SeqRegister = Register<SeqIndex, kIndex>;
template <uint8_t kIndex>
using CrtcRegister = Register<CrtcIndex, kIndex>;

// Bits of register `Reg`: a mask, or a value in its place. A plain number converts to the bits
// of any register; the bits of one register never to those of another.
template <typename Reg>
struct RegisterBits {
  constexpr RegisterBits(uint8_t bits) : value(bits) {}
  constexpr operator uint8_t() const { return value; }
  uint8_t value;
};

template <typename Reg>
constexpr RegisterBits<Reg> BitsOf(Reg, uint8_t value) {
  return value;
}

// Sequencer registers.
inline constexpr SeqRegister<0x10> kSeq10;  // memory size in bits 7-6
inline constexpr SeqRegister<0x11> kSeq11;
inline constexpr SeqRegister<0x12> kSeq12;
inline constexpr SeqRegister<0x13> kSeq13;  // linear aperture, low byte
inline constexpr SeqRegister<0x14> kSeq14;  // linear aperture, high byte
inline constexpr SeqRegister<0x15> kSeq15;  // write bank
inline constexpr SeqRegister<0x16> kSeq16;  // read bank
inline constexpr SeqRegister<0x17> kSeq17;
inline constexpr SeqRegister<0x18> kSeq18;
inline constexpr SeqRegister<0x19> kSeq19;  // bit 7: linear aperture in use
inline constexpr SeqRegister<0x1A> kSeq1A;  // refresh
inline constexpr SeqRegister<0x1B> kSeq1B;  // refresh
inline constexpr SeqRegister<0x1C> kSeq1C;  // aperture low bits copy in bits 5-3
inline constexpr SeqRegister<0x1D> kSeq1D;
inline constexpr SeqRegister<0x1E> kSeq1E;  // refresh (second family)
inline constexpr SeqRegister<0x1F> kSeq1F;  // linear aperture, high byte copy (0x98 and above)
inline constexpr SeqRegister<0x20> kSeq20;  // read bit-reversed on chip 0xB0
inline constexpr SeqRegister<0x21> kSeq21;
inline constexpr SeqRegister<0x22> kSeq22;
inline constexpr SeqRegister<0x23> kSeq23;
inline constexpr SeqRegister<0x24> kSeq24;
inline constexpr SeqRegister<0x25> kSeq25;
inline constexpr SeqRegister<0x26> kSeq26;
inline constexpr SeqRegister<0x27> kSeq27;
inline constexpr SeqRegister<0x28> kSeq28;
inline constexpr SeqRegister<0x29> kSeq29;
inline constexpr SeqRegister<0x2A> kSeq2A;
inline constexpr SeqRegister<0x2B> kSeq2B;
inline constexpr SeqRegister<0x2C> kSeq2C;
inline constexpr SeqRegister<0x2D> kSeq2D;

// CRTC registers.
inline constexpr CrtcRegister<0x04> kCrtc04;  // horizontal retrace start, bits 7-0
inline constexpr CrtcRegister<0x05> kCrtc05;  // horizontal retrace end in bits 4-0
inline constexpr CrtcRegister<0x07> kCrtc07;  // overflow: high bits of vertical values
inline constexpr CrtcRegister<0x10> kCrtc10;  // vertical retrace start, bits 7-0
inline constexpr CrtcRegister<0x11> kCrtc11;  // bit 7 protects CRTC 0x00-0x07
inline constexpr CrtcRegister<0x30> kCrtc30;
inline constexpr CrtcRegister<0x31> kCrtc31;
inline constexpr CrtcRegister<0x40> kCrtc40;
inline constexpr CrtcRegister<0x41> kCrtc41;
inline constexpr CrtcRegister<0x42> kCrtc42;
inline constexpr CrtcRegister<0x44> kCrtc44;
inline constexpr CrtcRegister<0x45> kCrtc45;
inline constexpr CrtcRegister<0x46> kCrtc46;
inline constexpr CrtcRegister<0x47> kCrtc47;
inline constexpr CrtcRegister<0x48> kCrtc48;
inline constexpr CrtcRegister<0x50> kCrtc50;  // chip identification in bits 7-3
inline constexpr CrtcRegister<0x5A> kCrtc5A;  // bit 7: extended feature (0xA8, 0xB0)
inline constexpr CrtcRegister<0x5B> kCrtc5B;  // bit 6: extended feature (0xA8, 0xB0)

// Bits.
inline constexpr auto kSeq10MemorySize = BitsOf(kSeq10, 0xC0);
inline constexpr auto kSeq10Memory1M = BitsOf(kSeq10, 0x00);
inline constexpr auto kSeq10Memory2M = BitsOf(kSeq10, 0x40);
inline constexpr auto kSeq19LinearAperture = BitsOf(kSeq19, 0x80);
// Bits 2-0 of the low aperture byte.
inline constexpr auto kSeq1CApertureLowBits = BitsOf(kSeq1C, 0x38);
inline constexpr auto kSeq20ExtendedMode = BitsOf(kSeq20, 0x08);
inline constexpr auto kCrtc05RetraceEnd = BitsOf(kCrtc05, 0x1F);
inline constexpr auto kCrtc11WriteProtect = BitsOf(kCrtc11, 0x80);
inline constexpr auto kCrtc50ChipId = BitsOf(kCrtc50, 0xF8);
inline constexpr auto kCrtc5AExtended = BitsOf(kCrtc5A, 0x80);
inline constexpr auto kCrtc5BExtended = BitsOf(kCrtc5B, 0x40);

// Bits `low_bit` to `high_bit` (both included) of a CRTC register: one part of a value that
// is split over several registers (see split_values.h).
struct CrtcBitRange {
  CrtcIndex reg;
  uint8_t low_bit;
  uint8_t high_bit;
};

// Chip identifications, as CRTC register 0x50 bits 7-3 give them.
inline constexpr uint8_t kChip88 = 0x88;
inline constexpr uint8_t kChip90 = 0x90;
inline constexpr uint8_t kChip98 = 0x98;
inline constexpr uint8_t kChipA0 = 0xA0;
inline constexpr uint8_t kChipA8 = 0xA8;
inline constexpr uint8_t kChipB0 = 0xB0;

// Sequencer register 0x20 reads back with its bits in reverse order on chip 0xB0.
constexpr uint8_t ReverseBits(uint8_t value) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (value & (1u << bit)) reversed |= static_cast<uint8_t>(0x80u >> bit);
  }
  return reversed;
}

}  // namespace qormini
