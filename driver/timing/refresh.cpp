#include "driver/timing/refresh.h"

#include "driver/hw/register_pair.h"
#include "driver/timing/centering_lookup.h"
#include "driver/timing/refresh_overrides.h"

namespace qormini {
namespace {

bool Matches(const RefreshRow& row, const DeviceState& s, uint32_t limit) {
  return MatchesResolution(row.height, s.CurrentMode.YResolution) &&
         InDepthClasses(row.depth_classes, s.DepthClass) &&
         MatchesMemory(row.memory, s.VideoMemorySize) && limit >= row.at_least;
}

// The first row that holds; a height without a block takes the table's last row.
template <size_t kRows>
const RefreshRow& FindRow(const RefreshRow (&table)[kRows], const DeviceState& s, uint32_t limit) {
  for (size_t i = 0; i + 1 < kRows; ++i) {
    if (Matches(table[i], s, limit)) return table[i];
  }
  return table[kRows - 1];
}

}  // namespace

const RefreshRow& RefreshRowFor(const DeviceState& s, uint32_t limit) {
  if (FamilyOf(s.ChipId) == ChipFamily::kSecond) return FindRow(kFamily2RefreshTable, s, limit);
  return FindRow(kFamily1RefreshTable, s, limit);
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
  s.AutomaticRefresh = 1;

  DISPLAYINFO& info = s.DisplayInfo;
  info.SetWord(DISPLAYINFO::kSizeOffset, DISPLAYINFO::kSize);
  d.host.VDD_Get_DISPLAYINFO(&info, DISPLAYINFO::kSize);
  // In 32 bits, so that a ceiling of 65535 gives 65536 rather than 0.
  uint32_t limit = uint32_t{info.RefreshCeiling()} + 1;
  s.CurrentMode.XResolution = info.XResolution();
  s.CurrentMode.YResolution = info.YResolution();
  if (s.CurrentMode.YResolution == 0) return;

  s.CurrentMode.BitsPerPixel = info.BitsPerPixel();
  s.DepthClass = DepthClassOf(s.CurrentMode.BitsPerPixel);
  {
    SequencerScope seq(d.io);
    ReadRefreshRegisters(seq, s.RefreshShadow);
    if (SelectRefreshRate(s, limit) == kProgram) {
      ApplyRefreshOverrides(d);  // touches no port
      WriteRefreshRegisters(seq, s.RefreshShadow);
    }
  }
  LoadCenteringOffsets(d);
}

}  // namespace qormini
