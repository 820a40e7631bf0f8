// A simulated machine with the driver in it, for tests that drive the driver as the host does.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "sim/platform.h"
#include "tests/support/io_log.h"

namespace qormini::sim {

struct ChipSetup {
  uint8_t crtc50 = 0xA8;
  uint8_t seq10 = 0x40;  // 2 MB
};

class DriverTest : public ::testing::Test {
 protected:
  // Rebuilds the machine with a host configured by `config`.
  void Reset(HostConfig config = {}) { platform_ = std::make_unique<Platform>(std::move(config)); }

  SimController& controller() { return platform_->controller(); }
  ControllerRegisters& regs() { return platform_->controller().regs(); }
  SimHost& host() { return platform_->host(); }
  DeviceState& state() { return platform_->state(); }
  Device& device() { return platform_->device(); }

  // Sends message 1 with the chip set up as given; true when the driver loaded.
  bool Load(ChipSetup chip = {}) {
    regs().crtc[0x50] = chip.crtc50;
    regs().seq[0x10] = chip.seq10;
    return !host().SendControlMessage(1).carry;
  }

  // Loads, then clears the logs so a test sees only what follows.
  void LoadAndClear(ChipSetup chip = {}) {
    ASSERT_TRUE(Load(chip));
    platform_->ClearLogs();
  }

  const std::vector<PortAccess>& io() { return controller().log(); }
  std::vector<std::string> host_calls() { return Describe(host().log()); }

  std::unique_ptr<Platform> platform_ = std::make_unique<Platform>();
};

}  // namespace qormini::sim
