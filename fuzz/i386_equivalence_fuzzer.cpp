// Fuzz target: a scenario drawn from the fuzzer's bytes (as host_calls draws it), written out as
// a scenario file, read back once as qorsim reads it and replayed natively and on the i386
// image. The two JSON traces must be the same, line for line; a difference, or a fault of the
// emulated processor, aborts with the scenario file and the first line that differs.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "tests/generator/scenario_generator.h"
#include "tools/qorsim/program.h"

namespace {

using namespace qormini;

void Fail(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- scenario file ---\n%s\n", what.c_str(), text.c_str());
  std::abort();
}

std::string Trace(const qorsim::Scenario& scenario, const std::string& text,
                  qorsim::ModuleFactory module, const char* cpu) {
  qorsim::ProgramOptions options;
  options.json = true;
  options.module = std::move(module);
  std::ostringstream out, err;
  try {
    if (qorsim::RunLoadedScenario(scenario, "input.toml", options, out, err) != qorsim::kExitRan) {
      Fail(std::string(cpu) + ": " + err.str(), text);
    }
  } catch (const std::exception& e) {
    Fail(std::string(cpu) + ": " + e.what(), text);
  }
  return out.str();
}

// The first line where the traces part, with both versions.
std::string FirstDifference(const std::string& native, const std::string& image) {
  std::istringstream a(native), b(image);
  std::string line_a, line_b;
  for (size_t line = 1;; ++line) {
    bool more_a = static_cast<bool>(std::getline(a, line_a));
    bool more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "the traces differ";
    if (line_a != line_b || more_a != more_b) {
      return "trace line " + std::to_string(line) + " differs\n  native: " + line_a +
             "\n  i386:   " + line_b;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::ByteEntropy entropy(data, size);
  const std::string text = sim::WriteScenario(sim::GenerateScenario(entropy, {.max_events = 200}));
  std::ostringstream err;
  const std::optional<qorsim::Scenario> scenario =
      qorsim::LoadScenarioText(text, "input.toml", err);
  if (!scenario) Fail("the scenario file is unreadable: " + err.str(), text);
  const std::string native = Trace(*scenario, text, qorsim::NativeModuleFactory(), "native");
  const std::string image = Trace(*scenario, text, qorsim::I386ModuleFactory(), "i386");
  if (native != image) Fail(FirstDifference(native, image), text);
  return 0;
}
