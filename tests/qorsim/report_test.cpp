// The human report says what the driver did, and nothing else: each case here is a sentence the
// report once got wrong.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Report(std::string_view text, bool trace = false) {
  std::ostringstream out, err;
  ProgramOptions options;
  options.trace = trace;
  EXPECT_EQ(RunScenarioText(text, "test.toml", options, out, err), kExitRan) << err.str();
  return out.str();
}

// The report's line of event `number`, with the lines below it up to the next event.
std::string EventLines(const std::string& report, int number) {
  char head[16];
  std::snprintf(head, sizeof head, "\n%3d  ", number);
  size_t start = report.find(head);
  if (start == std::string::npos) return "";
  std::snprintf(head, sizeof head, "\n%3d  ", number + 1);
  size_t end = report.find(head, start + 1);
  if (end == std::string::npos) end = report.find("\nSummary", start);
  return report.substr(start + 1, end - start - 1);
}

TEST(Report, AnEmptyScenarioFileRunsWithNoEvents) {
  std::string path = ::testing::TempDir() + "/empty.toml";
  std::ofstream(path).close();
  for (const std::string& file : {path, std::string("/dev/null")}) {
    SCOPED_TRACE(file);
    std::ostringstream out, err;
    ProgramOptions options;
    options.file = file;
    EXPECT_EQ(RunProgram(options, out, err), kExitRan);
    EXPECT_EQ(err.str(), "");
    EXPECT_THAT(out.str(), HasSubstr("(0 events)"));
  }
}

// However many VMs the host has, the header stays one readable line: the first eight, and how
// many more.
TEST(Report, TheHeaderListsTheFirstVmsAndCountsTheRest) {
  std::string vms;
  for (int vm = 0x10000; vm < 0x10000 + 400; ++vm) vms += std::to_string(vm) + ", ";
  std::string report = Report("[host]\nvms = [" + vms + "]\n");
  std::string header = report.substr(0, report.find('\n', report.find("  host ")));
  EXPECT_THAT(header, HasSubstr("VMs 0x10000 0x10001 0x10002"));
  EXPECT_THAT(header, HasSubstr(" 0x10007 and 392 more, mode 640x480, 8 bpp, ceiling 60 Hz"));
  EXPECT_THAT(Report("[host]\nvms = [1, 2, 3, 4, 5, 6, 7, 8]\n"),
              HasSubstr("VMs 0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8, mode"));
}

struct Sentence {
  const char* name;
  const char* scenario;
  int event;
  const char* says;
  const char* never_says;
};

constexpr const char* kModeOnA8 = R"(
[controller]
chip = 0xA8
memory_mb = 2
)";

// One mode on chip 0xA8 with 2 MB, prepared at a ceiling.
std::string ModeAt(int x, int y, int bpp, int ceiling) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s[[event]]\ncontrol = 1\n[[event]]\ndisplayinfo = { x = %d, y = %d, bpp = "
                "%d, ceiling = %d }\n[[event]]\nslot = 28\n",
                kModeOnA8, x, y, bpp, ceiling);
  return text;
}

TEST(Report, TheRefreshExplanationSaysWhatTheTableDid) {
  const std::string c89 = ModeAt(640, 480, 8, 89), c71 = ModeAt(640, 480, 8, 71);
  const std::string c60 = ModeAt(800, 600, 8, 60), c58 = ModeAt(1280, 1024, 8, 58);
  const std::string c59 = ModeAt(1280, 1024, 8, 59), c85 = ModeAt(1600, 1200, 16, 85);
  const std::string c400 = ModeAt(640, 400, 8, 56);
  const Sentence cases[] = {
      // The tables compare each rate with the ceiling plus one.
      {"ceiling 89 gives 90 Hz", c89.c_str(), 2,
       "90 Hz, the first rate of the refresh table "
       "for this mode that the ceiling plus one (90) reaches: 1 Hz above the ceiling",
       "within the ceiling"},
      {"ceiling 71 gives 72 Hz", c71.c_str(), 2,
       "72 Hz, the first rate of the refresh table "
       "for this mode that the ceiling plus one (72) reaches: 1 Hz above the ceiling",
       "within the ceiling"},
      {"a rate at the ceiling", c60.c_str(), 2,
       "60 Hz, the first rate of the refresh table "
       "for this mode that the ceiling plus one (61) reaches;",
       "above the ceiling"},
      // 86 Hz is what the table falls back to below 59 Hz, not its slowest rate: 59 gives 60.
      {"86 Hz below 59", c58.c_str(), 2,
       "86 Hz, the rate the refresh table takes for this mode when the ceiling is below 59 Hz",
       "slowest"},
      {"60 Hz at 59", c59.c_str(), 2, "60 Hz, the first rate", "86 Hz"},
      {"one rate only", c85.c_str(), 2, "43 Hz, the only rate the refresh table has", "first"},
      // A rate the table takes whatever the ceiling is above the ceiling all the same.
      {"86 Hz below 59, above the ceiling", c58.c_str(), 2,
       "when the ceiling is below 59 Hz: 28 Hz above the ceiling", "within"},
      {"the only rate, above the ceiling", c400.c_str(), 2,
       "70 Hz, the only rate the refresh table has for this mode: 14 Hz above the ceiling",
       "within"},
  };
  for (const Sentence& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lines = EventLines(Report(c.scenario), c.event);
    EXPECT_THAT(lines, HasSubstr(c.says));
    EXPECT_THAT(lines, Not(HasSubstr(c.never_says)));
  }
}

TEST(Report, ANameWithARateLeftFromTheEarlierModeSaysSo) {
  // 1280x1024 takes 86 Hz; 640x480 at a ceiling of 50 has no row and keeps it, so the name of
  // its centering value ends in 86.
  std::string scenario = ModeAt(1280, 1024, 8, 58) +
                         "[[event]]\ndisplayinfo = { x = 640, y = 480, ceiling = 50 }\n"
                         "[[event]]\nslot = 28\n";
  std::string lines = EventLines(Report(scenario), 4);
  EXPECT_THAT(lines, HasSubstr("the rate stays 86 Hz, left from the previous mode set"));
  EXPECT_THAT(lines, HasSubstr("no centering value \"A8,8,640,480,86\" (its rate, 86 Hz, is the "
                               "one left from the previous mode set): offsets kept"));
}

TEST(Report, AnOffsetWithNoWholeBankLeftRecordsNoSaveAreaBank) {
  // 1 MB is banks 0 to 15: 0x180000 lies in bank 24, beyond them, on a bank boundary.
  std::string report = Report(R"(
[controller]
chip = 0xA8
memory_mb = 1
[[event]]
control = 1
[[event]]
slot = 1
ecx = 0x180000
)");
  std::string lines = EventLines(report, 1);
  EXPECT_THAT(lines, HasSubstr("no whole bank left above offset 0x180000: answered bank 24 with "
                               "the offset as size and start, and recorded no save-area bank"));
  EXPECT_THAT(lines, Not(HasSubstr("1536 KB")));
  EXPECT_THAT(report, HasSubstr("banking      enabled, no save-area bank recorded"));
  EXPECT_THAT(report, Not(HasSubstr("save-area bank 0")));
}

TEST(Report, ATrapFromAVmWithoutAControlBlockKeepsNothing) {
  std::string report = Report(R"(
[controller]
chip = 0xA8
[[event]]
control = 1
[[event]]
trap = "out"
vm = 0x5000
al = 0x67
[[event]]
trap = "out"
vm = 0x2000
al = 0x67
)");
  EXPECT_THAT(EventLines(report, 1),
              HasSubstr("VM 0x5000 wrote 0x67 to port 0x3C2: it has no control block, so "
                        "nothing is kept; passed on to the host's handler"));
  EXPECT_THAT(EventLines(report, 2),
              HasSubstr("VM 0x2000 wrote 0x67 to port 0x3C2: kept in its block"));
}

TEST(Report, TraceListsPortAccessesAndHostCallsInTheOrderTheyHappened) {
  std::string lines = EventLines(Report(DefaultScenarioText(), true), 0);
  // Start-up maps the VGA window before it touches a port, and reads the registry between
  // port accesses.
  size_t map = lines.find("host _MapPhysToLinear");
  size_t first_io = lines.find("io   in   0x3D4");
  size_t open = lines.find("host _RegOpenKey(\"HKEY_CURRENT_CONFIG\"");
  size_t memory = lines.find("read seq 0x10 (memory size)");
  size_t aperture = lines.find("read seq 0x19 (aperture enable)");
  ASSERT_NE(map, std::string::npos);
  ASSERT_NE(aperture, std::string::npos);
  EXPECT_LT(map, first_io);
  EXPECT_LT(memory, open);
  EXPECT_LT(open, aperture);
}

}  // namespace
}  // namespace qormini::qorsim

namespace qormini::qorsim {
namespace {

// The centering sequence is three routines in one call, each reading the CRTC index first and
// writing it back last: every write back is named so, not as a selection of register 0x00.
TEST(Report, EveryRoutinesIndexWriteBackIsNamedSo) {
  std::string lines = EventLines(Report(ReadFile(ExamplePath("default.toml")), true), 3);
  size_t reads = 0, backs = 0;
  for (size_t at = 0; (at = lines.find("read the CRTC index", at)) != std::string::npos; ++at) {
    ++reads;
  }
  for (size_t at = 0; (at = lines.find("put the CRTC index back", at)) != std::string::npos; ++at) {
    ++backs;
  }
  EXPECT_GE(reads, 3u);
  EXPECT_EQ(backs, reads) << lines;
  EXPECT_THAT(lines, Not(HasSubstr("select crtc 0x00"))) << lines;
}

}  // namespace
}  // namespace qormini::qorsim

namespace qormini::qorsim {
namespace {

// RestoreLatchBank before any SelectLatchBank writes the bank it keeps from load, 0: nothing
// was selected before, so nothing is selected "again".
TEST(Report, TheLatchRestoreSaysWhichBankItWrites) {
  std::string scenario = std::string(kModeOnA8) +
                         "[[event]]\ncontrol = 1\n[[event]]\nslot = 1\necx = 0xC0000\n"
                         "[[event]]\nslot = 23\n";
  std::string lines = EventLines(Report(scenario), 2);
  EXPECT_THAT(lines, HasSubstr("bank 0, the latch bank saved (0 until SelectLatchBank saves one), "
                               "selected for reading and writing"));
  EXPECT_THAT(lines, Not(HasSubstr("again")));
}

}  // namespace
}  // namespace qormini::qorsim
