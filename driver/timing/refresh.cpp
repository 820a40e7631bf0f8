#include "driver/timing/refresh.h"

#include "driver/hw/register_pair.h"
#include "driver/timing/centering_lookup.h"
#include "driver/timing/refresh_overrides.h"

namespace qormini {
namespace {

template <typename Row, size_t kRows>
constexpr size_t RowCount(const Row (&)[kRows]) {
  return kRows;
}

// The rows of one height: a range of its table.
struct HeightBlock {
  uint32_t height;
  uint8_t first;
  uint8_t end;
};

// Rows of one height stand together, and only the last row, the one for every other height,
// names no height: so the first row that holds is found among the rows of the mode's height,
// or is the last row. Both are checked below, when the index is made.
template <size_t kRows>
constexpr bool GroupedByHeight(const RefreshRow (&table)[kRows]) {
  if (table[kRows - 1].height != kAnyOtherHeight) return false;
  for (size_t i = 0; i + 1 < kRows; ++i) {
    if (table[i].height == kAnyOtherHeight) return false;
    if (i == 0 || table[i].height == table[i - 1].height) continue;
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (table[earlier].height == table[i].height) return false;  // a second block
    }
  }
  return true;
}

template <size_t kRows>
constexpr size_t CountHeights(const RefreshRow (&table)[kRows]) {
  size_t count = 1;
  for (size_t i = 1; i + 1 < kRows; ++i) {
    if (table[i].height != table[i - 1].height) ++count;
  }
  return count;
}

// Where each height's rows are in `kTable`, made from it at compile time.
template <const auto& kTable>
struct HeightIndex {
  static_assert(GroupedByHeight(kTable), "rows of one height together, the catch-all last");
  static_assert(RowCount(kTable) <= 0xFF, "a block's rows are counted in bytes");
  HeightBlock blocks[CountHeights(kTable)] = {};

  constexpr HeightIndex() {
    size_t count = 0;
    for (size_t i = 0; i + 1 < RowCount(kTable); ++i) {
      if (i == 0 || kTable[i].height != kTable[i - 1].height) {
        blocks[count++] = {kTable[i].height, static_cast<uint8_t>(i), 0};
      }
      blocks[count - 1].end = static_cast<uint8_t>(i + 1);
    }
  }
};
template <const auto& kTable>
constexpr HeightIndex<kTable> kHeightIndex{};

// A family's table with its index: one search serves both families.
struct IndexedTable {
  const RefreshRow* rows;
  size_t row_count;
  const HeightBlock* blocks;
  size_t block_count;
};
template <const auto& kTable>
constexpr IndexedTable kIndexed{kTable, RowCount(kTable), kHeightIndex<kTable>.blocks,
                                RowCount(kHeightIndex<kTable>.blocks)};
constexpr IndexedTable kRefreshTables[] = {kIndexed<kFamily1RefreshTable>,
                                           kIndexed<kFamily2RefreshTable>};  // by ChipFamily

// Every condition of a row but its height.
bool MatchesWithinHeight(const RefreshRow& row, const DeviceState& s, uint32_t limit) {
  return InDepthClasses(row.depth_classes, s.DepthClass) &&
         MatchesMemory(row.memory, s.VideoMemorySize) && limit >= row.at_least;
}

// The first row that holds; a height without a block takes the table's last row.
const RefreshRow& FindRow(const IndexedTable& table, const DeviceState& s, uint32_t limit) {
  for (size_t b = 0; b < table.block_count; ++b) {
    const HeightBlock& block = table.blocks[b];
    if (block.height != s.CurrentMode.YResolution) continue;
    for (size_t i = block.first; i < block.end; ++i) {
      if (MatchesWithinHeight(table.rows[i], s, limit)) return table.rows[i];
    }
    break;
  }
  return table.rows[table.row_count - 1];
}

}  // namespace

const RefreshRow& RefreshRowFor(const DeviceState& s, uint32_t limit) {
  return FindRow(kRefreshTables[static_cast<size_t>(FamilyOf(s.ChipId))], s, limit);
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
  uint32_t limit = RefreshLimit(info.RefreshCeiling());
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
