// The built-in scenario replayed natively and on the i386 image, reported per event: what a
// qorsim run costs beyond reading the file and writing the report.
#include <benchmark/benchmark.h>

#include "tools/qorsim/program.h"
#include "tools/qorsim/runner.h"

namespace qormini::qorsim {
namespace {

class Discard final : public RunObserver {
 public:
  void OnEvent(const EventRecord&, const Machine&) override {}
  void OnFinish(const Machine&) override {}
};

void RunDefaultScenario(benchmark::State& state, ModuleFactory factory) {
  ScenarioResult read = ReadScenario(DefaultScenarioText(), "built-in");
  const Scenario& scenario = *read.scenario;
  Discard discard;
  for (auto _ : state) {
    Machine machine(scenario, factory);
    RunScenario(scenario, machine, discard);
  }
  // Time per event: the run divided by its events.
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations() * scenario.events.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the machine with the driver loaded into it: for the emulator, the engine and the image.
void StartMachine(benchmark::State& state, ModuleFactory factory) {
  ScenarioResult read = ReadScenario(DefaultScenarioText(), "built-in");
  for (auto _ : state) {
    Machine machine(*read.scenario, factory);
    benchmark::DoNotOptimize(&machine);
  }
}

BENCHMARK_CAPTURE(StartMachine, native, NativeModuleFactory())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StartMachine, i386, I386ModuleFactory())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDefaultScenario, native, NativeModuleFactory())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunDefaultScenario, i386, I386ModuleFactory())->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qormini::qorsim
