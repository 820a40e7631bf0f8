// qorsim: loads the driver into the simulated host and controller, replays a scenario and shows
// what the driver did.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "tools/qorsim/output.h"
#include "tools/qorsim/program.h"

namespace {

using namespace qormini::qorsim;

constexpr const char* kFooter =
    "Exit status: 0 the scenario ran (a refused load is an outcome, not an error); 1 the output\n"
    "could not be written, or an internal fault; 2 an input could not be read, or the command\n"
    "line is wrong.\n"
    "\n"
    "Documentation: docs/qorsim.md (options and examples), docs/scenario-format.md,\n"
    "docs/trace-format.md.";

// --color=auto follows the destination and NO_COLOR; always and never are what they say.
bool ColourWanted(const std::string& when, bool to_terminal) {
  if (when != "auto") return when == "always";
  const char* term = std::getenv("TERM");
  const char* no_colour = std::getenv("NO_COLOR");
  return to_terminal && !(no_colour && *no_colour) && !(term && std::string_view(term) == "dumb");
}

struct CommonOptions {
  std::string output;  // -o FILE; empty: standard output
  std::string colour = "auto";
  std::string cpu = "native";
};

void AddCommonOptions(CLI::App& app, CommonOptions& common) {
  app.add_option("-o,--output", common.output,
                 "write the output to FILE instead of standard output")
      ->type_name("FILE");
  app.add_option("--color", common.colour,
                 "colour the report: auto (on a terminal, unless NO_COLOR is set), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_option("--cpu", common.cpu,
                 "run the driver compiled for this machine (native) or its i386 image on an "
                 "emulated processor (i386)")
      ->check(CLI::IsMember({"native", "i386"}))
      ->type_name("CPU");
}

// A usage error, named by the program as file errors are.
int UsageError(const CLI::App& app, const CLI::ParseError& e) {
  std::cerr << app.get_name() << ": " << e.what() << "\n"
            << "Run '" << app.get_name() << " --help' for the options.\n";
  return kExitUnreadable;
}

int Run(const CommonOptions& common, const std::function<int(std::ostream&, bool)>& body) {
  Output output;
  std::string why;
  if (!output.Open(common.output, why)) {
    std::cerr << "qorsim: " << common.output << ": cannot be written: " << why << "\n";
    return kExitFailed;
  }
  int status = body(output.stream(), ColourWanted(common.colour, output.IsTerminal()));
  if (!output.Close(why)) {
    std::cerr << "qorsim: " << output.name() << ": write failed: " << why << "\n";
    return kExitFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a failed write, told and given status 1, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  CLI::App app{
      "Loads the display driver into a simulated host and controller, replays the events of a "
      "scenario and reports what the driver did. Without FILE it runs the built-in scenario.",
      "qorsim"};
  app.footer(kFooter);
  ProgramOptions options;
  CommonOptions common;
  app.add_option("FILE", options.file, "scenario file (TOML); - reads it from standard input");
  app.add_flag("--json", options.json, "write the JSON trace (one line per event) instead");
  app.add_flag("--trace", options.trace, "also list every port access and host call");
  app.add_flag("--dump", options.dump,
               "also print the sequencer and CRTC registers at the start and the end as grids");
  app.add_option("--registry", options.registry_files,
                 "read this registry file (REGEDIT4) after the scenario's registry; repeatable")
      ->type_name("FILE");
  AddCommonOptions(app, common);
  app.set_version_flag("--version", "qorsim " QORMINI_VERSION);
  try {
    app.parse(argc, argv);
    if (options.json && options.dump) {
      throw CLI::ValidationError("--dump", "prints text grids; it cannot go with --json");
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, e);
  }
  if (common.cpu == "i386") options.module = CountingI386ModuleFactory();
  try {
    return Run(common, [&](std::ostream& out, bool colour) {
      options.colour = !options.json && colour;
      return RunProgram(options, out, std::cerr);
    });
  } catch (const std::exception& e) {
    std::cerr << "qorsim: internal fault: " << e.what() << "\n";
    return kExitFailed;
  }
}
