// The instructions the i386 image executes per call, beside its port accesses and host calls:
// a deterministic count, the same on every machine.
//
//   build/bench/instruction_counts             the built-in scenario
//   build/bench/instruction_counts FILE.toml   another scenario
//
// Prints a Markdown table with one row per call event, in the order of the scenario.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/qorsim/program.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {
namespace {

class CountTable final : public RunObserver {
 public:
  CountTable() {
    std::printf("| event | entry | port accesses | host calls | instructions | per access |\n");
    std::printf("|---:|---|---:|---:|---:|---:|\n");
  }

  void OnEvent(const EventRecord& r, const Machine&) override {
    if (!r.is_call || !r.instructions) return;
    std::string per_access = "-";
    if (!r.io.empty()) per_access = std::to_string(*r.instructions / r.io.size());
    std::printf("| %zu | %s | %zu | %zu | %llu | %s |\n", r.number, Name(r).c_str(), r.io.size(),
                r.host.size(), static_cast<unsigned long long>(*r.instructions),
                per_access.c_str());
  }
  void OnFinish(const Machine&) override {}

 private:
  static std::string Name(const EventRecord& r) {
    if (const auto* slot = std::get_if<sim::SlotEvent>(r.event)) {
      return r.entry + " (slot " + std::to_string(slot->slot) + ")";
    }
    if (const auto* control = std::get_if<sim::ControlEvent>(r.event)) {
      return r.entry + " (message " + std::to_string(control->message) + ")";
    }
    return r.entry;
  }
};

int Run(int argc, char** argv) {
  std::string text(DefaultScenarioText());
  std::string name = "built-in";
  if (argc > 1) {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
      return kExitUnreadable;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    name = argv[1];
  }
  sim::ScenarioResult read = sim::ReadScenario(text, name);
  if (!read.scenario) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    return kExitUnreadable;
  }
  Machine machine(*read.scenario, CountingI386ModuleFactory());
  CountTable table;
  RunScenario(*read.scenario, machine, table);
  return kExitRan;
}

}  // namespace
}  // namespace qormini::qorsim

int main(int argc, char** argv) {
  return qormini::qorsim::Run(argc, argv);
}
