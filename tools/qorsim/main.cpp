// qorsim: loads the driver into the simulated host and controller, replays a scenario and shows
// what the driver did; `qorsim rates` and `qorsim advise` answer questions by asking the driver.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "sim/emulated_module.h"
#include "sim/le_module.h"
#include "sim/registry_file.h"
#include "tools/qorsim/asking/advise.h"
#include "tools/qorsim/asking/rates.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/showing/output.h"
#include "tools/qorsim/showing/text.h"

namespace {

using namespace qormini::qorsim;
namespace sim = qormini::sim;

// Shown under the help of the program and of both subcommands; advise puts its two further
// statuses in front of it.
constexpr const char* kFooter =
    "Exit status: 0 the scenario ran (a refused load is an outcome, not an error); 1 the output\n"
    "could not be written, or an internal fault; 2 an input could not be read, or the command\n"
    "line is wrong. An output file is replaced only when it is whole, and one that is also an\n"
    "input is refused.\n"
    "\n"
    "Documentation: docs/qorsim.md (options and examples), docs/scenario-format.md,\n"
    "docs/trace-format.md.";

// --color=auto follows the destination and NO_COLOR; always and never are what they say.
bool ColourWanted(const std::string& when, bool to_terminal) {
  // The option check admits three words, so anything here that is neither auto nor always is
  // never.
  if (when != "auto") return when == "always";
  const char* term = std::getenv("TERM");
  const char* no_colour = std::getenv("NO_COLOR");
  // NO_COLOR counts only when it is not empty, and a dumb terminal gets no colour even though it
  // is a terminal.
  return to_terminal && !(no_colour && *no_colour) && !(term && std::string_view(term) == "dumb");
}

// One object serves the program and both subcommands: each binds its own -o and --cpu options to
// these same fields. LoadModule has to succeed before Module is called, because the i386 factory
// is given the pointer that LoadModule fills.
struct CommonOptions {
  std::string output;  // -o FILE; empty: standard output
  std::string colour = "auto";
  std::string cpu = "native";
  std::string module_file;                      // --module; empty: the built-in qor.vxd
  std::vector<uint32_t> place;                  // --place; empty: the default placement
  std::shared_ptr<const sim::LeModule> module;  // loaded before any output is opened

  // Loads the module that --module and --place name; one line to `err` when it cannot be.
  bool LoadModule(std::ostream& err) {
    // With the native driver these two options would have no effect, so they are refused with a
    // message instead of being ignored.
    if ((!module_file.empty() || !place.empty()) && cpu != "i386") {
      err << "qorsim: --module and --place load the i386 module: add --cpu i386\n";
      return false;
    }
    // A native run leaves the pointer null; Module does not use it in that case.
    if (cpu != "i386") return true;
    const sim::ObjectBases bases = place.empty() ? sim::kDefaultPlacement : place;
    try {
      module =
          module_file.empty()
              ? sim::EmulatedModule::EmbeddedModule(bases)
              : std::make_shared<const sim::LeModule>(sim::LoadLeModuleFile(module_file, bases));
      // Checked here so that a module that cannot run ends as an unreadable input with status 2,
      // before any output is opened.
      sim::EmulatedModule::CheckRunnable(*module);
    } catch (const std::runtime_error& e) {  // LeModuleError, EmulationFault
      err << "qorsim: " << e.what() << "\n";
      return false;
    }
    return true;
  }
  ModuleFactory Module() const {
    return cpu == "i386" ? CountingI386ModuleFactory(module) : NativeModuleFactory();
  }
};

void AddOutputOption(CLI::App& app, CommonOptions& common) {
  app.add_option("-o,--output", common.output,
                 "write the output to FILE instead of standard output")
      ->type_name("FILE");
}

// Declared ahead of its definition because AddCpuOption needs it first.
CLI::Validator NumberFrom(long long low, long long high);

void AddCpuOption(CLI::App& app, CommonOptions& common) {
  app.add_option("--cpu", common.cpu,
                 "run the driver compiled for this machine (native) or its i386 image on an "
                 "emulated processor (i386)")
      ->check(CLI::IsMember({"native", "i386"}))
      ->type_name("CPU");
  app.add_option("--module", common.module_file,
                 "with --cpu i386, load this module file (LE) instead of the built-in qor.vxd")
      ->type_name("FILE");
  // The addresses come as one comma-separated argument, and the check holds each to what fits in
  // 32 bits. Their alignment is not tested at this point.
  app.add_option("--place", common.place,
                 "with --cpu i386, place the module's objects at these page-aligned addresses, "
                 "in the order of its object table (default: 0xA00000,0x830000)")
      ->delimiter(',')
      ->check(NumberFrom(0, 0xFFFFFFFF))
      ->type_name("ADDR,ADDR");
}

// Help and version text go through the same checked output as everything else.
int PrintHelp(const CLI::App& app, const CLI::Error& e) {
  std::ostringstream text;
  // The library writes into a string first, so that the text can then go out through Output, where
  // a failed write is noticed and turned into status 1.
  int status = app.exit(e, text, std::cerr);
  Output output;
  std::string why;
  output.Open("", why);
  output.stream() << text.str();
  if (!output.Close(why)) {
    std::cerr << "qorsim: standard output: write failed: " << why << "\n";
    return kExitFailed;
  }
  return status;
}

// The option of `command` or the subcommand of the program one edit away from `typed`.
std::string NearName(const CLI::App& command, std::string_view typed) {
  // Drops a value joined with '=', so --rat=60 is looked up as --rat. Without a '=' the whole word
  // is kept.
  typed = typed.substr(0, typed.find('='));
  for (const CLI::Option* option : command.get_options()) {
    // The library keeps long names without their dashes, so they are added back for the
    // comparison. Short names such as -o are not suggested.
    for (const std::string& name : option->get_lnames()) {
      if (OneEditApart(typed, "--" + name)) return "--" + name;
    }
  }
  // The filter that accepts everything is needed: without a filter the library returns the
  // subcommands found on the command line, not all that are defined.
  for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    if (OneEditApart(typed, sub->get_name())) return sub->get_name();
  }
  return "";
}

// The arguments that CLI11 did not expect, from its message ("...: --a --b").
std::vector<std::string> Unexpected(const CLI::ParseError& e) {
  // Takes what follows the first colon. If there is none, find gives npos and adding 1 wraps to 0,
  // so the whole message is split into words.
  std::istringstream words(std::string(e.what()).substr(std::string(e.what()).find(':') + 1));
  std::vector<std::string> found;
  for (std::string word; words >> word;) found.push_back(word);
  return found;
}

// A usage error, named by the program as file errors are; it points at the help of the
// subcommand that failed and at a name one edit away from a mistyped one.
int UsageError(const CLI::App& app, const CLI::ParseError& e) {
  // Holds the subcommands that were on the command line. With none, the program itself supplies
  // the names to compare and the help to point at.
  std::vector<CLI::App*> parsed = app.get_subcommands();
  const CLI::App& command = parsed.empty() ? app : *parsed.back();
  std::cerr << "qorsim: " << e.what() << "\n";
  // Suggestions make sense for unexpected arguments alone; other usage errors, such as a value out
  // of range, already say what is wrong.
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    for (const std::string& typed : Unexpected(e)) {
      std::string near = NearName(command, typed);
      if (!near.empty()) std::cerr << "qorsim: " << typed << ": did you mean " << near << "?\n";
    }
  }
  std::string name = parsed.empty() ? "qorsim" : "qorsim " + command.get_name();
  std::cerr << "Run '" << name << " --help' for the options.\n";
  // The same status as an unreadable input: the help text promises 2 for both.
  return kExitUnreadable;
}

// A scenario file that does not exist but is one edit away from a subcommand's name.
bool MistypedSubcommand(const CLI::App& app, const std::string& file) {
  std::error_code error;
  // An empty name means the built-in scenario and the standard input name is no path, so neither
  // can be a typing mistake. A file that exists wins over a similar subcommand name. The
  // error_code form keeps exists from throwing.
  if (file.empty() || file == kStandardInput || std::filesystem::exists(file, error)) return false;
  std::string near = NearName(app, file);
  // NearName also offers options, which begin with a dash; here a subcommand is wanted. With
  // `qorsim rate` the word arrives as FILE and the answer is rates.
  if (near.empty() || near.front() == '-') return false;
  std::cerr << "qorsim: " << file << ": no such file; did you mean 'qorsim " << near << "'?\n"
            << "Run 'qorsim --help' for the options.\n";
  return true;
}

// Runs `body` with the output open; a failed write ends with a message and status 1, and a
// run that failed (status 1) leaves the output file as it was.
int Run(const CommonOptions& common, const std::function<int(std::ostream&, bool)>& body) {
  Output output;
  std::string why;
  if (!output.Open(common.output, why)) {
    std::cerr << "qorsim: " << common.output << ": cannot be written: " << why << "\n";
    return kExitFailed;
  }
  // Colour is settled after Open, because only then is it known whether the destination is a
  // terminal.
  int status = body(output.stream(), ColourWanted(common.colour, output.IsTerminal()));
  // Returns before Close, the step that completes the output. Any other status goes on to Close,
  // whose failure replaces it with 1.
  if (status == kExitFailed) return status;
  if (!output.Close(why)) {
    std::cerr << "qorsim: " << output.name() << ": write failed: " << why << "\n";
    return kExitFailed;
  }
  return status;
}

std::string ChipList(const std::vector<uint8_t>& chips) {
  std::string list;
  for (uint8_t chip : chips) list += (list.empty() ? "" : ", ") + Format("%02X", chip);
  return list;
}

// A chip identification in hexadecimal (A8 or 0xA8), or "all".
std::vector<uint8_t> ChipsNamed(const std::string& text) {
  // Asking for the known chips runs the driver's initialisation for all 256 identifications, so
  // the list in the message is what the driver really accepts. The exception is a usage error, so
  // callers must be inside the first try block of main.
  std::vector<uint8_t> known = KnownChips();
  if (text == "all") return known;
  char* end = nullptr;
  unsigned long id = std::strtoul(text.c_str(), &end, 16);
  // strtoul leaves `end` at the terminator for empty text too, hence the separate test. The value
  // is compared before it is narrowed, so a number above FF is refused and not cut down to a chip
  // that happens to share its low byte.
  if (text.empty() || *end || std::find(known.begin(), known.end(), id) == known.end()) {
    throw CLI::ValidationError("--chip",
                               "the driver loads on chips " + ChipList(known) + ", not " + text);
  }
  return {static_cast<uint8_t>(id)};
}

// WIDTHxHEIGHTxBPP, as 1024x768x16.
DesktopMode ModeNamed(const std::string& text) {
  unsigned width = 0, height = 0, bpp = 0;
  char end = 0;
  // The %c is there to catch trailing text: 1024x768x16 converts three items, 1024x768x16b
  // converts four and is refused. The limits keep the casts below from cutting a value short.
  if (std::sscanf(text.c_str(), "%ux%ux%u%c", &width, &height, &bpp, &end) != 3 || width > 65535 ||
      height > 65535 || bpp > 255) {
    throw CLI::ValidationError("--mode", "a mode is WIDTHxHEIGHTxBPP, as 1024x768x16, not " + text);
  }
  // The ceiling starts at 0; the caller sets it from --ceiling when that is given.
  return {static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint8_t>(bpp),
          0};
}

// A number from `low` to `high`, decimal or 0x-hexadecimal; the message names the range.
CLI::Validator NumberFrom(long long low, long long high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not reset it on success, so an old error would
        // otherwise reject a good number.
        errno = 0;
        long long value = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end || errno || value < low || value > high) {
          return "must be " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text;
        }
        return "";
      },
      "", "NumberFrom");
}

// Video memory as the controller can have it.
CLI::Validator MemorySize() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Compares the text and not a number, so other spellings such as 02 or 0x2 are refused.
        if (text == "1" || text == "2" || text == "4") return "";
        return "video memory is 1, 2 or 4 MB, not " + text;
      },
      "", "MemorySize");
}

struct RatesOptions {
  std::string chip = "all";
  unsigned memory_mb = 2;
  bool json = false;
  bool csv = false;
  std::string registry;  // a registry file whose effect on every mode is shown
};

// The library keeps references to these option fields and fills them while parsing, so both
// structs must outlive the parse; main owns them. The returned pointer belongs to `app` and later
// tells whether the subcommand was used.
CLI::App* AddRates(CLI::App& app, RatesOptions& rates, CommonOptions& common) {
  CLI::App* command = app.add_subcommand(
      "rates",
      "For every mode that the refresh tables know, the rate the driver programs for each range "
      "of monitor ceilings and the bits it writes.");
  command->add_option("--chip", rates.chip, "chip identification in hexadecimal, or all")
      ->type_name("ID");
  command->add_option("--memory", rates.memory_mb, "video memory in MB")
      ->check(MemorySize())
      ->type_name("MB");
  command->add_flag("--json", rates.json, "one JSON array of ranges, for tools");
  command->add_flag("--csv", rates.csv, "comma-separated values, for tools");
  command
      ->add_option("--registry", rates.registry,
                   "also show what the driver does with this registry file (REGEDIT4)")
      ->type_name("FILE");
  AddOutputOption(*command, common);
  AddCpuOption(*command, common);
  command->footer(kFooter);
  return command;
}

int RunRates(const RatesOptions& rates, const CommonOptions& common) {
  // An unknown chip throws here, before any file is read or opened.
  RatesRequest request{ChipsNamed(rates.chip), rates.memory_mb, common.Module()};
  if (!rates.registry.empty()) {
    std::string text, why;
    if (!ReadInput(rates.registry, text, why)) {
      std::cerr << "qorsim: " << rates.registry << ": cannot be read: " << why << "\n";
      return kExitUnreadable;
    }
    sim::RegistryFileResult read = sim::ReadRegistryFile(text, rates.registry);
    if (!read.file) {
      std::cerr << "qorsim: " << read.error << "\n";
      return kExitUnreadable;
    }
    // The file is applied to an empty list, so the request holds this file's keys and nothing
    // else. An engaged optional, even an empty one, is what makes FindRates run the second pair of
    // probes.
    request.registry.emplace();
    sim::ApplyRegistryFile(*read.file, *request.registry);
    request.registry_name = rates.registry;
    // Checked before Run opens the output, so that -o cannot replace the registry file that was
    // just read.
    if (!OutputIsNoInput("-o", common.output, {rates.registry}, std::cerr)) {
      return kExitUnreadable;
    }
  }
  // If both flags are given, JSON wins over CSV.
  RatesFormat format = rates.json  ? RatesFormat::kJson
                       : rates.csv ? RatesFormat::kCsv
                                   : RatesFormat::kText;
  // The driver runs inside the body, after the output has opened, so a destination that cannot be
  // written is reported before the long search starts.
  return Run(common, [&](std::ostream& out, bool) {
    WriteRates(FindRates(request), format, out, request.registry_name);
    return kExitRan;
  });
}

// The optional fields tell "not given" from a real 0. Moves to the side stay text because they may
// end in px, which ClocksNamed interprets.
struct AdviseOptions {
  std::string chip;
  unsigned memory_mb = 2;
  std::string mode;
  std::optional<uint16_t> ceiling;
  std::string scenario;
  std::string right = "0", left = "0";  // character clocks, or pixels as 8px
  int down = 0, up = 0;
  std::optional<uint16_t> hsync, vsync;
  std::optional<uint32_t> rate;
  bool allow_other_modes = false;
};

// Character clocks (4) or pixels (32px), in whole character clocks.
int ClocksNamed(const std::string& option, const std::string& text) {
  // A bare "px" is too short to count as pixels and then fails as a number.
  bool pixels = text.size() > 2 && text.compare(text.size() - 2, 2, "px") == 0;
  std::string number = pixels ? text.substr(0, text.size() - 2) : text;
  char* end = nullptr;
  long value = std::strtol(number.c_str(), &end, 10);
  // The limit applies to the number as typed, before pixels are divided. 32px gives 4 clocks,
  // while 12px is refused because 12 % 8 leaves 4. A negative number is refused since the option
  // itself gives the direction. An overflow needs no errno test: strtol returns its largest value,
  // which is above 4096.
  if (number.empty() || *end || value < 0 || value > 4096 ||
      (pixels && value % kPixelsPerClock != 0)) {
    throw CLI::ValidationError(
        option, Format("a move is N character clocks or N pixels in steps of %d (as 4 or %dpx), "
                       "not %s",
                       kPixelsPerClock, 4 * kPixelsPerClock, text.c_str()));
  }
  return static_cast<int>(pixels ? value / kPixelsPerClock : value);
}

CLI::App* AddAdvise(CLI::App& app, AdviseOptions& advise, CommonOptions& common) {
  CLI::App* command = app.add_subcommand(
      "advise",
      "Writes the registry file (REGEDIT4) that moves the picture of a desktop mode or forces its "
      "refresh rate, and says in words what the driver will do with it.");
  command
      ->add_option("--scenario", advise.scenario,
                   "take the controller, the registry and the mode from this scenario")
      ->type_name("FILE");
  // Unlike in rates there is no default chip: an empty value lets AdviseRequestFrom see that
  // neither a chip nor a scenario was named.
  command->add_option("--chip", advise.chip, "chip identification in hexadecimal")->type_name("ID");
  command->add_option("--memory", advise.memory_mb, "video memory in MB")
      ->check(MemorySize())
      ->type_name("MB");
  command->add_option("--mode", advise.mode, "the desktop mode, as 1024x768x16")
      ->type_name("WxHxBPP");
  command->add_option("--ceiling", advise.ceiling, "the monitor's refresh ceiling in Hz")
      ->check(NumberFrom(0, 65535))
      ->type_name("HZ");
  command
      ->add_option("--right", advise.right,
                   "move the picture right by N character clocks, or by N pixels as 8px")
      ->type_name("N");
  command
      ->add_option("--left", advise.left,
                   "move the picture left by N character clocks, or by N pixels as 8px")
      ->type_name("N");
  command->add_option("--down", advise.down, "move the picture down by N lines")->type_name("N");
  command->add_option("--up", advise.up, "move the picture up by N lines")->type_name("N");
  command
      ->add_option("--hsync", advise.hsync,
                   "the horizontal sync start the mode has, in character clocks")
      ->check(NumberFrom(0, 65535))
      ->type_name("N");
  command->add_option("--vsync", advise.vsync, "the vertical sync start the mode has, in lines")
      ->check(NumberFrom(0, 65535))
      ->type_name("N");
  command->add_option("--rate", advise.rate, "force this refresh rate")
      ->check(NumberFrom(0, 0xFFFFFFFF))
      ->type_name("HZ");
  command->add_flag("--allow-other-modes", advise.allow_other_modes,
                    "give the file even when it changes other modes too (each is listed)");
  AddOutputOption(*command, common);
  AddCpuOption(*command, common);
  command->footer(
      "The registry file goes to standard output (or -o FILE), the words to standard error.\n"
      "Before a file is given the driver runs with it on every mode of its refresh tables at the\n"
      "ceiling. Exit status 3: no file, the wish cannot be met, is met already, or changes\n"
      "nothing; 4: no file, it would change other modes (--allow-other-modes gives it).\n\n" +
      std::string(kFooter));
  return command;
}

// The request as the command line gives it; a usage error when it is incomplete.
AdviseRequest AdviseRequestFrom(const AdviseOptions& a, bool memory_given,
                                const CommonOptions& common, std::ostream& err, bool& unreadable,
                                std::vector<std::string>& inputs) {
  AdviseRequest request;
  request.module = common.Module();
  // Opposite options are netted: --right 4 with --left 1 moves 3 to the right. Equal amounts
  // cancel to 0 and count as no move in the test further down.
  request.right = ClocksNamed("--right", a.right) - ClocksNamed("--left", a.left);
  request.down = a.down - a.up;
  request.hsync = a.hsync;
  request.vsync = a.vsync;
  request.rate = a.rate;
  request.allow_other_modes = a.allow_other_modes;
  // memory_given is passed in because memory_mb has a default of 2, so its value cannot show
  // whether the user typed it.
  if (!a.scenario.empty() && (!a.chip.empty() || memory_given)) {
    throw CLI::ValidationError("--scenario",
                               "the scenario's [controller] names the chip and the "
                               "memory; --chip and --memory cannot go with it");
  }
  if (!a.scenario.empty()) {
    std::optional<Scenario> scenario = LoadScenario(a.scenario, err, {}, &inputs);
    if (!scenario) {
      unreadable = true;
      return request;
    }
    request.setup = {scenario->controller, std::move(scenario->registry)};
    request.mode = scenario->host.display;
    // The scenario's controller can supply the sync starts, which is why a move does not require
    // --hsync and --vsync in this case.
    request.sync_from_controller = true;
  } else if (a.chip.empty()) {
    throw CLI::ValidationError("--chip", "advise needs --chip or --scenario");
  } else {
    request.setup = MachineFor(ChipsNamed(a.chip).front(), a.memory_mb);
  }
  // --mode replaces the whole mode and sets its ceiling to 0, so --ceiling has to be applied after
  // it.
  if (!a.mode.empty()) request.mode = ModeNamed(a.mode);
  if (a.ceiling) request.mode.ceiling = *a.ceiling;
  if (a.scenario.empty() && (a.mode.empty() || !a.ceiling)) {
    throw CLI::ValidationError("--mode", "advise needs --mode and --ceiling (or --scenario)");
  }
  if (!request.right && !request.down && !request.rate) {
    throw CLI::ValidationError("advise",
                               "say what you want: --right/--left, --down/--up or --rate");
  }
  // Without a scenario there is no timing to measure, and a move is relative to the sync starts
  // the mode has now. Both are required even when the move is in one direction.
  if ((request.right || request.down) && a.scenario.empty() && (!a.hsync || !a.vsync)) {
    throw CLI::ValidationError("--hsync",
                               "a move needs the mode's sync positions: --hsync and --vsync, or "
                               "--scenario with the mode's timing registers");
  }
  return request;
}

int RunAdvise(const AdviseRequest& request, const CommonOptions& common,
              const std::vector<std::string>& inputs) {
  if (!OutputIsNoInput("-o", common.output, inputs, std::cerr)) return kExitUnreadable;
  Advice advice = Advise(request);
  // The words go to standard error for every status, so standard output carries the registry file
  // alone and can be redirected.
  for (const std::string& sentence : advice.words) std::cerr << sentence << "\n";
  // Both returns without a file come before Run, so the output is not opened and a file already at
  // that path stays as it was.
  if (advice.status == AdviceStatus::kRefused) return kExitAdviceRefused;
  if (advice.status == AdviceStatus::kOtherModesChange) return kExitAdviceChangesOtherModes;
  return Run(common, [&](std::ostream& out, bool) {
    out << sim::WriteRegistryFile(advice.registry);
    return kExitRan;
  });
}

// Two outputs that are one file: the second would replace the first.
bool SameOutput(const std::string& a, const std::string& b) {
  // An empty name means standard output for -o and no page for --html, so there is nothing to
  // collide.
  if (a.empty() || b.empty()) return false;
  std::error_code error;
  return IsOneOf(a, {b}) ||
         std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// Reads every input, checks the outputs against them, then runs and writes.
int RunScenarioCommand(const CLI::App& app, ProgramOptions& options, const CommonOptions& common) {
  // Comes before the scenario is read, so that a mistyped subcommand gets its hint and not an
  // ordinary message about a file.
  if (MistypedSubcommand(app, options.file)) return kExitUnreadable;
  std::optional<ProgramInput> input = ReadProgramInput(options, std::cerr);
  if (!input) return kExitUnreadable;
  // The module file counts as an input as well, so neither output can be written over it.
  if (!common.module_file.empty()) input->files.push_back(common.module_file);
  if (!OutputIsNoInput("-o", common.output, input->files, std::cerr) ||
      !OutputIsNoInput("--html", options.html, input->files, std::cerr)) {
    return kExitUnreadable;
  }
  if (SameOutput(common.output, options.html)) {
    std::cerr << "qorsim: -o and --html name the same file; each output needs a file of its own\n";
    return kExitUnreadable;
  }
  return Run(common, [&](std::ostream& out, bool colour) {
    // JSON is for tools and is not coloured, even with --color=always.
    options.colour = !options.json && colour;
    return RunLoadedScenario(input->scenario, input->name, options, out, std::cerr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  ReportFatalSignals();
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
  app.add_option("--html", options.html,
                 "also write a page (events, register grids, display timing) to FILE")
      ->type_name("FILE");
  app.add_option("--registry", options.registry_files,
                 "read this registry file (REGEDIT4) after the scenario's registry; repeatable")
      ->type_name("FILE")
      ->allow_extra_args(false);  // one file each time: a scenario file may follow
  AddOutputOption(app, common);
  app.add_option("--color", common.colour,
                 "colour the report: auto (on a terminal, unless NO_COLOR is set), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  AddCpuOption(app, common);
  app.set_version_flag("--version", "qorsim " QORMINI_VERSION);
  RatesOptions rates;
  CLI::App* rates_command = AddRates(app, rates, common);
  AdviseOptions advise;
  CLI::App* advise_command = AddAdvise(app, advise, common);

  // The exceptions for usage errors come not just from parsing but also from checks made later in
  // RunRates and AdviseRequestFrom, so those calls belong inside this block.
  try {
    app.parse(argc, argv);
    if (options.json && options.dump) {
      throw CLI::ValidationError("--dump", "prints text grids; it cannot go with --json");
    }
    // Must follow the parse, which fills the options, and precede each use of common.Module().
    if (!common.LoadModule(std::cerr)) return kExitUnreadable;
    // A subcommand converts to true when it was on the command line. Either one returns here, so
    // what follows the block serves the plain scenario run.
    if (*rates_command) return RunRates(rates, common);
    if (*advise_command) {
      bool unreadable = false;
      std::vector<std::string> inputs;
      AdviseRequest request = AdviseRequestFrom(advise, advise_command->count("--memory") > 0,
                                                common, std::cerr, unreadable, inputs);
      return unreadable ? kExitUnreadable : RunAdvise(request, common, inputs);
    }
  } catch (const CLI::CallForHelp& e) {
    return PrintHelp(app, e);
  } catch (const CLI::CallForVersion& e) {
    return PrintHelp(app, e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app, e);
  }
  // Set for the scenario run alone; rates and advise put the factory into their own requests.
  options.module = common.Module();
  try {
    return RunScenarioCommand(app, options, common);
  } catch (const std::exception& e) {
    // Whatever still escapes ends as a message and status 1 instead of terminating the program.
    std::cerr << "qorsim: internal fault: " << e.what() << "\n";
    return kExitFailed;
  }
}
