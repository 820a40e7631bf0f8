/*
 * Keeps the controller's registers in memory and plays the port accesses made to it against them.
 * Byte and word accesses first go into the log and then through one shared decoder per direction,
 * so a word output behaves as two byte outputs but leaves a single log entry. Data ports act on
 * whichever register the last index write selected. Setup helpers change the register file
 * directly and log nothing.
 */
#include "sim/controller.h"

#include "sim/ports.h"

namespace qormini::sim {

namespace {
constexpr size_t kLogReserve = 1024;  // a driver call makes a few hundred accesses at most
constexpr uint8_t kUnmappedPortValue = 0xFF;

// The CRTC's write protection: CRTC 0x11 bit 7 guards the horizontal and vertical timing
// registers 0x00 to 0x07; the overflow register's line-compare bit stays writable.
constexpr uint8_t kVerticalRetraceEnd = 0x11;
constexpr uint8_t kProtect = 0x80;
constexpr uint8_t kLastProtected = 0x07;
constexpr uint8_t kOverflow = 0x07;
constexpr uint8_t kLineCompareBit8 = 0x10;
}  // namespace

namespace {
constexpr uint8_t kChipId = 0x50;      // CRTC
constexpr uint8_t kMemorySize = 0x10;  // sequencer, bits 7-6
constexpr uint8_t kMemorySizeBits = 0xC0;
}  // namespace

void SetChip(ControllerRegisters& regs, uint8_t chip) {
  regs.crtc[kChipId] = chip;
}

bool SetMemorySize(ControllerRegisters& regs, unsigned megabytes) {
  uint8_t bits = 0;
  switch (megabytes) {
    case 1:
      bits = 0x00;
      break;
    case 2:
      bits = 0x40;
      break;
    case 4:
      bits = 0x80;
      break;
    default:
      return false;
  }
  // Only bits 7-6 change: with 0xFF in the register, 2 MB gives 0x3F | 0x40 = 0x7F.
  regs.seq[kMemorySize] = static_cast<uint8_t>((regs.seq[kMemorySize] & ~kMemorySizeBits) | bits);
  return true;
}

ControllerRegisters ControllerFor(uint8_t chip, unsigned megabytes, ControllerRegisters base) {
  SetChip(base, chip);
  // The result is dropped, so for an unsupported size the memory bits stay as the base holds them.
  SetMemorySize(base, megabytes);
  return base;
}

void WriteCrtc(ControllerRegisters& regs, uint8_t index, uint8_t value) {
  uint8_t& reg = regs.crtc[index];
  // Register 0x11 lies past the guarded range, so the protection can be lifted by an ordinary
  // write.
  if (!(regs.crtc[kVerticalRetraceEnd] & kProtect) || index > kLastProtected) {
    reg = value;
  } else if (index == kOverflow) {
    // With 0x1F held, writing 0x00 under protection leaves 0x0F: bit 4 follows the write and the
    // rest stays.
    reg = static_cast<uint8_t>((reg & ~kLineCompareBit8) | (value & kLineCompareBit8));
  }
}

SimController::SimController() {
  log_.reserve(kLogReserve);
}

uint8_t SimController::Read(uint16_t port) const {
  switch (port) {
    case port::kSeqIndex:
      return regs_.seq_index;
    case port::kSeqData:
      return regs_.seq[regs_.seq_index];
    case port::kCrtcIndex:
      return regs_.crtc_index;
    case port::kCrtcData:
      return regs_.crtc[regs_.crtc_index];
    case port::kMiscOutputRead:
      return regs_.misc;
    default:
      return kUnmappedPortValue;
  }
}

void SimController::Write(uint16_t port, uint8_t value) {
  switch (port) {
    case port::kSeqIndex:
      regs_.seq_index = value;
      break;
    case port::kSeqData:
      regs_.seq[regs_.seq_index] = value;
      break;
    case port::kCrtcIndex:
      regs_.crtc_index = value;
      break;
    case port::kCrtcData:
      WriteCrtc(regs_, regs_.crtc_index, value);
      break;
    case port::kMiscOutputWrite:
      regs_.misc = value;
      break;
    default:
      break;
  }
}

uint8_t SimController::Reached(uint16_t port, uint8_t value) const {
  switch (port) {
    case port::kSeqData:
      return regs_.seq_index;
    case port::kCrtcData:
      return regs_.crtc_index;
    case port::kSeqIndex:
    case port::kCrtcIndex:
      return value;
    default:
      return 0;
  }
}

uint8_t SimController::InByte(uint16_t port) {
  uint8_t value = Read(port);
  // An input from an index port logs the index read back, as the value is that index.
  log_.push_back({Access::kIn, port, value, Reached(port, value)});
  return value;
}

void SimController::OutByte(uint16_t port, uint8_t value) {
  log_.push_back({Access::kOut, port, value, Reached(port, value)});
  Write(port, value);
}

void SimController::OutWord(uint16_t port, uint16_t value) {
  log_.push_back({Access::kOutWord, port, value, Reached(port, static_cast<uint8_t>(value))});
  // The low byte must go first, as it selects the register the high byte then lands in: 0x8011 to
  // the CRTC index port selects 0x11, then stores 0x80 there.
  Write(port, static_cast<uint8_t>(value));
  Write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace qormini::sim
