// Generated scenarios as files: qorsim reads every one, and replaying the file gives the same
// machine as replaying the scenario directly. This holds the file writer and qorsim's reader to
// the same format, so a seed can be handed to any build of the driver as a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/scenario_file.h"
#include "tests/checker/checked_machine.h"
#include "tests/generator/scenario_generator.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::sim {
namespace {

class Quiet final : public qorsim::RunObserver {
 public:
  void OnEvent(const qorsim::EventRecord&, const qorsim::Machine&) override {}
  void OnFinish(const qorsim::Machine&) override {}
};

// The fields that a replay leaves different when any event was read differently.
void ExpectSameState(const DeviceState& a, const DeviceState& b, uint64_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  EXPECT_EQ(a.Initialised, b.Initialised);
  EXPECT_EQ(a.SystemVm, b.SystemVm);
  EXPECT_EQ(a.ChipId, b.ChipId);
  EXPECT_EQ(a.VideoMemorySize, b.VideoMemorySize);
  EXPECT_STREQ(a.ProductKeyPath, b.ProductKeyPath);
  EXPECT_EQ(a.ModeTransitionFlags, b.ModeTransitionFlags);
  EXPECT_EQ(a.SaveAreaBank, b.SaveAreaBank);
  EXPECT_EQ(a.SavedBank, b.SavedBank);
  EXPECT_EQ(a.SavedLatchBank, b.SavedLatchBank);
  EXPECT_EQ(a.CurrentMode.XResolution, b.CurrentMode.XResolution);
  EXPECT_EQ(a.CurrentMode.YResolution, b.CurrentMode.YResolution);
  EXPECT_EQ(a.CurrentMode.BitsPerPixel, b.CurrentMode.BitsPerPixel);
  EXPECT_EQ(a.CurrentMode.RefreshRate, b.CurrentMode.RefreshRate);
  EXPECT_EQ(a.AutomaticRefresh, b.AutomaticRefresh);
  EXPECT_EQ(a.CenteringOffsets.HorizontalBase, b.CenteringOffsets.HorizontalBase);
  EXPECT_EQ(a.CenteringOffsets.VerticalBase, b.CenteringOffsets.VerticalBase);
  EXPECT_EQ(a.CenteringOffsets.HorizontalShift, b.CenteringOffsets.HorizontalShift);
  EXPECT_EQ(a.CenteringOffsets.VerticalShift, b.CenteringOffsets.VerticalShift);
}

TEST(ScenarioFile, QorsimReadsEveryGeneratedScenarioAndReplaysItTheSame) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    Scenario scenario = GenerateScenario(seed);
    std::string toml = WriteScenario(scenario);
    sim::ScenarioResult read = sim::ReadScenario(toml, "seed.toml");
    ASSERT_TRUE(read.scenario) << "seed " << seed << ": " << read.error << "\n" << toml;

    qorsim::Machine file_machine(*read.scenario, qorsim::NativeModuleFactory());
    Quiet quiet;
    qorsim::RunScenario(*read.scenario, file_machine, quiet);

    CheckedMachine direct(scenario, {.hostile_trap_registers = false});
    direct.RunAll();
    ASSERT_TRUE(direct.violations().empty()) << "seed " << seed;

    EXPECT_TRUE(file_machine.controller().regs() == direct.controller().regs()) << "seed " << seed;
    ExpectSameState(file_machine.state(), direct.state(), seed);
    uint32_t offset = file_machine.BlockOffset();
    std::vector<qorsim::Block> blocks = file_machine.Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::vector<uint8_t> bytes =
          direct.host().ControlBlockBytes(scenario.host.vms[i], offset, qorsim::kBlockSize);
      if (bytes.empty()) continue;  // outside what the host keeps
      EXPECT_EQ(std::memcmp(bytes.data(), blocks[i].data(), bytes.size()), 0)
          << "seed " << seed << ", block of VM " << scenario.host.vms[i];
    }
  }
}

// Found by fuzzing qorsim's reader: a message that quoted a newline of the file ran over two
// lines.
TEST(ScenarioFile, RefusalIsOneLineEvenWhenItQuotesAControlCharacter) {
  for (const char* text : {"[host]\nmap_fails = t\n", "[host]\n\"a\\nb\" = 1\n"}) {
    sim::ScenarioResult read = sim::ReadScenario(text, "bad.toml");
    ASSERT_FALSE(read.scenario) << text;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << read.error;
    EXPECT_EQ(read.error.rfind("bad.toml:2: ", 0), 0u) << read.error;
  }
}

}  // namespace
}  // namespace qormini::sim
