/*
 * Turns program options into one simulated run and an exit status. Input comes first: the scenario
 * text is read and parsed, then registry files are merged into it, and each path read is noted in
 * a list that RunProgram compares with the page's path before the page is opened. The run itself
 * then feeds a set of observers, which write the report or JSON trace, the register dump and the
 * page. A failed load leaves one line on the error stream and returns no scenario, so nothing
 * runs.
 */
#include "tools/qorsim/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "sim/registry_file.h"
#include "tools/qorsim/showing/html_page.h"
#include "tools/qorsim/showing/output.h"
#include "tools/qorsim/showing/register_dump.h"
#include "tools/qorsim/showing/report.h"
#include "tools/qorsim/showing/trace_json.h"

namespace qormini::qorsim {
namespace {

std::string InputName(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

// Reads a registry file and applies it to `keys`; false after one line to `err`.
bool LoadRegistryFile(const std::string& path, std::vector<sim::RegistryKeyValues>& keys,
                      std::ostream& err, std::vector<std::string>* files_read) {
  std::string text, why;
  // Noted before the read, so a file that cannot be read is listed too. The raw path goes in: "-"
  // stays "-", while messages say "standard input".
  if (files_read) files_read->push_back(path);
  if (!ReadInput(path, text, why)) {
    err << "qorsim: " << InputName(path) << ": cannot be read: " << why << "\n";
    return false;
  }
  sim::RegistryFileResult read = sim::ReadRegistryFile(text, InputName(path));
  if (!read.file) {
    err << "qorsim: " << read.error << "\n";
    return false;
  }
  sim::ApplyRegistryFile(*read.file, keys);
  return true;
}

// A registry file named in a scenario lies beside the scenario file (in the working directory
// for standard input and the built-in scenario, which have no folder).
std::string BesideScenario(std::string_view scenario_file, const std::string& name) {
  // With scenario "runs/a.toml", the name "keys.reg" becomes "runs/keys.reg". "standard input" has
  // no parent path, so there the name stays "keys.reg" and is resolved from the working directory.
  std::filesystem::path path(name);
  if (path.is_absolute()) return name;
  return (std::filesystem::path(scenario_file).parent_path() / path).string();
}

// The scenario's registry files first, then its own registry, then the command line's files.
bool DeclareRegistry(Scenario& scenario, std::string_view file_name,
                     const std::vector<std::string>& registry_files, std::ostream& err,
                     std::vector<std::string>* files_read) {
  std::vector<sim::RegistryKeyValues> keys;
  for (const std::string& name : scenario.registry_files) {
    if (!LoadRegistryFile(BesideScenario(file_name, name), keys, err, files_read)) return false;
  }
  // The scenario's own keys are appended as they stand, whereas each file is applied to all that
  // was gathered before it. Moving the three steps would change what a later file is applied to.
  // The move empties the scenario's entries, so after a failure below the scenario is no longer
  // usable, and LoadScenarioText drops it.
  std::move(scenario.registry.begin(), scenario.registry.end(), std::back_inserter(keys));
  for (const std::string& path : registry_files) {
    if (!LoadRegistryFile(path, keys, err, files_read)) return false;
  }
  scenario.registry = std::move(keys);
  return true;
}

}  // namespace

bool ReadInput(const std::string& path, std::string& text, std::string& why) {
  std::ostringstream buffer;
  if (path == kStandardInput) {
    // A shell can redirect a directory to standard input, so the descriptor itself is checked,
    // there being no path to ask about.
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) == 0 && S_ISDIR(status.st_mode)) {
      why = "it is a directory";
      return false;
    }
    buffer << std::cin.rdbuf();
    if (std::cin.bad()) {
      why = std::strerror(errno);
      return false;
    }
    text = buffer.str();
    return true;
  }
  // The overload with an error code does not throw. For a path that does not exist it returns
  // false, and the open below then supplies the reason.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    why = "it is a directory";
    return false;
  }
  // Cleared so that a value left by an earlier call is not reported as the reason; if it is still
  // 0 after a failure, a fixed text is used.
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
                                         const std::vector<std::string>& registry_files,
                                         std::vector<std::string>* files_read) {
  sim::ScenarioResult read = sim::ReadScenario(text, file_name);
  if (!read.scenario) {
    err << "qorsim: " << read.error << "\n";
    return std::nullopt;
  }
  if (!DeclareRegistry(*read.scenario, file_name, registry_files, err, files_read)) {
    return std::nullopt;
  }
  return read.scenario;
}

int RunScenarioText(std::string_view text, std::string_view file_name,
                    const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  // No list of files is asked for here, so the paths read are not kept. ReadProgramInput is the
  // route that keeps them.
  std::optional<Scenario> scenario = LoadScenarioText(text, file_name, err, options.registry_files);
  if (!scenario) return kExitUnreadable;
  return RunLoadedScenario(*scenario, file_name, options, out, err);
}

int RunLoadedScenario(const Scenario& scenario, std::string_view file_name,
                      const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  // The page's path is tried before anything is written, so a bad one costs no output.
  std::optional<Output> html_file;
  // The file is declared before the page object that is given its stream, so on return the page
  // object is destroyed first and the stream outlives it.
  std::string why;
  if (!options.html.empty() && !html_file.emplace().Open(options.html, why)) {
    err << "qorsim: " << options.html << ": cannot be written: " << why << "\n";
    return kExitFailed;
  }
  Machine machine(scenario, options.module);
  RunObservers observers;
  JsonTraceWriter json(out);
  HumanReport report(out, {.trace = options.trace,
                           .colour = options.colour,
                           .module = DescribeModule(machine.module())});
  RegisterDump dump(out, options.colour);
  // JSON and report exclude each other, as both go to the same stream. The dump and the page are
  // chosen independently of that.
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
  // Stays empty without a page path, and so serves below as the sign that there is a file to
  // close.
  std::optional<HtmlPage> html;
  if (!options.html.empty()) {
    html.emplace(html_file->stream());
    html->Begin(std::string(file_name), scenario);
    observers.Add(*html);
  }
  // Each chosen observer has to be added, and its Begin called where it has one, before this line,
  // because the whole run happens inside the call.
  RunScenario(scenario, machine, observers);
  out.flush();
  // Buffered page text may reach the disk only at this point, so a full disk can show up after the
  // run has finished. The status is then kExitFailed although the report or trace was already sent
  // to its stream.
  if (html && !html_file->Close(why)) {
    err << "qorsim: " << options.html << ": write failed: " << why << "\n";
    return kExitFailed;
  }
  return kExitRan;
}

std::optional<Scenario> LoadScenario(const std::string& path, std::ostream& err,
                                     const std::vector<std::string>& registry_files,
                                     std::vector<std::string>* files_read) {
  std::string text, why;
  if (files_read) files_read->push_back(path);
  if (!ReadInput(path, text, why)) {
    err << "qorsim: " << InputName(path) << ": cannot be read: " << why << "\n";
    return std::nullopt;
  }
  // The display name is passed on, not the path, so "-" arrives as "standard input" and has no
  // folder for registry files to lie beside.
  return LoadScenarioText(text, InputName(path), err, registry_files, files_read);
}

std::optional<ProgramInput> ReadProgramInput(const ProgramOptions& options, std::ostream& err) {
  ProgramInput input;
  std::optional<Scenario> scenario;
  // The built-in text adds no path of its own to the list, only the registry files. A scenario
  // "a.toml" that names "k.reg", run with "x.reg" on the command line, gives "a.toml", "k.reg",
  // "x.reg".
  if (options.file.empty()) {
    input.name = "built-in scenario";
    scenario = LoadScenarioText(DefaultScenarioText(), input.name, err, options.registry_files,
                                &input.files);
  } else {
    input.name = InputName(options.file);
    scenario = LoadScenario(options.file, err, options.registry_files, &input.files);
  }
  if (!scenario) return std::nullopt;
  input.scenario = std::move(*scenario);
  return input;
}

bool OutputIsNoInput(const std::string& option, const std::string& path,
                     const std::vector<std::string>& inputs, std::ostream& err) {
  if (!IsOneOf(path, inputs)) return true;
  err << "qorsim: " << option << " " << path
      << ": this file is also an input; the output needs a file of its own\n";
  return false;
}

int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<ProgramInput> input = ReadProgramInput(options, err);
  if (!input) return kExitUnreadable;
  // This needs the complete list, so it follows the reading, and it comes before RunLoadedScenario
  // because that call opens the page's file.
  if (!OutputIsNoInput("--html", options.html, input->files, err)) return kExitUnreadable;
  return RunLoadedScenario(input->scenario, input->name, options, out, err);
}

}  // namespace qormini::qorsim
