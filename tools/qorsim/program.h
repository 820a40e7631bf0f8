// The whole program behind the command line: read a scenario, run it, write the report or the
// JSON trace. main() only parses the command line; tools and tests can call RunProgram.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario_file.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {

// Exit statuses, as `qorsim --help` lists them.
inline constexpr int kExitRan = 0;     // the scenario ran (a refused load is an outcome)
inline constexpr int kExitFailed = 1;  // the output could not be written, or an internal fault
inline constexpr int kExitUnreadable =
    2;  // an input could not be read, or the command line is wrong
// qorsim advise gives no file: the wish cannot be met, is met already, or changes nothing.
inline constexpr int kExitAdviceRefused = 3;
// qorsim advise gives no file: it would change other modes too (--allow-other-modes).
inline constexpr int kExitAdviceChangesOtherModes = 4;

// The name that stands for standard input on the command line.
inline constexpr std::string_view kStandardInput = "-";

struct ProgramOptions {
  std::string file;                         // empty: the built-in scenario; "-": standard input
  std::vector<std::string> registry_files;  // read after everything the scenario declares
  bool json = false;                        // the JSON trace instead of the report
  bool trace = false;                       // every port access and host call in the report
  bool dump = false;                        // register grids at the start and the end
  std::string html;                         // also write the page to this file
  bool colour = false;                      // ANSI colours in the report
  ModuleFactory module = NativeModuleFactory();
};

// The built-in scenario (the text of examples/default.toml, built into the program).
std::string_view DefaultScenarioText();

// Reads a whole file, or standard input for "-". On failure returns false and sets `why` to
// the reason in words ("No such file or directory", "is a directory", ...).
bool ReadInput(const std::string& path, std::string& text, std::string& why);

// Reads a scenario file ("-": standard input) and the registry files it names and that
// options.registry_files name, declared in that order. On failure writes one line to `err`.
// Every file read is added to `files_read` when it is given.
std::optional<Scenario> LoadScenario(const std::string& path, std::ostream& err,
                                     const std::vector<std::string>& registry_files = {},
                                     std::vector<std::string>* files_read = nullptr);

// Reads a scenario given as text, with the registry files it names and `registry_files`, as
// LoadScenario reads a file. `file_name` names it in messages; relative registry files named
// in it are found beside it. On failure writes one line to `err`.
std::optional<Scenario> LoadScenarioText(std::string_view text, std::string_view file_name,
                                         std::ostream& err,
                                         const std::vector<std::string>& registry_files = {},
                                         std::vector<std::string>* files_read = nullptr);

// Everything a run reads, read before any output is opened.
struct ProgramInput {
  Scenario scenario;
  std::string name;                // the scenario as messages and the report name it
  std::vector<std::string> files;  // every file read; "-" is standard input
};

// Reads options.file (or takes the built-in scenario) and every registry file. On failure
// writes one line to `err`.
std::optional<ProgramInput> ReadProgramInput(const ProgramOptions& options, std::ostream& err);

// One line to `err` and false when the output `path` (named by `option` in the message) is one
// of `inputs`: writing it would destroy what was read.
bool OutputIsNoInput(const std::string& option, const std::string& path,
                     const std::vector<std::string>& inputs, std::ostream& err);

// Runs a scenario that was read already and writes what `options` ask for. Returns kExitRan,
// or kExitFailed when the page cannot be written; a page path that cannot be written is found
// before anything is written to `out`, and the page replaces its file only when it is whole.
int RunLoadedScenario(const Scenario& scenario, std::string_view file_name,
                      const ProgramOptions& options, std::ostream& out, std::ostream& err);

// Runs a scenario given as text. Returns kExitRan, or kExitUnreadable after writing one line
// to `err`. `file_name` names the scenario in messages; relative registry files named in it
// are found beside it.
int RunScenarioText(std::string_view text, std::string_view file_name,
                    const ProgramOptions& options, std::ostream& out, std::ostream& err);

// Reads options.file (or takes the built-in scenario) and runs it; a page that would write over
// an input is refused (kExitUnreadable).
int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qormini::qorsim
