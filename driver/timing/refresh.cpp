/*
 * Selects a refresh rate for the desktop mode and programs it into sequencer registers 0x1A, 0x1B
 * and 0x1E. PrepareModeTiming stores the host's mode in the device state, reads the registers into
 * RefreshShadow, and lets SelectRefreshRate edit those copies from the chip family's table.
 * Registry overrides may then alter the copies before they are written back, and centering offsets
 * load last.
 */
#include "driver/timing/refresh.h"

#include "driver/hw/register_pair.h"
#include "driver/timing/centering_lookup.h"
#include "driver/timing/refresh_overrides.h"

namespace qormini {
namespace {

// A family's table, as the search reads it.
struct RefreshTable {
  const RefreshRow* rows;
  size_t row_count;
};

template <size_t kRows>
constexpr RefreshTable TableOf(const RefreshRow (&rows)[kRows]) {
  return {rows, kRows};
}

constexpr RefreshTable kRefreshTables[] = {TableOf(kFamily1RefreshTable),
                                           TableOf(kFamily2RefreshTable)};  // by ChipFamily

// The last row of a table holds for every mode, so that the search always ends on a row.
constexpr bool EndsWithCatchAll(const RefreshTable& table) {
  const RefreshRow& last = table.rows[table.row_count - 1];
  return last.height == kAnyOtherHeight && last.depth_classes == kAnyDepth &&
         last.at_least == kAnyCeiling && last.memory == kAnyMemory;
}
static_assert(EndsWithCatchAll(kRefreshTables[0]) && EndsWithCatchAll(kRefreshTables[1]));

// The threshold is inclusive and the limit is the ceiling plus one, so a ceiling of 59 already
// meets a row asking for 60.
bool Holds(const RefreshRow& row, const DeviceState& s, uint32_t limit) {
  return MatchesResolution(row.height, s.CurrentMode.YResolution) &&
         InDepthClasses(row.depth_classes, s.DepthClass) &&
         MatchesMemory(row.memory, s.VideoMemorySize) && limit >= row.at_least;
}

}  // namespace

// The first row that holds, read from the top.
const RefreshRow& RefreshRowFor(const DeviceState& s, uint32_t limit) {
  const RefreshTable& table = kRefreshTables[static_cast<size_t>(FamilyOf(s.ChipId))];
  size_t i = 0;
  while (!Holds(table.rows[i], s, limit)) ++i;  // the last row holds at the latest
  return table.rows[i];
}

namespace {

void ReadRefreshRegisters(SequencerScope& seq, RefreshRegisters& shadow) {
  shadow.Seq1A = seq.Read(kSeq1A);
  shadow.Seq1B = seq.Read(kSeq1B);
  shadow.Seq1E = seq.Read(kSeq1E);
}

void WriteRefreshRegisters(SequencerScope& seq, const RefreshRegisters& shadow) {
  seq.Write(kSeq1A, shadow.Seq1A);
  seq.Write(kSeq1B, shadow.Seq1B);
  seq.Write(kSeq1E, shadow.Seq1E);
}

}  // namespace

// The copies must be freshly read, because bits outside the row's masks pass through unchanged.
// Family 1, 600 lines, kDepth0, limit 66: the 90 and 72 rows fail, the 60 row holds, and a Seq1B
// of 0xFF becomes 0xFB.
RefreshOutcome SelectRefreshRate(DeviceState& s, uint32_t limit) {
  const RefreshRow& row = RefreshRowFor(s, limit);
  if (row.rate != kUnchanged) s.CurrentMode.RefreshRate = row.rate;
  RefreshRegisters& shadow = s.RefreshShadow;
  shadow.Seq1A = Apply(row.seq1a, shadow.Seq1A);
  shadow.Seq1B = Apply(row.seq1b, shadow.Seq1B);
  shadow.Seq1E = Apply(row.seq1e, shadow.Seq1E);
  return row.outcome;
}

void PrepareModeTiming(Device& d) {
  DeviceState& s = d.state;
  // Set before the early return below; only an override in force clears it again.
  s.AutomaticRefresh = 1;

  DISPLAYINFO& info = s.DisplayInfo;
  info.SetWord(DISPLAYINFO::kSizeOffset, DISPLAYINFO::kSize);
  d.host.VDD_Get_DISPLAYINFO(&info, DISPLAYINFO::kSize);
  uint32_t limit = RefreshLimit(info.RefreshCeiling());
  s.CurrentMode.XResolution = info.XResolution();
  s.CurrentMode.YResolution = info.YResolution();
  // A zero height ends the call with the depth class, registers and centering offsets untouched.
  if (s.CurrentMode.YResolution == 0) return;

  s.CurrentMode.BitsPerPixel = info.BitsPerPixel();
  s.DepthClass = DepthClassOf(s.CurrentMode.BitsPerPixel);
  {
    SequencerScope seq(d.io);
    ReadRefreshRegisters(seq, s.RefreshShadow);
    // A kLeave row skips the registry as well as the write, so AutomaticRefresh stays 1.
    if (SelectRefreshRate(s, limit) == kProgram) {
      // Runs after the table so that registry values win; RefreshRate still holds the table's
      // choice.
      ApplyRefreshOverrides(d);  // touches no port
      WriteRefreshRegisters(seq, s.RefreshShadow);
    }
  }
  LoadCenteringOffsets(d);
}

}  // namespace qormini
