// The program as a user runs it: the built-in scenario, the command line, exit statuses and
// the human report.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/showing/output.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built program as a user would and checks its exit status, its text and the files it
// leaves behind. Most tests hand a command line to the shell through RunQorsim; the signal and
// closed-pipe tests fork and exec instead, because they must hold the pipe ends themselves. A few
// call the library in process, through DefaultScenarioText, Output or RunProgram. Statuses follow
// one scheme: 0 for a completed run, 1 for a failed output or an internal fault, 2 for unusable
// input or arguments. Scratch files share the test temporary folder, so their names must not clash
// between tests.
struct Result {
  // Exit code 0 to 255, or -1 when the shell could not be started or did not exit normally.
  int status;
  // Both streams in one string, so a message on standard error can be matched beside the report.
  std::string out;
};

// Runs the built program through the shell; standard error joins the pipe that standard output
// has before the arguments redirect it.
Result RunQorsim(const std::string& arguments) {
  // The shell applies redirections from left to right. With the arguments "> /dev/full" only
  // standard output moves to the device, and the write error on standard error still reaches the
  // pipe. The arguments are not quoted, so a path with a space in it would be split.
  std::string command = std::string(QORSIM_BINARY) + " 2>&1 " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  Result result{-1, ""};
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  // pclose waits for the shell to end, so it has to come after the loop has read to the end: a
  // child with more output than the pipe holds would otherwise never get to finish normally.
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(Program, TheBuiltInScenarioIsExamplesDefaultToml) {
  // The comparison is byte for byte: a change to the example file needs the same change in the
  // built-in text, comments and blank lines included.
  EXPECT_EQ(DefaultScenarioText(), ReadFile(ExamplePath("default.toml")));
  EXPECT_TRUE(sim::ReadScenario(DefaultScenarioText(), "built-in").scenario);
}

TEST(Program, RunsTheBuiltInScenarioWithoutAFile) {
  Result report = RunQorsim("");
  EXPECT_EQ(report.status, 0);
  EXPECT_THAT(report.out, HasSubstr("DeviceInit: loaded: chip 0xA8"));
  EXPECT_THAT(report.out, Not(HasSubstr("\033[")));  // not a terminal: no colour

  Result json = RunQorsim("--json");
  EXPECT_EQ(json.status, 0);
  // The JSON trace has one line for each event and two lines besides, so a scenario of 5 events
  // must give 7 newlines.
  size_t lines = std::count(json.out.begin(), json.out.end(), '\n');
  EXPECT_EQ(lines, sim::ReadScenario(DefaultScenarioText(), "").scenario->events.size() + 2);
}

TEST(Program, AnUnreadableScenarioExitsWithStatus2AndOneMessage) {
  std::string path = ::testing::TempDir() + "qorsim_bad.toml";
  // 0x1A8 is 424, more than a byte holds, and the key stands on the second line of the file, which
  // is the 2 in the expected message.
  std::ofstream(path) << "[controller]\nchip = 0x1A8\n";
  Result bad = RunQorsim(path);
  EXPECT_EQ(bad.status, 2);
  // Equality rather than a substring: any report text before the message, or a second message
  // after it, fails the test.
  EXPECT_EQ(bad.out,
            "qorsim: " + path + ":2: key 'controller.chip': a byte must be 0 to 0xFF, not 0x1A8\n");
}

// One run of the command line: the arguments (with any redirection, for the shell), the exit
// status and what standard output and standard error together must hold.
struct CommandCase {
  const char* name;
  // Pasted into the shell command as it stands, which is what lets a case use "< file" or ">
  // /dev/full".
  std::string arguments;
  int status;
  // Substrings that must all be present, in whatever order; an empty list checks the status alone.
  std::vector<std::string> says;
  // The default lets a case leave this list out.
  std::vector<std::string> never_says = {};
};

// A scenario of one event whose host has many VMs.
std::string OneEventManyVms() {
  std::string text = "[host]\nvms = [";
  // The numbers are written in decimal, so 0x1000 goes in as 4096, while the report prints them in
  // hexadecimal. The last one keeps its comma, which a TOML array allows.
  for (int vm = 0; vm < 100000; ++vm) text += std::to_string(0x1000 + vm) + ",";
  return text + "]\n[[event]]\ncontrol = 1\n";
}

// Calling this has side effects: it writes the input files that the cases name, so it must run
// before any of the commands. Each temporary stream closes at the end of its statement, which puts
// the contents on disk by the time the table is returned.
std::vector<CommandCase> CommandCases() {
  std::string temp = ::testing::TempDir();
  // Gives the product the name "Other", which the --registry case then looks for inside the
  // product key of the report.
  std::ofstream(temp + "qorsim_product.reg")
      << "REGEDIT4\n[HKEY_CURRENT_CONFIG\\Display\\Settings]\n\"svga_product\"=\"Other\"\n";
  std::ofstream(temp + "qorsim_one_event.toml") << OneEventManyVms();
  std::ofstream(temp + "qorsim_not_a_module.vxd") << "not a module\n";
  // The cases work on a copy because one of them names the module as its own output; a refusal
  // that failed would otherwise destroy the module from the build. Overwriting is allowed since a
  // copy from an earlier run may still be there, and copy_file would throw.
  std::filesystem::copy_file(QORSIM_I386_MODULE, temp + "qorsim_module.vxd",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string module = temp + "qorsim_module.vxd";
  // Several cases sit just past a limit. A ceiling of 70000 is above 65535, the address 0xA00010
  // lies 0x10 bytes into a 4 KB page, and 100000 VMs minus the 8 listed leaves the 99992 in the
  // text. The -o and --html pair spells one file in two ways, with and without "./", so comparing
  // the strings alone would not find the clash.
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
      {"a directory on standard input is refused",
       "- < " + temp,
       2,
       {"qorsim: standard input: cannot be read: it is a directory\n"},
       {"events"}},
      {"--help to a full disk fails", "--help > /dev/full", 1, {"write failed: No space left"}},
      {"--version to a full disk fails",
       "--version > /dev/full",
       1,
       {"standard output: write failed: No space left"}},
      {"rates --help to a full disk fails", "rates --help > /dev/full", 1, {"write failed"}},
      {"--html into a directory: refused before any output",
       "--html " + temp,
       1,
       {"qorsim: " + temp + ": cannot be written: it is a directory\n"},
       {"qorsim: built-in scenario"}},
      {"--html in a folder that does not exist: refused before any output",
       "--html " + temp + "no/such/folder/page.html",
       1,
       {"page.html: cannot be written: No such file or directory"},
       {"qorsim: built-in scenario"}},
      {"-o and --html cannot share a file",
       "-o " + temp + "qorsim_both.txt --html " + temp + "./qorsim_both.txt",
       2,
       {"qorsim: -o and --html name the same file"}},
      {"a mistyped option is named with the one meant",
       "--jsn",
       2,
       {"qorsim: --jsn: did you mean --json?", "Run 'qorsim --help'"}},
      {"a mistyped subcommand is named with the one meant",
       "rate",
       2,
       {"qorsim: rate: no such file; did you mean 'qorsim rates'?"}},
      {"an option of a subcommand, mistyped", "rates --cvs", 2, {"did you mean --csv?"}},
      {"a subcommand's error points at the subcommand's help",
       "advise --chip A8",
       2,
       {"qorsim: --mode: advise needs --mode", "Run 'qorsim advise --help' for the options."}},
      {"--memory names the sizes there are",
       "rates --memory 3",
       2,
       {"qorsim: --memory: video memory is 1, 2 or 4 MB, not 3", "Run 'qorsim rates --help'"}},
      {"--ceiling names its range",
       "advise --chip A8 --mode 1024x768x16 --ceiling 70000 --rate 75",
       2,
       {"qorsim: --ceiling: must be 0 to 65535, not 70000"}},
      {"one event is singular; 100000 VMs are not all listed",
       temp + "qorsim_one_event.toml",
       0,
       {"qorsim_one_event.toml (1 event)\n",
        "VMs 0x1000 0x1001 0x1002 0x1003 0x1004 0x1005 0x1006 0x1007 and 99992 more, mode"}},
      {"the i386 module's objects go to the default placement, and the header says so",
       "--cpu i386",
       0,
       {"  module      QOR, \"DOS386 QOR Device  (Version 4.0)\", from qor.vxd: code "
        "0x00A00000, data 0x00830000\n",
        "DeviceInit: loaded: chip 0xA8"}},
      {"a module file at a placement of the user's",
       "--cpu i386 --module " + module + " --place 0x6A5F0000,0x00200000",
       0,
       {"from " + module + ": code 0x6A5F0000, data 0x00200000\n",
        "DeviceInit: loaded: chip 0xA8"}},
      {"--module without --cpu i386", "--module " + module, 2, {"add --cpu i386"}},
      {"a file that is not a module",
       "--cpu i386 --module " + temp + "qorsim_not_a_module.vxd",
       2,
       {"qorsim: " + temp + "qorsim_not_a_module.vxd: DOS header: no \"MZ\" signature\n"},
       {"qorsim: built-in scenario"}},
      {"a placement off the page",
       "--cpu i386 --place 0xA00010,0x830000",
       2,
       {"qorsim: qor.vxd: placement: object 1 cannot go at 0xA00010\n"}},
      {"a placement on the emulator's own memory",
       "--cpu i386 --place 0xA00000,0x400000",
       2,
       {"placement: object 2 at 0x400000 overlaps the host's memory windows"}},
      {"the module file is an input: -o may not name it",
       "--cpu i386 --module " + module + " -o " + module,
       2,
       {"qorsim: -o " + module}},
      {"advise counts one clock and one line",
       "advise --chip A8 --mode 1024x768x16 --ceiling 75 --right 1 --down 1 --hsync 0x83 "
       "--vsync 0x301 -o /dev/null",
       0,
       {"moves the picture 1 character clock (8 pixels) right and 1 line down"}},
  };
}

TEST(Program, CommandLine) {
  // The table is built once, before the first case, and lives until the loop ends, so the input
  // files are not rewritten between cases.
  for (const CommandCase& c : CommandCases()) {
    // Adds the name of the case to each failure below, since all cases share the same lines.
    SCOPED_TRACE(c.name);
    Result result = RunQorsim(c.arguments);
    EXPECT_EQ(result.status, c.status);
    for (const std::string& text : c.says) EXPECT_THAT(result.out, HasSubstr(text));
    // Shows what must not have happened: an output refused early may not be preceded by the
    // report's heading.
    for (const std::string& text : c.never_says) EXPECT_THAT(result.out, Not(HasSubstr(text)));
  }
  // The -o case found nothing on standard output; this finds the report in the file instead. It
  // has to follow the loop, which runs that case.
  EXPECT_THAT(ReadFile(::testing::TempDir() + "qorsim_out.txt"), HasSubstr("DeviceInit: loaded"));
  // One case named this module as both input and output. The copy must still equal the module from
  // the build, byte for byte.
  EXPECT_EQ(ReadFile(::testing::TempDir() + "qorsim_module.vxd"), ReadFile(QORSIM_I386_MODULE));
}

// A folder of its own for each test that looks at what is left in it.
std::string FreshFolder(const std::string& name) {
  std::string folder = ::testing::TempDir() + name + "/";
  // Files left by an earlier run would upset the exact listings that the tests compare, and would
  // make the creation of links fail. A folder that does not exist is no error here.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The path ends in a slash, so callers append a file name directly.
  return folder;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // Hidden files and subfolders are listed too, so a forgotten temporary file shows up whatever
  // its name is.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no particular order; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// An output that is one of the inputs, however it is spelled, would empty the input before it
// is read: it is refused and every input stays as it was.
TEST(Program, AnOutputThatIsAnInputIsRefusedAndTheInputStaysWhole) {
  std::string dir = FreshFolder("qorsim_same_file");
  std::string scenario = ReadFile(ExamplePath("banking.toml"));
  std::ofstream(dir + "s.toml") << scenario;
  // The registry_files key must stand before the scenario text: after a TOML table header it would
  // belong to that table. Its relative name has to lead to the r.reg beside the scenario, as the
  // case that uses it expects.
  std::ofstream(dir + "named.toml") << "registry_files = [\"r.reg\"]\n" << scenario;
  std::string registry = "REGEDIT4\n[HKEY_CURRENT_CONFIG\\Display]\n";
  std::ofstream(dir + "r.reg") << registry;
  // A hard link is a second name for the same file, with no path to resolve back to the first.
  // Only comparing the files themselves can tell that link.toml and s.toml are one.
  std::filesystem::create_hard_link(dir + "s.toml", dir + "link.toml");
  // Each pair is a command line and the option that the refusal must name. In the case that starts
  // with "-" the shell opens the input, so the program gets no path for it, only an open
  // descriptor. In the named.toml case the input that clashes is mentioned only inside the
  // scenario.
  const std::pair<std::string, std::string> kCases[] = {
      {dir + "s.toml -o " + dir + "s.toml", "-o "},
      {dir + "s.toml -o " + dir + "../qorsim_same_file/./s.toml", "-o "},
      {dir + "link.toml -o " + dir + "s.toml", "-o "},
      {"- -o " + dir + "s.toml < " + dir + "s.toml", "-o "},
      {dir + "s.toml --html " + dir + "s.toml", "--html "},
      {"--registry " + dir + "r.reg -o " + dir + "r.reg", "-o "},
      {dir + "named.toml -o " + dir + "r.reg", "-o "},
      {"advise --scenario " + dir + "s.toml --rate 75 -o " + dir + "s.toml", "-o "},
  };
  for (const auto& [arguments, option] : kCases) {
    SCOPED_TRACE(arguments);
    Result result = RunQorsim(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.out, HasSubstr("qorsim: " + option));
    EXPECT_THAT(result.out, HasSubstr(": this file is also an input; the output needs a file of "
                                      "its own\n"));
    // Both inputs are read again after every case, so damage is reported under the command that
    // did it.
    EXPECT_EQ(ReadFile(dir + "s.toml"), scenario);
    EXPECT_EQ(ReadFile(dir + "r.reg"), registry);
  }
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.toml", "named.toml", "r.reg", "s.toml"}));
}

// Outputs are written beside their files and renamed over them at the end: a run that fails
// leaves the old files whole and no temporary file behind; one that succeeds keeps the file's
// permissions and a link to it.
TEST(Program, OutputsReplaceTheirFilesOnlyWhenWhole) {
  std::string dir = FreshFolder("qorsim_replace");
  std::ofstream(dir + "report.txt") << "old report";
  std::ofstream(dir + "page.html") << "old page";
  // An unusual mode, so that a replacement file created with common default permissions would not
  // match by chance.
  chmod((dir + "report.txt").c_str(), 0640);
  // The target is relative to the folder of the link, not to the working directory.
  std::filesystem::create_symlink("report.txt", dir + "link.txt");

  // The first output can be opened but the second lies in a folder that does not exist. The run
  // must give up both, leaving report.txt as it was.
  Result failed = RunQorsim("-o " + dir + "report.txt --html " + dir + "no/page.html");
  EXPECT_EQ(failed.status, 1);
  // Here the input fails instead, hence status 2, though a usable output was named.
  Result unreadable = RunQorsim(dir + "missing.toml -o " + dir + "report.txt");
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(ReadFile(dir + "report.txt"), "old report");

  // Writing through the link must replace report.txt, its target. A rename over link.txt itself
  // would leave the old report in place and turn the link into a plain file; the checks below rule
  // out both.
  Result replaced = RunQorsim("-o " + dir + "link.txt --html " + dir + "page.html");
  EXPECT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_THAT(ReadFile(dir + "report.txt"), HasSubstr("DeviceInit: loaded"));
  EXPECT_THAT(ReadFile(dir + "page.html"), HasSubstr("<html"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "link.txt"));
  struct stat status {};
  ASSERT_EQ(stat((dir + "report.txt").c_str(), &status), 0);
  // st_mode also holds the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.txt", "page.html", "report.txt"}));
}

// An output that is not closed, or whose temporary file a fault handler removed, never takes
// the place of the old file.
TEST(Output, AnUnfinishedFileNeverReplacesTheOldOne) {
  std::string dir = FreshFolder("qorsim_unfinished");
  std::string path = dir + "out.txt";
  std::ofstream(path) << "old";
  std::string why;
  {
    // The block ends without a call to Close, so the destructor has to discard the temporary file:
    // two files inside the block, one after it.
    Output abandoned;
    ASSERT_TRUE(abandoned.Open(path, why)) << why;
    abandoned.stream() << "new";
    EXPECT_EQ(FilesIn(dir).size(), 2u);  // the old file and the temporary beside it
  }
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.txt"});

  Output interrupted;
  ASSERT_TRUE(interrupted.Open(path, why)) << why;
  interrupted.stream() << "new";
  RemoveTemporaryOutputs();  // what the handler of a fatal signal does
  // With its temporary file gone, Close has nothing to rename. It must report that through its
  // result and the reason in why, and leave the old contents alone.
  EXPECT_FALSE(interrupted.Close(why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.txt"});

  Output finished;
  ASSERT_TRUE(finished.Open(path, why)) << why;
  finished.stream() << "new";
  // What was written stays out of sight under the final name until Close succeeds.
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_TRUE(finished.Close(why)) << why;
  EXPECT_EQ(ReadFile(path), "new");
}

// The signals that it catches, from /proc: qorsim has installed its handlers once they show.
bool CatchesFatalSignals(pid_t pid) {
  // If the process has gone, the file does not open, the loop does not run and the answer is
  // false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    // Skips the 7 characters of "SigCgt:"; stoull passes over the white space that follows and
    // reads the mask as hexadecimal.
    unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n - 1 of the mask. On Linux for x86, SIGSEGV is 11 and SIGABRT is 6, so bits
    // 10 and 5 must both be set, as in the mask 0x420.
    return (caught >> (SIGSEGV - 1) & 1) && (caught >> (SIGABRT - 1) & 1);
  }
  return false;
}

// A fatal signal is an internal fault: one line, status 1, and the output file as it was.
TEST(Program, AFatalSignalIsStatus1WithOneLine) {
  const std::pair<int, std::string> kSignals[] = {
      {SIGSEGV, "SIGSEGV (invalid memory access)"},
      {SIGBUS, "SIGBUS (bad memory access)"},
      {SIGFPE, "SIGFPE (arithmetic fault)"},
      {SIGILL, "SIGILL (illegal instruction)"},
      {SIGABRT, "SIGABRT (aborted)"},
  };
  std::string dir = FreshFolder("qorsim_signal");
  std::ofstream(dir + "out.txt") << "old";
  for (const auto& [signal, name] : kSignals) {
    SCOPED_TRACE(name);
    int input[2];
    // The parent keeps the write end and sends nothing, so the child blocks on its input and is
    // still running when the signal arrives.
    ASSERT_EQ(pipe(input), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(input[0], STDIN_FILENO);
      // Without this the child would hold a write end of its own standard input, which could then
      // never reach its end, even after the parent closed its copy.
      close(input[1]);
      // Opened with "w", so each signal starts with an empty file. The statuses 126 and 127 mark a
      // failed setup and cannot be taken for the expected 1; _exit leaves without running the
      // cleanup inherited from the test program.
      if (!freopen((dir + "err.txt").c_str(), "w", stderr)) _exit(126);
      std::string out = dir + "out.txt";
      execl(QORSIM_BINARY, "qorsim", "-", "-o", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    // qorsim waits for its standard input, which stays open until it has been signalled.
    for (int wait = 0; wait < 10000 && !CatchesFatalSignals(child); ++wait) usleep(1000);
    // The wait is bounded at 10000 sleeps of 1 ms, a little over ten seconds. After that the
    // signal is sent anyway; a child without handlers would then die of it and fail the check for
    // a normal exit.
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    // Closed only after the child has ended: an earlier close would give it an end of input, and
    // it could finish its run before the signal came.
    close(input[1]);
    // The handler has to turn the signal into an ordinary exit; a child killed by the signal
    // itself stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir + "err.txt"), "qorsim: internal fault: " + name + "\n");
    EXPECT_EQ(ReadFile(dir + "out.txt"), "old");
  }
}

// Root reads every file, so the refusal is shown as a user without that right meets it.
TEST(Program, AFileTheUserMayNotReadSaysSo) {
  std::string path = ::testing::TempDir() + "qorsim_private.toml";
  std::ofstream(path) << "";
  chmod(path.c_str(), 0);
  // As root the test switches to the unprivileged user and group 65534 and drops the supplementary
  // groups, because mode 0 does not stop root from reading.
  std::string as_nobody =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string command = as_nobody + QORSIM_BINARY + " " + path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  // fread goes on until the buffer is full or the pipe ends, so one call collects the whole short
  // message.
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  int status = pclose(pipe);
  EXPECT_EQ(std::string(buffer, n), "qorsim: " + path + ": cannot be read: Permission denied\n");
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A terminal on standard output: colour unless NO_COLOR is set or the choice is never.
TEST(Program, ColourOnATerminalFollowsNoColor) {
  auto on_terminal = [](const std::string& environment, const std::string& arguments) {
    // The script command runs its argument on a pseudo-terminal, so the program finds a terminal
    // although the test reads a pipe. The session log goes to /dev/null, and TERM is set here so
    // that the result does not depend on the terminal of whoever runs the tests.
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
  // An explicit choice on the command line outranks NO_COLOR.
  EXPECT_THAT(on_terminal("NO_COLOR=1", "--color=always"), HasSubstr("\033["));
  EXPECT_THAT(on_terminal("", "--color=never"), Not(HasSubstr("\033[")));
}

// A reader that went away: the write fails with a message and status 1, not a silent death.
TEST(Program, AClosedPipeIsAFailedWrite) {
  int to_qorsim[2];
  ASSERT_EQ(pipe(to_qorsim), 0);
  // Closed before the fork, so the child does not inherit it. A child holding the read end would
  // count as a reader, and its writes would fill the pipe instead of failing.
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
  // By default SIGPIPE ends a process that writes to a pipe without readers; a normal exit shows
  // that the program met the failed write itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(err_path), "qorsim: standard output: write failed: Broken pipe\n");
}

TEST(Program, HelpAndVersion) {
  Result version = RunQorsim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("qorsim "));
}

// Runs an example inside the test process, without the shell. The status check is an EXPECT
// because the fatal ASSERT macros cannot be used in a function that returns a value.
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
  // The table is searched with the ceiling plus one: a ceiling of 89 becomes 90, which reaches the
  // 90 Hz rate, 1 Hz above what was asked.
  EXPECT_THAT(modes, HasSubstr("90 Hz, the first rate of the refresh table for this mode that the "
                               "ceiling plus one (90) reaches: 1 Hz above the ceiling"));
  EXPECT_THAT(
      modes,
      HasSubstr(
          "86 Hz, the rate the refresh table takes for this mode when the ceiling is below 59 Hz"));
  EXPECT_THAT(modes, HasSubstr("no rate in the refresh table for this mode at this ceiling"));

  std::string centering = Report("centering.toml", false);
  // The horizontal position goes down by 4 and the vertical one up by 3, from 0x258 to 0x25B.
  EXPECT_THAT(centering, HasSubstr("horizontal sync 0x064 -> 0x060, vertical sync 0x258 -> 0x25B"));
  EXPECT_THAT(centering, HasSubstr("Summary"));
}

TEST(Report, TraceListsEveryAccessAndHostCallAndColourIsOptional) {
  std::string plain = Report("default.toml", false);
  std::string traced = Report("default.toml", true);
  EXPECT_THAT(plain, Not(HasSubstr("io   ")));
  EXPECT_THAT(plain, HasSubstr("block of VM 0x2000: misc 0x00 -> 0x67"));  // the trap's byte
  // A word output to 0x3C4 sends the low byte to the index port and the high byte to the data port
  // after it: 0x1815 selects register 0x15 and writes 0x18 there.
  EXPECT_THAT(
      traced,
      HasSubstr("io   outw 0x3C4 <- 0x1815   write seq 0x15 (write bank) = 0x18 in one output"));
  EXPECT_THAT(traced, HasSubstr("host _RegQueryValueEx(\"A8,16,1024,768,75\") -> found"));
  // The text goes to a string, not a terminal, so colour here follows the option alone.
  EXPECT_THAT(Report("default.toml", false, true), HasSubstr("\033["));
}

}  // namespace
}  // namespace qormini::qorsim
