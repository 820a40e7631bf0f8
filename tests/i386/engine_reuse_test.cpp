// The engine that runs the image serves machine after machine: what one machine leaves behind
// (its memory, its counting) must neither reach the next nor pile up in the engine. `qorsim
// rates` makes some 26,000 machines per chip this way; when each one that counted instructions
// added its hook to the engine and dropped the translated code, memory grew with every machine
// until the emulator crashed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/machine.h"

namespace qormini::sim {
namespace {

constexpr uint8_t kChip = 0xA8;
constexpr uint32_t kGetChipIdSlot = 42;
constexpr int kMachines = 3000;

// How a machine counts: from its start, or switched on or off between the load and the query.
struct Counting {
  const char* name;
  bool at_load;
  bool at_query;
};
constexpr Counting kCountings[] = {
    {"never", false, false},
    {"throughout", true, true},
    {"switched on after the load", false, true},
    {"switched off after the load", true, false},
};

struct Outcome {
  uint32_t chip;
  std::optional<uint64_t> load_instructions;
  std::optional<uint64_t> query_instructions;
};

// Loads the driver, then asks it for the chip it found: the answer shows that the machine kept
// its memory when its counting changed.
Outcome RunMachine(const Counting& counting) {
  Machine platform(HostConfig{}, I386ModuleFactory());
  EmulatedModule& module = platform.emulated();
  module.CountInstructions(counting.at_load);
  platform.controller().regs() = sim::ControllerFor(kChip, 2);
  EXPECT_FALSE(platform.host().SendControlMessage(1).carry) << "the driver did not load";
  std::optional<uint64_t> load = module.InstructionsExecuted();
  module.CountInstructions(counting.at_query);
  Registers answer = platform.host().CallSlot(kGetChipIdSlot, {});
  return {answer.eax, load, module.InstructionsExecuted()};
}

bool operator==(const Outcome& a, const Outcome& b) {
  return a.chip == b.chip && a.load_instructions == b.load_instructions &&
         a.query_instructions == b.query_instructions;
}

TEST(I386EngineReuse, ThousandsOfMachinesTakeNoFurtherEngineHookOrRegion) {
  // The first machine of each kind may open the engines the rest take over.
  Outcome first[std::size(kCountings)];
  for (size_t k = 0; k < std::size(kCountings); ++k) first[k] = RunMachine(kCountings[k]);
  for (size_t k = 0; k < std::size(kCountings); ++k) {
    SCOPED_TRACE(kCountings[k].name);
    EXPECT_EQ(first[k].chip, kChip);
    EXPECT_EQ(first[k].load_instructions.has_value(), kCountings[k].at_load);
    EXPECT_EQ(first[k].query_instructions.has_value(), kCountings[k].at_query);
  }
  // Counting starts from zero when it is switched on, and adds up while it stays on.
  ASSERT_TRUE(first[1].load_instructions && first[2].query_instructions);
  EXPECT_EQ(first[1].query_instructions,
            *first[1].load_instructions + *first[2].query_instructions);

  const EmulatedModule::EngineUse before = EmulatedModule::EnginesUsed();
  size_t regions_before;
  {
    Machine platform(HostConfig{}, I386ModuleFactory());
    regions_before = platform.emulated().MappedRegions();
  }
  for (int i = 0; i < kMachines; ++i) {
    size_t k = i % std::size(kCountings);
    Outcome outcome = RunMachine(kCountings[k]);
    if (!(outcome == first[k])) {
      FAIL() << "machine " << i << " (counting " << kCountings[k].name
             << ") did not do what the first of its kind did";
    }
  }
  const EmulatedModule::EngineUse after = EmulatedModule::EnginesUsed();
  EXPECT_EQ(after.engines_opened, before.engines_opened);
  EXPECT_EQ(after.hooks_installed, before.hooks_installed)
      << "hooks installed per machine: "
      << static_cast<double>(after.hooks_installed - before.hooks_installed) / kMachines;
  Machine platform(HostConfig{}, I386ModuleFactory());
  EXPECT_EQ(platform.emulated().MappedRegions(), regions_before);
}

}  // namespace
}  // namespace qormini::sim
