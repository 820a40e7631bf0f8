// Fuzz target: the controller's start state, the host's configuration and the registry
// contents, then a sequence of host calls, all drawn from the fuzzer's bytes; every call is
// checked against the same rules as the property test. A broken rule aborts with the scenario
// file of the input, so that it can be replayed by qorsim and turned into a regression test.
#include <cstdio>
#include <cstdlib>

#include "tests/checker/checked_machine.h"
#include "tests/generator/scenario_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qormini::sim;
  ByteEntropy entropy(data, size);
  Scenario scenario = GenerateScenario(entropy, {.max_events = 200});
  CheckedMachine machine(scenario);
  machine.RunAll();
  if (machine.violations().empty()) return 0;

  const Violation& v = machine.violations().front();
  std::fprintf(stderr, "event %zu (%s): %s: %s\n--- scenario file ---\n%s\n", v.event,
               Describe(scenario.events[v.event]).c_str(), v.rule.c_str(), v.detail.c_str(),
               WriteScenario(scenario).c_str());
  std::abort();
}
