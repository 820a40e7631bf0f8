// The program as a user runs it: the built-in scenario, the command line, exit statuses and
// the human report.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Result {
  int status;
  std::string out;
};

// Runs the built program through the shell; standard error joins the pipe that standard output
// has before the arguments redirect it.
Result RunQorsim(const std::string& arguments) {
  std::string command = std::string(QORSIM_BINARY) + " 2>&1 " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Program, TheBuiltInScenarioIsExamplesDefaultToml) {
  EXPECT_EQ(DefaultScenarioText(), ReadFile(ExamplePath("default.toml")));
  EXPECT_TRUE(ReadScenario(DefaultScenarioText(), "built-in").scenario);
}

TEST(Program, RunsTheBuiltInScenarioWithoutAFile) {
  Result report = RunQorsim("");
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr("DeviceInit: loaded: chip 0xA8"));
  EXPECT_THAT(report.out, Not(HasSubstr("\033[")));  // not a terminal: no colour

  Result json = RunQorsim("--json");
  EXPECT_EQ(json.status, 0);
  size_t lines = std::count(json.out.begin(), json.out.end(), '\n');
  EXPECT_EQ(lines, ReadScenario(DefaultScenarioText(), "").scenario->events.size() + 2);
}

TEST(Program, AnUnreadableScenarioExitsWithStatus2AndOneMessage) {
  std::string path = ::testing::TempDir() + "qorsim_bad.toml";
  std::ofstream(path) << "[controller]\nchip = 0x1A8\n";
  Result bad = RunQorsim(path);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "qorsim: " + path + ":2: key 'controller.chip': a byte must be 0 to 0xFF, not 0x1A8\n");
}

// One run of the command line: the arguments (with any redirection, for the shell), the exit
// status and what standard output and standard error together must hold.
struct CommandCase {
  const char* name;
  std::string arguments;
  int status;
  std::vector<std::string> says;
  std::vector<std::string> never_says = {};
};

std::vector<CommandCase> CommandCases() {
  std::string temp = ::testing::TempDir();
  std::ofstream(temp + "qorsim_product.reg")
      << "REGEDIT4\n[HKEY_CURRENT_CONFIG\\Display\\Settings]\n\"svga_product\"=\"Other\"\n";
  return {
      {"help lists the exit statuses and the docs",
       "--help",
       0,
       {"Exit status: 0 the scenario ran", "1 the output", "2 an input could not be read",
        "docs/qorsim.md", "--cpu", "-o,--output", "--color", "--registry", "--dump"}},
      {"an unknown option is a usage error named by the program",
       "--no-such-option",
       2,
       {"qorsim: The following argument was not expected: --no-such-option",
        "Run 'qorsim --help'"}},
      {"a colour choice outside auto, always and never",
       "--color=sometimes",
       2,
       {"qorsim: --color"}},
      {"grids and the JSON trace cannot share the output", "--json --dump", 2, {"qorsim: --dump"}},
      {"a missing file says so",
       temp + "qorsim_missing.toml",
       2,
       {"qorsim: " + temp + "qorsim_missing.toml: cannot be read: No such file or directory"}},
      {"a directory is not a scenario", temp, 2, {"cannot be read: it is a directory"}},
      {"- reads the scenario from standard input",
       "- < " + ExamplePath("banking.toml"),
       0,
       {"qorsim: standard input (16 events)", "bank 3 -> bank 15"}},
      {"an empty scenario on standard input", "- < /dev/null", 0, {"standard input (0 events)"}},
      {"--registry takes one file each time: the scenario may follow it",
       "--registry " + temp + "qorsim_product.reg " + ExamplePath("banking.toml"),
       0,
       {"banking.toml (16 events)", "product key \"Config\\Other\\Graphics\""}},
      {"a full disk behind -o",
       "-o /dev/full",
       1,
       {"qorsim: /dev/full: write failed: No space left on device"}},
      {"a full disk behind standard output",
       "> /dev/full",
       1,
       {"qorsim: standard output: write failed: No space left on device"}},
      {"-o into a folder that does not exist",
       "-o " + temp + "no/such/folder/out.txt",
       1,
       {"out.txt: cannot be written: No such file or directory"}},
      {"-o leaves standard output empty", "-o " + temp + "qorsim_out.txt", 0, {}, {"qorsim"}},
      {"--color=always colours even a pipe", "--color=always", 0, {"\033["}},
      {"--color=auto on a pipe stays plain", "--color=auto", 0, {"DeviceInit"}, {"\033["}},
      {"--color=never", "--color=never", 0, {"DeviceInit"}, {"\033["}},
  };
}

TEST(Program, CommandLine) {
  for (const CommandCase& c : CommandCases()) {
    SCOPED_TRACE(c.name);
    Result result = RunQorsim(c.arguments);
    EXPECT_EQ(result.status, c.status);
    for (const std::string& text : c.says) EXPECT_THAT(result.out, HasSubstr(text));
    for (const std::string& text : c.never_says) EXPECT_THAT(result.out, Not(HasSubstr(text)));
  }
  EXPECT_THAT(ReadFile(::testing::TempDir() + "qorsim_out.txt"), HasSubstr("DeviceInit: loaded"));
}

// Root reads every file, so the refusal is shown as a user without that right meets it.
TEST(Program, AFileTheUserMayNotReadSaysSo) {
  std::string path = ::testing::TempDir() + "qorsim_private.toml";
  std::ofstream(path) << "";
  chmod(path.c_str(), 0);
  std::string as_nobody =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string command = as_nobody + QORSIM_BINARY + " " + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  int status = pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "qorsim: " + path + ": cannot be read: Permission denied\n");
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A terminal on standard output: colour unless NO_COLOR is set or the choice is never.
TEST(Program, ColourOnATerminalFollowsNoColor) {
  auto on_terminal = [](const std::string& environment, const std::string& arguments) {
    std::string command = "script -qec '" + environment + " TERM=xterm " + QORSIM_BINARY + " " +
                          arguments + "' /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pipe) pclose(pipe);
    return out;
  };
  EXPECT_THAT(on_terminal("", ""), HasSubstr("\033["));
  EXPECT_THAT(on_terminal("NO_COLOR=1", ""), Not(HasSubstr("\033[")));
  EXPECT_THAT(on_terminal("NO_COLOR=1", "--color=always"), HasSubstr("\033["));
  EXPECT_THAT(on_terminal("", "--color=never"), Not(HasSubstr("\033[")));
}

// A reader that went away: the write fails with a message and status 1, not a silent death.
TEST(Program, AClosedPipeIsAFailedWrite) {
  int to_qorsim[2];
  ASSERT_EQ(pipe(to_qorsim), 0);
  close(to_qorsim[0]);  // nobody reads
  std::string err_path = ::testing::TempDir() + "qorsim_pipe_err.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(to_qorsim[1], STDOUT_FILENO);
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(126);
    execl(QORSIM_BINARY, "qorsim", "--json", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_qorsim[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(err_path), "qorsim: standard output: write failed: Broken pipe\n");
}

TEST(Program, HelpAndVersion) {
  Result version = RunQorsim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("qorsim "));
}

std::string Report(const std::string& example, bool trace, bool colour = false) {
  ProgramOptions options;
  options.file = ExamplePath(example);
  options.trace = trace;
  options.colour = colour;
  std::ostringstream out, err;
  EXPECT_EQ(RunProgram(options, out, err), kExitRan);
  return out.str();
}

TEST(Report, DecodesRefusalsBanksRatesAndSyncPositions) {
  std::string refused = Report("refused_load.toml", false);
  EXPECT_THAT(refused, HasSubstr("DeviceInit: refused: chip 0x80 not supported"));
  EXPECT_THAT(refused, HasSubstr("ControlProcedure: already loaded"));

  std::string banking = Report("banking.toml", false);
  EXPECT_THAT(banking,
              HasSubstr("seq 0x15 (write bank)                0x03 -> 0x0F   (bank 3 -> bank 15)"));
  EXPECT_THAT(banking, HasSubstr("no whole bank left above offset 0xF0001"));

  std::string modes = Report("modes.toml", false);
  EXPECT_THAT(modes, HasSubstr("90 Hz, the first rate of the refresh table for this mode that the "
                               "ceiling plus one (90) reaches: 1 Hz above the ceiling"));
  EXPECT_THAT(
      modes,
      HasSubstr(
          "86 Hz, the rate the refresh table takes for this mode when the ceiling is below 59 Hz"));
  EXPECT_THAT(modes, HasSubstr("no rate in the refresh table for this mode at this ceiling"));

  std::string centering = Report("centering.toml", false);
  EXPECT_THAT(centering, HasSubstr("horizontal sync 0x064 -> 0x060, vertical sync 0x258 -> 0x25B"));
  EXPECT_THAT(centering, HasSubstr("Summary"));
}

TEST(Report, TraceListsEveryAccessAndHostCallAndColourIsOptional) {
  std::string plain = Report("default.toml", false);
  std::string traced = Report("default.toml", true);
  EXPECT_THAT(plain, Not(HasSubstr("io   ")));
  EXPECT_THAT(plain, HasSubstr("block of VM 0x2000: misc 0x00 -> 0x67"));  // the trap's byte
  EXPECT_THAT(
      traced,
      HasSubstr("io   outw 0x3C4 <- 0x1815   write seq 0x15 (write bank) = 0x18 in one output"));
  EXPECT_THAT(traced, HasSubstr("host _RegQueryValueEx(\"A8,16,1024,768,75\") -> found"));
  EXPECT_THAT(Report("default.toml", false, true), HasSubstr("\033["));
}

}  // namespace
}  // namespace qormini::qorsim
