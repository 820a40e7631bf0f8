// Why the driver refused to load is the driver's own answer (DeviceInit's outcome), and it must
// be the same answer on the i386 module at every placement as in the native build.
#include <gtest/gtest.h>

#include <functional>

#include "driver/init/control_procedure.h"
#include "sim/machine.h"
#include "tests/i386/placements.h"

namespace qormini::sim {
namespace {

struct LoadCase {
  const char* name;
  std::function<void(HostConfig&)> configure;
  uint8_t crtc50;  // the chip the controller names
  InitOutcome expected;
};

const LoadCase kLoadCases[] = {
    {"Loads", nullptr, 0xA8, InitOutcome::kLoaded},
    {"WindowNotMapped", [](HostConfig& c) { c.map_fails = true; }, 0xA8,
     InitOutcome::kWindowNotMapped},
    {"ChipNotSupported", nullptr, 0xB8, InitOutcome::kChipNotSupported},
    {"NoControlBlockArea", [](HostConfig& c) { c.cb_offset = 0; }, 0xA8,
     InitOutcome::kNoControlBlockArea},
    {"DispatchTableTooSmall", [](HostConfig& c) { c.dispatch_entries = 48; }, 0xA8,
     InitOutcome::kDispatchTableTooSmall},
    // Two reasons at once: the first the driver checks is the one it gives.
    {"UnsupportedChipBeforeTheTable", [](HostConfig& c) { c.dispatch_entries = 1; }, 0x08,
     InitOutcome::kChipNotSupported},
};

struct Load {
  InitOutcome outcome;
  bool carry;
};

Load LoadOn(const LoadCase& c, const ModuleFactory& module) {
  HostConfig config;
  if (c.configure) c.configure(config);
  Machine machine(config, module);
  machine.controller().regs() = ControllerFor(0xA8, 2);
  machine.controller().regs().crtc[0x50] = c.crtc50;
  const bool carry = machine.host().SendControlMessage(kMsgDeviceInit).carry;
  return {machine.module().LoadOutcome(), carry};
}

class LoadOutcome : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadOutcome, NativeAndI386GiveTheSameReason) {
  const LoadCase& c = GetParam();
  const Load native = LoadOn(c, NativeModuleFactory());
  EXPECT_EQ(native.outcome, c.expected);
  EXPECT_EQ(native.carry, c.expected != InitOutcome::kLoaded);
  for (const Placement& placement : kPlacements) {
    SCOPED_TRACE(placement.name);
    const Load emulated = LoadOn(c, I386ModuleFactory(placement.Module()));
    EXPECT_EQ(emulated.outcome, native.outcome);
    EXPECT_EQ(emulated.carry, native.carry);
  }
}

// A module that was never asked to load says so, rather than a reason.
TEST(LoadOutcomeBeforeTheLoad, IsNotRunOnBothBuilds) {
  for (const ModuleFactory& module : {NativeModuleFactory(), I386ModuleFactory()}) {
    Machine machine(HostConfig{}, module);
    EXPECT_EQ(machine.module().LoadOutcome(), InitOutcome::kNotRun);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryReason, LoadOutcome, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qormini::sim
