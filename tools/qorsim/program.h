// The whole program behind the command line: read a scenario, run it, write the report or the
// JSON trace. main() only parses the command line; tools and tests can call RunProgram.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "tools/qorsim/runner.h"

namespace qormini::qorsim {

inline constexpr int kExitRan = 0;
inline constexpr int kExitUnreadable = 2;

struct ProgramOptions {
  std::string file;     // empty: the built-in scenario
  bool json = false;    // the JSON trace instead of the report
  bool trace = false;   // every port access and host call in the report
  bool colour = false;  // ANSI colours in the report
  ModuleFactory module = NativeModuleFactory();
};

// The built-in scenario (the text of examples/default.toml, built into the program).
std::string_view DefaultScenarioText();

// Runs a scenario given as text. Returns kExitRan, or kExitUnreadable after writing one line
// to `err`.
int RunScenarioText(std::string_view text, std::string_view file_name,
                    const ProgramOptions& options, std::ostream& out, std::ostream& err);

// Reads options.file (or takes the built-in scenario) and runs it.
int RunProgram(const ProgramOptions& options, std::ostream& out, std::ostream& err);

}  // namespace qormini::qorsim
