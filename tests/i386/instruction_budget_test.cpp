// What each call of the built-in scenario may cost on the i386 image, in instructions the driver
// executes from the host's call to its return: the budgets docs/performance.md measures against.
// The count is deterministic, so a change that makes an entry dearer fails here, not in a
// benchmark nobody reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/host/entries.h"
#include "driver/init/init_outcome.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {
namespace {

struct CountedCall {
  size_t event;
  std::optional<EntryId> entry;
  bool loads;  // a control message that ran DeviceInit
  size_t accesses;
  uint64_t instructions;
};

class CallCounts final : public RunObserver {
 public:
  void OnEvent(const EventRecord& r, const Machine&) override {
    if (r.is_call && r.instructions) {
      calls.push_back({r.number + 1, r.entry_id, r.runs_init, r.io.size(), *r.instructions});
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

// The load, host calls included: the control message that runs DeviceInit.
constexpr uint64_t kLoadBudget = 606;

// Entries with a budget of their own; every other entry gets the general one below.
const std::map<EntryId, uint64_t>& OwnBudgets() {
  static const std::map<EntryId, uint64_t> budgets = {
      // the refresh search and the registry, host calls included
      {EntryId::kPrepareModeTiming, 1055},
      {EntryId::kMiscOutputTrap, 40},  // besides the host's own handler
      // 25 was the aim; it takes the full thunk of every entry (docs/performance.md).
      {EntryId::kGetSaveAreaBank, 38},
  };
  return budgets;
}

uint64_t BudgetOf(const CountedCall& call) {
  if (call.loads) return kLoadBudget;
  auto own = call.entry ? OwnBudgets().find(*call.entry) : OwnBudgets().end();
  if (own != OwnBudgets().end()) return own->second;
  if (call.accesses == 0) return 25;
  // The short entries (the banks) pay a call's fixed cost; the long ones only their accesses,
  // each about 3 instructions at the least.
  if (call.accesses < 10) return 40 + 4 * call.accesses;
  return 6 * call.accesses;
}

std::string NameOf(const CountedCall& call) {
  if (call.loads) return kDeviceInitName;
  return call.entry ? EntryName(*call.entry) : kHostDefaultName;
}

TEST(InstructionBudget, EveryCallOfTheBuiltInScenarioStaysWithinItsBudget) {
  std::vector<CountedCall> calls = CountBuiltInScenario();
  ASSERT_GE(calls.size(), 15u);
  for (const CountedCall& call : calls) {
    EXPECT_LE(call.instructions, BudgetOf(call)) << "event " << call.event << ", " << NameOf(call)
                                                 << " with " << call.accesses << " port accesses";
  }
}

// The budgets above are only worth something if the scenario makes those calls.
TEST(InstructionBudget, TheBuiltInScenarioCallsEveryEntryThatHasABudgetOfItsOwn) {
  std::vector<CountedCall> calls = CountBuiltInScenario();
  bool loaded = false;
  for (const CountedCall& call : calls) loaded = loaded || call.loads;
  EXPECT_TRUE(loaded) << kDeviceInitName;
  for (const auto& [entry, budget] : OwnBudgets()) {
    bool called = false;
    for (const CountedCall& call : calls) called = called || call.entry == entry;
    EXPECT_TRUE(called) << EntryName(entry);
  }
}

}  // namespace
}  // namespace qormini::qorsim
