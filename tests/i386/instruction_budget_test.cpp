// What each call of the built-in scenario may cost on the i386 image, in instructions the driver
// executes from the host's call to its return: the budgets docs/performance.md measures against.
// The count is deterministic, so a change that makes an entry dearer fails here, not in a
// benchmark nobody reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/qorsim/program.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {
namespace {

struct CountedCall {
  size_t event;
  std::string entry;
  size_t accesses;
  uint64_t instructions;
};

class CallCounts final : public RunObserver {
 public:
  void OnEvent(const EventRecord& r, const Machine&) override {
    if (r.is_call && r.instructions) {
      calls.push_back({r.number + 1, r.entry, r.io.size(), *r.instructions});
    }
  }
  void OnFinish(const Machine&) override {}

  std::vector<CountedCall> calls;
};

std::vector<CountedCall> CountBuiltInScenario() {
  sim::ScenarioResult read = sim::ReadScenario(DefaultScenarioText(), "built-in");
  EXPECT_TRUE(read.scenario) << read.error;
  if (!read.scenario) return {};
  Machine machine(*read.scenario, CountingI386ModuleFactory());
  CallCounts counts;
  RunScenario(*read.scenario, machine, counts);
  return counts.calls;
}

// Entries with a budget of their own; every other entry gets the general one below.
const std::map<std::string, uint64_t>& OwnBudgets() {
  static const std::map<std::string, uint64_t> budgets = {
      {"DeviceInit", 606},          // the load, host calls included
      {"PrepareModeTiming", 1014},  // the refresh search and the registry, host calls included
      {"MiscOutputTrap", 40},       // besides the host's own handler
      // 25 is the aim; docs/performance.md shows where its 30 go.
      {"GetSaveAreaBank", 30},
  };
  return budgets;
}

uint64_t BudgetOf(const CountedCall& call) {
  auto own = OwnBudgets().find(call.entry);
  if (own != OwnBudgets().end()) return own->second;
  if (call.accesses == 0) return 25;
  // The short entries (the banks) pay a call's fixed cost; the long ones only their accesses,
  // each about 3 instructions at the least.
  if (call.accesses < 10) return 40 + 4 * call.accesses;
  return 6 * call.accesses;
}

TEST(InstructionBudget, EveryCallOfTheBuiltInScenarioStaysWithinItsBudget) {
  std::vector<CountedCall> calls = CountBuiltInScenario();
  ASSERT_GE(calls.size(), 15u);
  for (const CountedCall& call : calls) {
    EXPECT_LE(call.instructions, BudgetOf(call)) << "event " << call.event << ", " << call.entry
                                                 << " with " << call.accesses << " port accesses";
  }
}

// The budgets above are only worth something if the scenario makes those calls.
TEST(InstructionBudget, TheBuiltInScenarioCallsEveryEntryThatHasABudgetOfItsOwn) {
  std::vector<CountedCall> calls = CountBuiltInScenario();
  for (const auto& [entry, budget] : OwnBudgets()) {
    bool called = false;
    for (const CountedCall& call : calls) called = called || call.entry == entry;
    EXPECT_TRUE(called) << entry;
  }
}

}  // namespace
}  // namespace qormini::qorsim
