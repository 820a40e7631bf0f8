#include "tools/qorsim/program.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/qorsim/html_page.h"
#include "tools/qorsim/register_dump.h"
#include "tools/qorsim/registry_file.h"
#include "tools/qorsim/report.h"
#include "tools/qorsim/trace_json.h"

namespace qormini::qorsim {
namespace {

// Reads a registry file and applies it to `keys`; false after one line to `err`.
bool LoadRegistryFile(const std::string& path, std::vector<RegistryKeySetup>& keys,
                      std::ostream& err) {
  std::string text, why;
  if (!ReadInput(path, text, why)) {
    err << "qorsim: " << path << ": cannot be read: " << why << "\n";
    return false;
  }
  RegistryFileResult read = ReadRegistryFile(text, path);
  if (!read.file) {
    err << "qorsim: " << read.error << "\n";
    return false;
  }
  ApplyRegistryFile(*read.file, keys);
  return true;
}

// A registry file named in a scenario lies beside the scenario file (in the working directory
// for standard input and the built-in scenario, which have no folder).
std::string BesideScenario(std::string_view scenario_file, const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_absolute()) return name;
  return (std::filesystem::path(scenario_file).parent_path() / path).string();
}

// The scenario's registry files first, then its own registry, then the command line's files.
bool DeclareRegistry(Scenario& scenario, std::string_view file_name,
                     const std::vector<std::string>& registry_files, std::ostream& err) {
  std::vector<RegistryKeySetup> keys;
  for (const std::string& name : scenario.registry_files) {
    if (!LoadRegistryFile(BesideScenario(file_name, name), keys, err)) return false;
  }
  for (RegistryKeySetup& key : GroupByKey(scenario.registry)) keys.push_back(std::move(key));
  for (const std::string& path : registry_files) {
    if (!LoadRegistryFile(path, keys, err)) return false;
  }
  scenario.registry = Flatten(keys);
  return true;
}

}  // namespace

bool ReadInput(const std::string& path, std::string& text, std::string& why) {
  std::ostringstream buffer;
  if (path == kStandardInput) {
    buffer << std::cin.rdbuf();
    if (std::cin.bad()) {
      why = std::strerror(errno);
      return false;
    }
    text = buffer.str();
    return true;
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    why = "it is a directory";
    return false;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = errno ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  // An empty file gives no characters, which is no failure.
  if (file.peek() != std::ifstream::traits_type::eof() && !(buffer << file.rdbuf())) {
    why = errno ? std::strerror(errno) : "read failed";
    return false;
  }
  text = buffer.str();
  return true;
}

std::optional<Scenario> LoadScenarioText(std::string_view text, std::string_view file_name,
                                         std::ostream& err,
                                         const std::vector<std::string>& registry_files) {
  ScenarioResult read = ReadScenario(text, file_name);
  if (!read.scenario) {
    err << "qorsim: " << read.error << "\n";
    return std::nullopt;
  }
  if (!DeclareRegistry(*read.scenario, file_name, registry_files, err)) return std::nullopt;
  return read.scenario;
}

int RunScenarioText(std::string_view text, std::string_view file_name,
                    const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<Scenario> scenario = LoadScenarioText(text, file_name, err, options.registry_files);
  if (!scenario) return kExitUnreadable;
  return RunLoadedScenario(*scenario, file_name, options, out, err);
}

int RunLoadedScenario(const Scenario& scenario, std::string_view file_name,
                      const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  Machine machine(scenario, options.module);
  RunObservers observers;
  JsonTraceWriter json(out);
  HumanReport report(out, {.trace = options.trace, .colour = options.colour});
  RegisterDump dump(out, options.colour);
  if (options.json) {
    observers.Add(json);
  } else {
    report.Begin(std::string(file_name), scenario);
    observers.Add(report);
  }
  if (options.dump) {
    dump.Begin(scenario.controller);
    observers.Add(dump);
  }
  std::ofstream html_file;
  std::optional<HtmlPage> html;
  if (!options.html.empty()) {
    html_file.open(options.html, std::ios::binary | std::ios::trunc);
    if (!html_file) {
      err << "qorsim: " << options.html << ": cannot be written: " << std::strerror(errno) << "\n";
      return kExitFailed;
    }
    html.emplace(html_file);
    html->Begin(std::string(file_name), scenario);
    observers.Add(*html);
  }
  RunScenario(scenario, machine, observers);
  out.flush();
  if (html && !html_file.flush()) {
    err << "qorsim: " << options.html << ": write failed: " << std::strerror(errno) << "\n";
    return kExitFailed;
  }
  return kExitRan;
}

std::optional<Scenario> LoadScenario(const std::string& path, std::ostream& err,
                                     const std::vector<std::string>& registry_files) {
  std::string text, why;
  if (!ReadInput(path, text, why)) {
    err << "qorsim: " << path << ": cannot be read: " << why << "\n";
    return std::nullopt;
  }
  std::string name = path == kStandardInput ? "standard input" : path;
  return LoadScenarioText(text, name, err, registry_files);
}

int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  if (options.file.empty()) {
    return RunScenarioText(DefaultScenarioText(), "built-in scenario", options, out, err);
  }
  std::string text, why;
  if (!ReadInput(options.file, text, why)) {
    err << "qorsim: " << options.file << ": cannot be read: " << why << "\n";
    return kExitUnreadable;
  }
  std::string_view name = options.file;
  if (name == kStandardInput) name = "standard input";
  return RunScenarioText(text, name, options, out, err);
}

}  // namespace qormini::qorsim
