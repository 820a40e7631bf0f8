// Whole scenarios replayed by qorsim's runner with nothing reported, natively and on the i386
// image: the built-in scenario, and generated ones (random host traffic, hostile included), each
// on a new machine as the tests run them. Ends with the image/native ratio of each.
//
//   build/bench/scenario_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "tests/generator/scenario_generator.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {
namespace {

constexpr uint64_t kGeneratedScenarios = 50;  // seeds 1 to 50

class Discard final : public RunObserver {
 public:
  void OnEvent(const EventRecord&, const Machine&) override {}
  void OnFinish(const Machine&) override {}
};

Scenario Read(const std::string& text, const std::string& name) {
  sim::ScenarioResult read = sim::ReadScenario(text, name);
  if (!read.scenario) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    std::abort();
  }
  return *read.scenario;
}

const std::vector<Scenario>& DefaultScenario() {
  static const std::vector<Scenario> scenarios{
      Read(std::string(DefaultScenarioText()), "built-in")};
  return scenarios;
}

const std::vector<Scenario>& GeneratedScenarios() {
  static const std::vector<Scenario> scenarios = [] {
    std::vector<Scenario> out;
    for (uint64_t seed = 1; seed <= kGeneratedScenarios; ++seed) {
      out.push_back(
          Read(sim::WriteScenario(sim::GenerateScenario(seed)), "seed " + std::to_string(seed)));
    }
    return out;
  }();
  return scenarios;
}

// Each scenario on a new machine, as qorsim and the tests run them.
void RunScenarios(benchmark::State& state, const std::vector<Scenario>& (*scenarios)(),
                  ModuleFactory factory) {
  const std::vector<Scenario>& all = scenarios();
  size_t events = 0;
  for (const Scenario& s : all) events += s.events.size();
  Discard discard;
  for (auto _ : state) {
    for (const Scenario& scenario : all) {
      Machine machine(scenario, factory);
      RunScenario(scenario, machine, discard);
    }
  }
  auto per = [&](size_t count) {
    return benchmark::Counter(static_cast<double>(state.iterations() * count),
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  };
  state.counters["per_scenario"] = per(all.size());
  state.counters["per_event"] = per(events);
}

// Only the machine with the driver loaded into it: for the image, taking the engine.
void StartMachine(benchmark::State& state, ModuleFactory factory) {
  const Scenario& scenario = DefaultScenario().front();
  for (auto _ : state) {
    Machine machine(scenario, factory);
    benchmark::DoNotOptimize(&machine);
  }
}

BENCHMARK_CAPTURE(StartMachine, native, NativeModuleFactory())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StartMachine, i386, I386ModuleFactory())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunScenarios, default_native, DefaultScenario, NativeModuleFactory())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunScenarios, default_i386, DefaultScenario, I386ModuleFactory())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunScenarios, generated_native, GeneratedScenarios, NativeModuleFactory())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunScenarios, generated_i386, GeneratedScenarios, I386ModuleFactory())
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qormini::qorsim

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qormini::bench::RatioReporter reporter(
      {{"StartMachine", "StartMachine/i386", "StartMachine/native"},
       {"RunScenarios/default", "RunScenarios/default_i386", "RunScenarios/default_native"},
       {"RunScenarios/generated", "RunScenarios/generated_i386", "RunScenarios/generated_native"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
