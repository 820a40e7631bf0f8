// What a qorsim run costs as scenarios grow: the whole path from the scenario's text to the
// written JSON trace or report (reading, the machine, every event, the final object with every
// VM's block). Each size is run on its own; the per-VM and per-event figures stay flat when the
// cost grows linearly.
#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

// Counts what is written and keeps none of it.
class CountingBuffer final : public std::streambuf {
 public:
  size_t bytes() const { return bytes_; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++bytes_;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes_ += static_cast<size_t>(n);
    return n;
  }

 private:
  size_t bytes_ = 0;
};

std::string Hex(size_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << value;
  return text.str();
}

constexpr size_t kFirstVm = 0x1000;
constexpr size_t kVmStride = 0x1000;

// `vms` VMs with a control block each. The driver loads and a save-area bank is asked for,
// which turns the register work on; then `events` events go round the VMs in turn: a write to
// port 0x3C2, a save of the VM's registers (slot 5) and their restore (slot 9).
std::string ScenarioText(size_t vms, size_t events) {
  std::string text = "[controller]\nchip = 0xA8\nmemory_mb = 2\n\n[host]\nvms = [";
  for (size_t i = 0; i < vms; ++i) text += (i ? ", " : "") + Hex(kFirstVm + i * kVmStride);
  text += "]\n\n[[event]]\ncontrol = 1\n\n[[event]]\nslot = 1\necx = 0x180000\n";
  for (size_t i = 0; i < events; ++i) {
    const std::string vm = Hex(kFirstVm + (i / 3 % vms) * kVmStride);
    switch (i % 3) {
      case 0:
        text += "\n[[event]]\ntrap = \"out\"\nvm = " + vm + "\nal = 0x67\n";
        break;
      case 1:
        text += "\n[[event]]\nslot = 5\nebx = " + vm + "\n";
        break;
      default:
        text += "\n[[event]]\nslot = 9\nebx = " + vm + "\n";
        break;
    }
  }
  return text;
}

void RunScaled(benchmark::State& state, bool json, size_t vms, size_t events, size_t items) {
  const std::string text = ScenarioText(vms, events);
  ProgramOptions options;
  options.json = json;
  size_t written = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    std::ostringstream err;
    if (RunScenarioText(text, "scale", options, out, err) != kExitRan) {
      state.SkipWithError(err.str().c_str());
      return;
    }
    written = buffer.bytes();
  }
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * items),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes_out"] = static_cast<double>(written);
}

constexpr size_t kFewVms = 3;
constexpr size_t kFewEvents = 30;

// Many VMs, a short session: cost per VM.
void ManyVms(benchmark::State& state, bool json) {
  const auto vms = static_cast<size_t>(state.range(0));
  RunScaled(state, json, vms, kFewEvents, vms);
}

// Three VMs, many events: cost per event.
void ManyEvents(benchmark::State& state, bool json) {
  const auto events = static_cast<size_t>(state.range(0));
  RunScaled(state, json, kFewVms, events, events);
}

// Every VM trapped, saved and restored once: cost per VM, events growing with the VMs.
void EveryVmVisited(benchmark::State& state, bool json) {
  const auto vms = static_cast<size_t>(state.range(0));
  RunScaled(state, json, vms, 3 * vms, vms);
}

void Sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> sizes) {
  for (int64_t size : sizes) b->Arg(size);
  b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void VmSizes(benchmark::internal::Benchmark* b) {
  Sizes(b, {1'000, 10'000, 100'000});
}
void EventSizes(benchmark::internal::Benchmark* b) {
  Sizes(b, {1'000, 100'000, 1'000'000});
}

BENCHMARK_CAPTURE(ManyVms, json, true)->Apply(VmSizes);
BENCHMARK_CAPTURE(ManyVms, report, false)->Apply(VmSizes);
BENCHMARK_CAPTURE(ManyEvents, json, true)->Apply(EventSizes);
BENCHMARK_CAPTURE(ManyEvents, report, false)->Apply(EventSizes);
BENCHMARK_CAPTURE(EveryVmVisited, json, true)->Apply(VmSizes);
BENCHMARK_CAPTURE(EveryVmVisited, report, false)->Apply(VmSizes);

}  // namespace
}  // namespace qormini::qorsim
