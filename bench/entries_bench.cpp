// Each entry on its main path, called as the host calls it, timed three ways:
//   native/<entry>    the driver compiled for this machine
//   baseline/<entry>  the same port accesses, made directly on the same simulated controller
//   i386/<entry>      the i386 image under the emulator
// After the runs, a table gives the port accesses and host calls per call and the ratio
// native / baseline: how much the driver's own work (and the host services it calls) adds to
// the port traffic it cannot avoid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace qormini::sim {
namespace {

enum class Kind { kControl, kSlot, kTrap };

struct EntryCase {
  const char* name;
  Kind kind;
  uint32_t number;  // message or slot
  Registers regs;
  // Puts back what the previous call changed, so that every call takes the main path.
  void (*prepare)(Machine&) = nullptr;
};

void Uninitialise(Machine& p) {
  p.mutable_state().Initialised = 0;
}
void NoBankSaved(Machine& p) {
  p.mutable_state().SavedBank = kNoSavedBank;
}
void BankSavedAndStillSelected(Machine& p) {
  p.mutable_state().SavedBank = 3;
  p.controller().regs().seq[0x15] = p.mutable_state().SaveAreaBank;
}

constexpr VmHandle kVm = 0x2000;
constexpr VmHandle kSpecialVm2 = 0x9000;

// Each entry with inputs that take its main path on a loaded driver with banking enabled and a
// desktop mode prepared.
const EntryCase kCases[] = {
    {"DeviceInit", Kind::kControl, 1, {}, Uninitialise},
    {"ControlProcedure", Kind::kControl, 0, {}},
    {"OnDisplayDriverRegistered", Kind::kSlot, 0, {}},
    {"GetSaveAreaBank", Kind::kSlot, 1, {.ecx = 0x30000}},
    {"SelectSaveAreaBank", Kind::kSlot, 2, {}, NoBankSaved},
    {"RestoreBank", Kind::kSlot, 3, {}, BankSavedAndStillSelected},
    {"BeforeVgaMode", Kind::kSlot, 4, {}},
    {"AfterVgaMode", Kind::kSlot, 5, {.ebx = kVm}},
    {"BeforeHiResMode", Kind::kSlot, 6, {}},
    {"AfterHiResMode", Kind::kSlot, 7, {}},
    {"SaveVmRegisters", Kind::kSlot, 8, {.ebx = kVm}},
    {"RestoreVmRegisters", Kind::kSlot, 9, {.ebx = kVm, .ecx = kSpecialVm2, .esi = kVm}},
    {"NoOpEntry", Kind::kSlot, 11, {}},
    {"DeclineEntry", Kind::kSlot, 13, {}},
    {"CrtcReadHook", Kind::kSlot, 16, {}},
    {"CrtcWriteHook", Kind::kSlot, 17, {}},
    {"SelectLatchBank", Kind::kSlot, 22, {}},
    {"RestoreLatchBank", Kind::kSlot, 23, {}},
    {"OnDisplayDriverDisabling", Kind::kSlot, 26, {}},
    {"PrepareModeTiming", Kind::kSlot, 28, {}},
    {"GetCurrentBank", Kind::kSlot, 32, {}},
    {"GetVideoMemorySize", Kind::kSlot, 36, {}},
    {"GetBankGeometry", Kind::kSlot, 37, {}},
    {"GetChipId", Kind::kSlot, 42, {}},
    {"MiscOutputTrap", Kind::kTrap, 0, {.eax = 0x67, .ebx = kVm, .ecx = 4}},
};

// A loaded machine, ready for the entry's main path.
std::unique_ptr<Machine> MakeMachine(const ModuleFactory& module) {
  HostConfig config;
  config.display = {.x = 1024, .y = 768, .bpp = 16, .ceiling = 75};
  auto p = std::make_unique<Machine>(config, module);
  p->controller().regs() = ControllerFor(0xA8, 2);
  p->host().SendControlMessage(1);
  p->host().CallSlot(1, {.ecx = 0x30000});  // enables banking and the register work
  p->host().CallSlot(28, {});               // a desktop mode
  return p;
}

Registers Invoke(Machine& p, const EntryCase& c) {
  if (c.prepare) c.prepare(p);
  switch (c.kind) {
    case Kind::kControl:
      return p.host().SendControlMessage(c.number);
    case Kind::kSlot:
      return p.host().CallSlot(c.number, c.regs);
    case Kind::kTrap:
      return p.host().TrapMiscOutput(c.regs.ebx, c.regs.ecx & 4, static_cast<uint8_t>(c.regs.eax));
  }
  return {};
}

struct CallCost {
  std::vector<PortAccess> accesses;
  size_t host_calls = 0;
};

// What one call on the main path does (after a first call, so the path is steady).
CallCost CostOf(const EntryCase& c) {
  auto p = MakeMachine(NativeModuleFactory());
  Invoke(*p, c);
  p->ClearLogs();
  Invoke(*p, c);
  return {p->controller().log(), p->host().log().size()};
}

void RunEntry(benchmark::State& state, const EntryCase& c, const ModuleFactory& module) {
  auto p = MakeMachine(module);
  for (auto _ : state) {
    p->ClearLogs();
    benchmark::DoNotOptimize(Invoke(*p, c));
  }
  CallCost cost = CostOf(c);
  state.counters["ports"] = static_cast<double>(cost.accesses.size());
  state.counters["host"] = static_cast<double>(cost.host_calls);
}

void RunBaseline(benchmark::State& state, const EntryCase& c) {
  auto p = MakeMachine(NativeModuleFactory());
  const std::vector<PortAccess> accesses = CostOf(c).accesses;
  // Through the PortIo interface, as the driver makes its calls.
  PortIo* io = &p->controller();
  benchmark::DoNotOptimize(io);
  for (auto _ : state) {
    if (c.prepare) c.prepare(*p);  // as the entry's run does
    p->controller().ClearLog();
    for (const PortAccess& a : accesses) {
      switch (a.access) {
        case Access::kIn:
          benchmark::DoNotOptimize(io->InByte(a.port));
          break;
        case Access::kOut:
          io->OutByte(a.port, static_cast<uint8_t>(a.value));
          break;
        case Access::kOutWord:
          io->OutWord(a.port, a.value);
          break;
      }
    }
  }
  state.counters["ports"] = static_cast<double>(accesses.size());
}

// Prints the usual lines, then one row per entry: accesses, times and the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      Row& row = rows_[name.substr(slash + 1)];
      double ns = run.GetAdjustedCPUTime();  // the machine is shared: CPU time is steadier
      std::string kind = name.substr(0, slash);
      if (kind == "native") row.native = ns;
      if (kind == "baseline") row.baseline = ns;
      if (kind == "i386") row.i386 = ns;
      if (auto it = run.counters.find("ports"); it != run.counters.end()) row.ports = it->second;
      if (auto it = run.counters.find("host"); it != run.counters.end()) row.host = it->second;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-26s %6s %5s %10s %10s %6s %10s\n", "entry", "ports", "host", "native ns",
                "bare ns", "ratio", "i386 ns");
    for (const EntryCase& c : kCases) {
      auto it = rows_.find(c.name);
      if (it == rows_.end()) continue;
      const Row& r = it->second;
      char ratio[16] = "-";  // no port access: nothing to compare with
      if (r.ports > 0) std::snprintf(ratio, sizeof ratio, "%.2f", r.native / r.baseline);
      std::printf("%-26s %6.0f %5.0f %10.1f %10.1f %6s %10.0f\n", c.name, r.ports, r.host, r.native,
                  r.baseline, ratio, r.i386);
    }
  }

 private:
  struct Row {
    double ports = 0, host = 0, native = 0, baseline = 0, i386 = 0;
  };
  std::map<std::string, Row> rows_;
};

void RegisterAll() {
  for (const EntryCase& c : kCases) {
    benchmark::RegisterBenchmark(
        (std::string("native/") + c.name).c_str(),
        [&c](benchmark::State& s) { RunEntry(s, c, NativeModuleFactory()); });
    benchmark::RegisterBenchmark((std::string("baseline/") + c.name).c_str(),
                                 [&c](benchmark::State& s) { RunBaseline(s, c); });
    benchmark::RegisterBenchmark(
        (std::string("i386/") + c.name).c_str(),
        [&c](benchmark::State& s) { RunEntry(s, c, I386ModuleFactory()); });
  }
}

}  // namespace
}  // namespace qormini::sim

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qormini::sim::RegisterAll();
  qormini::sim::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
