// The controller's register map: the ports, the registers the driver touches and the bits it
// gives meaning to. Sequencer and CRTC indexes are distinct types, so a CRTC register cannot be
// handed to the sequencer by mistake.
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

// Sequencer registers.
inline constexpr SeqIndex kSeq10{0x10};  // memory size in bits 7-6
inline constexpr SeqIndex kSeq11{0x11};
inline constexpr SeqIndex kSeq12{0x12};
inline constexpr SeqIndex kSeq13{0x13};  // linear aperture, low byte
inline constexpr SeqIndex kSeq14{0x14};  // linear aperture, high byte
inline constexpr SeqIndex kSeq15{0x15};  // write bank
inline constexpr SeqIndex kSeq16{0x16};  // read bank
inline constexpr SeqIndex kSeq17{0x17};
inline constexpr SeqIndex kSeq18{0x18};
inline constexpr SeqIndex kSeq19{0x19};  // bit 7: linear aperture in use
inline constexpr SeqIndex kSeq1A{0x1A};  // refresh
inline constexpr SeqIndex kSeq1B{0x1B};  // refresh
inline constexpr SeqIndex kSeq1C{0x1C};  // aperture low bits copy in bits 5-3
inline constexpr SeqIndex kSeq1D{0x1D};
inline constexpr SeqIndex kSeq1E{0x1E};  // refresh (second family)
inline constexpr SeqIndex kSeq1F{0x1F};  // linear aperture, high byte copy (0x98 and above)
inline constexpr SeqIndex kSeq20{0x20};  // read bit-reversed on chip 0xB0
inline constexpr SeqIndex kSeq21{0x21};
inline constexpr SeqIndex kSeq22{0x22};
inline constexpr SeqIndex kSeq23{0x23};
inline constexpr SeqIndex kSeq24{0x24};
inline constexpr SeqIndex kSeq25{0x25};
inline constexpr SeqIndex kSeq26{0x26};
inline constexpr SeqIndex kSeq27{0x27};
inline constexpr SeqIndex kSeq28{0x28};
inline constexpr SeqIndex kSeq29{0x29};
inline constexpr SeqIndex kSeq2A{0x2A};
inline constexpr SeqIndex kSeq2B{0x2B};
inline constexpr SeqIndex kSeq2C{0x2C};
inline constexpr SeqIndex kSeq2D{0x2D};

// CRTC registers.
inline constexpr CrtcIndex kCrtc04{0x04};  // horizontal retrace start, bits 7-0
inline constexpr CrtcIndex kCrtc05{0x05};  // horizontal retrace end in bits 4-0
inline constexpr CrtcIndex kCrtc07{0x07};  // overflow: high bits of vertical values
inline constexpr CrtcIndex kCrtc10{0x10};  // vertical retrace start, bits 7-0
inline constexpr CrtcIndex kCrtc11{0x11};  // bit 7 protects CRTC 0x00-0x07
inline constexpr CrtcIndex kCrtc30{0x30};
inline constexpr CrtcIndex kCrtc31{0x31};
inline constexpr CrtcIndex kCrtc40{0x40};
inline constexpr CrtcIndex kCrtc41{0x41};
inline constexpr CrtcIndex kCrtc42{0x42};
inline constexpr CrtcIndex kCrtc44{0x44};
inline constexpr CrtcIndex kCrtc45{0x45};
inline constexpr CrtcIndex kCrtc46{0x46};
inline constexpr CrtcIndex kCrtc47{0x47};
inline constexpr CrtcIndex kCrtc48{0x48};
inline constexpr CrtcIndex kCrtc50{0x50};  // chip identification in bits 7-3
inline constexpr CrtcIndex kCrtc5A{0x5A};  // bit 7: extended feature (0xA8, 0xB0)
inline constexpr CrtcIndex kCrtc5B{0x5B};  // bit 6: extended feature (0xA8, 0xB0)

// Bits.
inline constexpr uint8_t kSeq10MemorySize = 0xC0;
inline constexpr uint8_t kSeq10Memory1M = 0x00;
inline constexpr uint8_t kSeq10Memory2M = 0x40;
inline constexpr uint8_t kSeq19LinearAperture = 0x80;
inline constexpr uint8_t kSeq1CApertureLowBits = 0x38;  // bits 2-0 of the low aperture byte
inline constexpr uint8_t kSeq20ExtendedMode = 0x08;
inline constexpr uint8_t kCrtc05RetraceEnd = 0x1F;
inline constexpr uint8_t kCrtc11WriteProtect = 0x80;
inline constexpr uint8_t kCrtc50ChipId = 0xF8;
inline constexpr uint8_t kCrtc5AExtended = 0x80;
inline constexpr uint8_t kCrtc5BExtended = 0x40;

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
