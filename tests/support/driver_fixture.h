// A simulated machine with the driver in it, for tests that drive the driver as the host does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/machine.h"
#include "tests/support/io_log.h"

namespace qormini::sim {

// Registers a host call enters with: recognisable values everywhere, so that a register the
// contract does not list is seen to come back untouched.
inline constexpr Registers kRecognisableEntry{.eax = 0xA1A1A1A1,
                                              .ebx = 0xB2B2B2B2,
                                              .ecx = 0xC3C3C3C3,
                                              .edx = 0xD4D4D4D4,
                                              .esi = 0xE5E5E5E5,
                                              .edi = 0xF6F6F6F6,
                                              .carry = true};

// The centering correction as {base x, base y, shift x, shift y}, for one-line expectations.
inline std::vector<int16_t> OffsetsOf(const DeviceState& s) {
  const CenteringCorrection& o = s.CenteringOffsets;
  return {o.HorizontalBase, o.VerticalBase, o.HorizontalShift, o.VerticalShift};
}

// The identification registers as the controller holds them (sim::ControllerFor is the
// shorthand): raw, so that a test can give what the shorthand cannot, such as low bits of the
// chip id set or a reserved memory size.
struct ChipSetup {
  uint8_t crtc50 = 0xA8;
  uint8_t seq10 = 0x40;  // 2 MB
};

class DriverTest : public ::testing::Test {
 protected:
  // Rebuilds the machine with a host configured by `config`.
  void Reset(HostConfig config = {}) { machine_ = std::make_unique<Machine>(std::move(config)); }

  SimController& controller() { return machine_->controller(); }
  ControllerRegisters& regs() { return machine_->controller().regs(); }
  SimHost& host() { return machine_->host(); }
  DeviceState& state() { return machine_->mutable_state(); }
  Device& device() { return machine_->device(); }

  // Sends message 1 with the chip set up as given; true when the driver loaded.
  bool Load(ChipSetup chip = {}) {
    regs().crtc[0x50] = chip.crtc50;
    regs().seq[0x10] = chip.seq10;
    return !host().SendControlMessage(1).carry;
  }

  // Loads, then clears the logs so a test sees only what follows.
  void LoadAndClear(ChipSetup chip = {}) {
    ASSERT_TRUE(Load(chip));
    machine_->ClearLogs();
  }

  // What VDD_Get_DISPLAYINFO describes from now on.
  void SetMode(uint16_t x, uint16_t y, uint8_t bpp, uint16_t ceiling) {
    host().config().display = {.x = x, .y = y, .bpp = bpp, .ceiling = ceiling};
  }
  // A desktop mode set (slot 28), with the logs cleared first so they hold only its accesses.
  void CallSlot28() {
    machine_->ClearLogs();
    host().CallSlot(28, {});
  }
  void CallSlot28(uint16_t x, uint16_t y, uint8_t bpp, uint16_t ceiling) {
    SetMode(x, y, bpp, ceiling);
    CallSlot28();
  }

  std::vector<int16_t> Offsets() { return OffsetsOf(state()); }

  const std::vector<PortAccess>& io() { return controller().log(); }
  std::vector<std::string> host_calls() { return Describe(host().log()); }

  std::unique_ptr<Machine> machine_ = std::make_unique<Machine>();
};

}  // namespace qormini::sim
