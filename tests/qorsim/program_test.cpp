// The program as a user runs it: the built-in scenario, the command line, exit statuses and
// the human report.
#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Result {
  int status;
  std::string out;
};

// Runs the built program through the shell; standard error joins standard output.
Result RunQorsim(const std::string& arguments) {
  std::string command = std::string(QORSIM_BINARY) + " " + arguments + " 2>&1";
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
  EXPECT_EQ(DefaultScenarioText(),
            ReadFile(std::string(QORSIM_SOURCE_DIR) + "/examples/default.toml"));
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
  EXPECT_EQ(lines, ReadScenario(DefaultScenarioText(), "").scenario->events.size() + 1);
}

TEST(Program, AnUnreadableScenarioExitsWithStatus2AndOneMessage) {
  std::string path = ::testing::TempDir() + "qorsim_bad.toml";
  std::ofstream(path) << "[controller]\nchip = 0x1A8\n";
  Result bad = RunQorsim(path);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "qorsim: " + path + ":2: key 'controller.chip': a byte must be 0 to 0xFF, not 0x1A8\n");

  Result missing = RunQorsim(path + ".missing");
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.out, HasSubstr("cannot be read"));

  EXPECT_EQ(RunQorsim("--no-such-option").status, 2);
}

TEST(Program, HelpAndVersion) {
  Result help = RunQorsim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--json"));
  EXPECT_THAT(help.out, HasSubstr("--trace"));
  Result version = RunQorsim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("qorsim "));
}

std::string Report(const std::string& example, bool trace, bool colour = false) {
  ProgramOptions options;
  options.file = std::string(QORSIM_SOURCE_DIR) + "/examples/" + example;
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
  EXPECT_THAT(modes, HasSubstr("90 Hz, the fastest rate of the refresh table within the ceiling"));
  EXPECT_THAT(modes, HasSubstr("86 Hz, the slowest rate the refresh table has for this mode"));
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
