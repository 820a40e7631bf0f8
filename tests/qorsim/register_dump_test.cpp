// Register dumps: 16x16 grids of both register files, the changed cells marked at the end, the
// index ports and the miscellaneous output beside them.
#include <gmock/gmock.h>

#include <sstream>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"
#include "tools/qorsim/showing/register_dump.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the text of the register grids at two levels. The first test sets up two register states
// by hand and compares the lines of RegisterGrids exactly; the second runs a whole scenario with
// dump set and checks where the grids stand in the report. Lines splits the text so that a row can
// be addressed by its number.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RegisterDump, GridsMarkTheCellsThatChangedAndShowThePortsBeside) {
  sim::ControllerRegisters start;
  // Set before the copy is made, so this nonzero value is the same in both states and must appear
  // without a mark.
  start.seq[0x1B] = 0x1C;
  start.crtc[0x04] = 0x84;
  start.crtc[0xFF] = 0x12;
  sim::ControllerRegisters end = start;
  end.crtc[0x04] = 0x80;
  end.seq_index = 0x19;
  end.misc = 0xEF;

  std::vector<std::string> lines = Lines(RegisterGrids(end, "end", &start));
  // Each grid takes 18 lines, a title, a column heading and 16 rows, and one line separates the
  // two: 37 in all, with the CRTC title at 19.
  ASSERT_EQ(lines.size(), 2 * 18 + 1u);
  EXPECT_EQ(lines[0], "sequencer (0x3C4/0x3C5), end");
  EXPECT_EQ(lines[1], "      0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f");
  EXPECT_EQ(lines[2], "00: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    index 0x3C4 = 19*");
  EXPECT_EQ(lines[3],
            "10: 00 00 00 00 00 00 00 00 00 00 00 1c 00 00 00 00    misc output 0x3CC = ef*");
  EXPECT_EQ(lines[19], "CRTC (0x3D4/0x3D5), end");
  // The star takes the place of the space after the cell, so the columns stay aligned.
  EXPECT_EQ(lines[21], "00: 00 00 00 00 80*00 00 00 00 00 00 00 00 00 00 00    index 0x3D4 = 00");
  EXPECT_EQ(lines[36], "f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12");

  // Without a start state to compare with, nothing counts as changed.
  EXPECT_THAT(RegisterGrids(start, "start"), Not(HasSubstr("*")));
}

TEST(RegisterDump, DumpPrintsTheStartBeforeTheEventsAndTheEndAfterTheSummary) {
  ProgramOptions options;
  options.file = ExamplePath("default.toml");
  options.dump = true;
  std::ostringstream out, err;
  ASSERT_EQ(RunProgram(options, out, err), kExitRan);
  std::string text = out.str();
  size_t start = text.find("sequencer (0x3C4/0x3C5), start");
  size_t first_event = text.find("control 1");
  size_t summary = text.find("Summary");
  size_t end = text.find("sequencer (0x3C4/0x3C5), end");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(start, first_event);
  EXPECT_LT(summary, end);
  // The centering moved the horizontal sync start from 0x84 to 0x80 (CRTC 0x04).
  EXPECT_THAT(text.substr(end), HasSubstr("\n00: 9f 7f 80 83 80*"));
}

}  // namespace
}  // namespace qormini::qorsim
