#include "sim/controller.h"

#include "sim/ports.h"

namespace qormini::sim {

namespace {
constexpr size_t kLogReserve = 1024;  // a driver call makes a few hundred accesses at most
constexpr uint8_t kUnmappedPortValue = 0xFF;
}  // namespace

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
      regs_.crtc[regs_.crtc_index] = value;
      break;
    case port::kMiscOutputWrite:
      regs_.misc = value;
      break;
    default:
      break;
  }
}

uint8_t SimController::InByte(uint16_t port) {
  uint8_t value = Read(port);
  log_.push_back({Access::kIn, port, value});
  return value;
}

void SimController::OutByte(uint16_t port, uint8_t value) {
  log_.push_back({Access::kOut, port, value});
  Write(port, value);
}

void SimController::OutWord(uint16_t port, uint16_t value) {
  log_.push_back({Access::kOutWord, port, value});
  Write(port, static_cast<uint8_t>(value));
  Write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace qormini::sim
