// `qorsim rates` for one chip (0xA8, 2 MB): every table height x 5 depths x 257 ceilings x 2
// starting register states, a new machine each, natively and on the i386 image; the image both
// as `qorsim --cpu i386` runs it (counting instructions) and without counting. Ends with the
// image/native ratio of each and the instructions the image executed for the whole table.
//
//   build/bench/rates_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "tools/qorsim/asking/rates.h"

namespace qormini::qorsim {
namespace {

constexpr uint8_t kChip = 0xA8;

// A module that passes everything on and, when it goes, adds the instructions its driver
// executed to a tally, so that the machines the rates make inside leave their count.
class TalliedModule final : public sim::DriverModule {
 public:
  TalliedModule(std::unique_ptr<sim::DriverModule> inner, uint64_t& machines,
                uint64_t& instructions)
      : inner_(std::move(inner)), machines_(machines), instructions_(instructions) {}
  ~TalliedModule() override {
    ++machines_;
    instructions_ += inner_->InstructionsExecuted().value_or(0);
  }
  void Call(CodeAddress address, Registers& regs) override { inner_->Call(address, regs); }
  const DeviceDescriptor& Descriptor() override { return inner_->Descriptor(); }
  const DeviceState& State() override { return inner_->State(); }
  std::optional<EntryId> EntryAt(CodeAddress address) override { return inner_->EntryAt(address); }
  std::optional<uint64_t> InstructionsExecuted() const override {
    return inner_->InstructionsExecuted();
  }

 private:
  std::unique_ptr<sim::DriverModule> inner_;
  uint64_t& machines_;
  uint64_t& instructions_;
};

ModuleFactory Tallied(ModuleFactory inner, uint64_t& machines, uint64_t& instructions) {
  return [inner = std::move(inner), &machines, &instructions](PortIo& io, HostServices& host) {
    return std::make_unique<TalliedModule>(inner(io, host), machines, instructions);
  };
}

void Rates(benchmark::State& state, ModuleFactory (*factory)()) {
  uint64_t machines = 0, instructions = 0;
  RatesRequest request{{kChip}, 2, Tallied(factory(), machines, instructions)};
  size_t ranges = 0;
  for (auto _ : state) ranges = FindRates(request).size();
  const double runs = static_cast<double>(state.iterations());
  state.counters["ranges"] = static_cast<double>(ranges);
  state.counters["machines"] = static_cast<double>(machines) / runs;
  state.counters["instructions"] = static_cast<double>(instructions) / runs;
  state.counters["per_machine"] = benchmark::Counter(
      static_cast<double>(machines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

ModuleFactory Image() {
  return I386ModuleFactory();
}
ModuleFactory CountingImage() {
  return CountingI386ModuleFactory();
}

BENCHMARK_CAPTURE(Rates, native, NativeModuleFactory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rates, i386, Image)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Rates, i386_counting, CountingImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qormini::qorsim

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qormini::bench::RatioReporter reporter(
      {{"Rates/i386", "Rates/i386", "Rates/native"},
       {"Rates/i386_counting", "Rates/i386_counting", "Rates/native"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
