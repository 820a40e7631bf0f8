#include "tools/qorsim/program.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/qorsim/report.h"
#include "tools/qorsim/trace_json.h"

namespace qormini::qorsim {

int RunScenarioText(std::string_view text, std::string_view file_name,
                    const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  ScenarioResult read = ReadScenario(text, file_name);
  if (!read.scenario) {
    err << "qorsim: " << read.error << "\n";
    return kExitUnreadable;
  }
  const Scenario& scenario = *read.scenario;
  Machine machine(scenario, options.module);
  if (options.json) {
    JsonTraceWriter writer(out);
    RunScenario(scenario, machine, writer);
  } else {
    HumanReport report(out, {.trace = options.trace, .colour = options.colour});
    report.Begin(std::string(file_name), scenario);
    RunScenario(scenario, machine, report);
  }
  out.flush();
  return kExitRan;
}

int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  if (options.file.empty()) {
    return RunScenarioText(DefaultScenarioText(), "built-in scenario", options, out, err);
  }
  std::error_code error;
  if (std::filesystem::is_directory(options.file, error)) {
    err << "qorsim: " << options.file << ": is a directory, not a scenario file\n";
    return kExitUnreadable;
  }
  std::ifstream file(options.file, std::ios::binary);
  // An empty file is a scenario with no events: reading nothing is no failure.
  std::string text(std::istreambuf_iterator<char>(file), {});
  if (!file.is_open() || file.bad()) {
    err << "qorsim: " << options.file << ": cannot be read\n";
    return kExitUnreadable;
  }
  return RunScenarioText(text, options.file, options, out, err);
}

}  // namespace qormini::qorsim
