// The simulated controller: 256 sequencer and 256 CRTC registers as plain storage but for the
// write protection of the CRTC timing registers, index ports that read back, the miscellaneous
// output, and a log of every access in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "driver/hw/port_io.h"

namespace qormini::sim {

enum class Access : uint8_t { kIn, kOut, kOutWord };

struct PortAccess {
  Access access;
  uint16_t port;
  uint16_t value;  // byte read or written; the 16-bit value of a word output
  // The register of the pair the access reached: for a data port the index selected when it was
  // accessed, for a word output to an index port the index it selected (its low byte). The
  // controller knows it, so no reader of the log follows the index writes to find it.
  uint8_t reached = 0;

  // The same access: the register reached follows from the accesses before it, which a log
  // compared as a whole holds too.
  friend bool operator==(const PortAccess& a, const PortAccess& b) {
    return a.access == b.access && a.port == b.port && a.value == b.value;
  }
};

struct ControllerRegisters {
  std::array<uint8_t, 256> seq{};
  std::array<uint8_t, 256> crtc{};
  uint8_t misc = 0;
  uint8_t seq_index = 0;
  uint8_t crtc_index = 0;

  friend bool operator==(const ControllerRegisters&, const ControllerRegisters&) = default;
};

// A controller that identifies as `chip` (CRTC 0x50) with `megabytes` of video memory
// announced in sequencer 0x10 bits 7-6 (1 MB: 0x00, 2 MB: 0x40, 4 MB: 0x80), every other
// register as `base` holds it: the `chip` and `memory_mb` shorthands of a scenario.
ControllerRegisters ControllerFor(uint8_t chip, unsigned megabytes, ControllerRegisters base = {});
void SetChip(ControllerRegisters& regs, uint8_t chip);
// False, and nothing changed, for a size other than 1, 2 or 4 MB.
bool SetMemorySize(ControllerRegisters& regs, unsigned megabytes);

// Writes a CRTC register as the controller does: while bit 7 of CRTC 0x11 (protect) is set,
// registers 0x00 to 0x07 keep their values, except bit 4 of 0x07 (the line compare's bit 8),
// which still takes the written bit. The driver's writes and a scenario's pokes both go here.
void WriteCrtc(ControllerRegisters& regs, uint8_t index, uint8_t value);

class SimController final : public PortIo {
 public:
  SimController();

  uint8_t InByte(uint16_t port) override;
  void OutByte(uint16_t port, uint8_t value) override;
  void OutWord(uint16_t port, uint16_t value) override;

  // The register file, for setting up and inspecting without logging an access.
  ControllerRegisters& regs() { return regs_; }
  const ControllerRegisters& regs() const { return regs_; }

  const std::vector<PortAccess>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

 private:
  uint8_t Read(uint16_t port) const;
  // What PortAccess::reached records for an access of `port` with `value`.
  uint8_t Reached(uint16_t port, uint8_t value) const;
  void Write(uint16_t port, uint8_t value);

  ControllerRegisters regs_;
  std::vector<PortAccess> log_;
};

}  // namespace qormini::sim
