// qorsim: loads the driver into the simulated host and controller, replays a scenario and shows
// what the driver did.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "tools/qorsim/program.h"

namespace {

bool ColourWanted() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR") &&
         !(term && std::string_view(term) == "dumb");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qormini::qorsim;
  CLI::App app{
      "Loads the display driver into a simulated host and controller, replays the events of a "
      "scenario and reports what the driver did. Without FILE it runs the built-in scenario.",
      "qorsim"};
  ProgramOptions options;
  app.add_option("FILE", options.file, "scenario file (TOML)");
  app.add_flag("--json", options.json, "write the JSON trace (one line per event) instead");
  app.add_flag("--trace", options.trace, "also list every port access and host call");
  std::string cpu = "native";
  app.add_option("--cpu", cpu, "run the driver compiled for this machine, or its i386 image")
      ->check(CLI::IsMember({"native", "i386"}));
  app.set_version_flag("--version", "qorsim " QORMINI_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : kExitUnreadable;
  }
  options.colour = !options.json && ColourWanted();
  if (cpu == "i386") options.module = CountingI386ModuleFactory();
  return RunProgram(options, std::cout, std::cerr);
}
