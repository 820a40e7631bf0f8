// Refresh selection through dispatch slot 28: every block of both family tables, walked at its
// thresholds and one below them, with the port accesses checked in order.
//
// The expected rows are written out here, not read from the driver's refresh tables. A row with
// threshold N is taken from a ceiling of N - 1 (L = ceiling + 1); a ceiling of N - 2 falls to the
// row below.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using port::kSeqData, port::kSeqIndex;
// No row in either table selects 33, so a rate that was kept can be told from one that was chosen.
constexpr uint32_t kPreviousRate = 33;  // the rate a mode set before left behind
// Differs from 0x1A, 0x1B and 0x1E, so a run that ends without putting the index back leaves a
// value that the checks can tell apart.
constexpr uint8_t kSavedIndex = 0x07;

// One register's edit. The AND comes first and the OR second, so a bit in or_bits ends up set even
// where and_mask clears it: AndOr(0xF9, 0x04) turns 0x00 into 0x04 and 0xFF into 0xFD. The
// defaults give the value back as it was.
struct Change {
  uint8_t and_mask = 0xFF;
  uint8_t or_bits = 0x00;
  uint8_t From(uint8_t value) const { return static_cast<uint8_t>((value & and_mask) | or_bits); }
};
constexpr Change kKeep{};
constexpr Change And(uint8_t mask) {
  return {mask, 0x00};
}
constexpr Change Or(uint8_t bits) {
  return {0xFF, bits};
}
constexpr Change AndOr(uint8_t mask, uint8_t bits) {
  return {mask, bits};
}

// kProgram expects the three registers to be written back and the override key to be opened, even
// where the row changes no bit. kLeave expects the port accesses to end with the three reads and
// the index restore. This is separate from the rate: the lowest row of 480_class0 in family 1
// keeps the old rate and still programs.
enum Outcome { kProgram, kLeave };
// A marker and not a rate: RunMode compares with kPreviousRate when it meets it.
constexpr uint32_t kRateUnchanged = 0;

// In a block, rows run from the highest threshold down. For {88, 71} at 72 Hz, 88 gives L = 89,
// just short of the 90 row, and 71 gives L = 72, the lowest that still reaches this one. 65535
// gives L = 65536, which has to count as large and must not wrap to 0 in 16 bits.
struct ExpectedRow {
  std::vector<uint16_t> ceilings;  // every one of them must take this row
  uint32_t rate;                   // kRateUnchanged: the previous rate stays
  Change seq1a, seq1b, seq1e;
  Outcome outcome;
};

// The walk runs each ceiling with each height and depth of the block, so a block may group only
// heights and depths that share all their rows.
struct Block {
  std::string name;
  std::vector<uint16_t> heights;
  std::vector<uint8_t> depths;  // bits per pixel
  std::vector<ExpectedRow> rows;
  // Stands last so that a block can append another size while the rest keep the default. The size
  // affects the choice: in family 2, 480_class3 takes 72 Hz from ceiling 71 at this value, but
  // with 0x00 even ceiling 65535 gives 60 Hz.
  uint8_t seq10 = 0x40;  // 2 MB
};

const std::vector<uint8_t> kClass0 = {8};
const std::vector<uint8_t> kClass12 = {15, 16};
// 4 belongs here because the classes go by exact depth: what is not 8, 15 or 16 lands in class 3,
// however small it is.
const std::vector<uint8_t> kClass3 = {24, 32, 4};
const std::vector<uint8_t> kClass123 = {15, 16, 24, 32, 4};
const std::vector<uint8_t> kEveryDepth = {8, 15, 16, 24, 32, 4};
// 479, 481, 599 and 1023 sit right beside listed heights, so matching by range instead of equality
// would fail here. Height 0 is absent because it ends the call before the port accesses that
// RunMode expects.
const std::vector<uint16_t> kUnlistedHeights = {1, 200, 350, 479, 481, 599, 720, 864, 1023, 65535};

// clang-format off
const std::vector<Block> kFamily1Blocks = {
  {"480_class0", {480}, kClass0, {
    {{65535, 89}, 90, Or(0x04),  And(0xFE), kKeep, kProgram},
    {{88, 71},    72, And(0xFB), Or(0x01),  kKeep, kProgram},
    {{70, 59},    60, And(0xFB), And(0xFE), kKeep, kProgram},
    {{58, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"480_class12", {480}, kClass12, {
    {{65535, 89}, 90, Or(0x08),  And(0xBF), kKeep, kProgram},
    {{88, 71},    72, And(0xF7), Or(0x40),  kKeep, kProgram},
    {{70, 59},    60, And(0xF7), And(0xBF), kKeep, kProgram},
    {{58, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"480_class3", {480}, kClass3, {
    {{65535, 59}, 60, kKeep, kKeep, kKeep, kProgram},
    {{58, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}},
  {"480_class3_1MB", {480}, kClass3, {
    {{65535, 59}, 60, kKeep, kKeep, kKeep, kProgram},
    {{58, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}, 0x00},
  {"600_class0", {600}, kClass0, {
    {{65535, 89}, 90, kKeep, Or(0x06),          kKeep, kProgram},
    {{88, 71},    72, kKeep, AndOr(0xF9, 0x04), kKeep, kProgram},
    {{70, 59},    60, kKeep, AndOr(0xF9, 0x02), kKeep, kProgram},
    {{58, 55},    56, kKeep, And(0xF9),         kKeep, kProgram},
    {{54, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"600_class12", {600}, kClass12, {
    {{65535, 71}, 72, Or(0x01),  And(0x7F), kKeep, kProgram},
    {{70, 59},    60, And(0xFE), Or(0x80),  kKeep, kProgram},
    {{58, 55},    56, And(0xFE), And(0x7F), kKeep, kProgram},
    {{54, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"600_class3", {600}, kClass3, {
    {{65535, 59}, 60, Or(0x02),  kKeep, kKeep, kProgram},
    {{58, 57, 56, 55}, 56, And(0xFD), kKeep, kKeep, kProgram},
    {{54, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}},
  {"768_class0", {768}, kClass0, {
    {{65535, 74}, 75, kKeep, Or(0x18),          kKeep, kProgram},
    {{73, 69},    70, kKeep, AndOr(0xE7, 0x10), kKeep, kProgram},
    {{68, 59},    60, kKeep, AndOr(0xE7, 0x08), kKeep, kProgram},
    {{58, 0},     43, kKeep, And(0xE7),         kKeep, kProgram}}},
  {"768_class12", {768}, kClass12, {
    {{65535, 42}, 43, kKeep, kKeep, kKeep, kProgram},
    {{41, 0},     kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}},
  {"768_class3", {768}, kClass3, {
    {{65535, 60, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}},
  {"1024_class0", {1024}, kClass0, {
    {{65535, 59}, 60, kKeep, Or(0x20),  kKeep, kProgram},
    {{58, 0},     43, kKeep, And(0xDF), kKeep, kProgram}}},
  {"1024_class123", {1024}, kClass123, {
    {{65535, 59, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kLeave}}},
  {"400_and_1200", {400, 1200}, kEveryDepth, {
    {{65535, 89, 59, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"unlisted_heights", kUnlistedHeights, kEveryDepth, {
    {{65535, 59, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
};

// Unlike family 1, no row here leaves the registers alone, and at the listed heights a ceiling of
// 0 usually still gets a rate from the lowest row. At height 480, 15 and 16 bpp need separate
// blocks: with ceiling 50 the first stays at 72 Hz while the second drops to 60. Rates need not
// fall with the ceiling either: the last row of 1024_class0 is 86 Hz, taken below the 60 Hz
// threshold.
const std::vector<Block> kFamily2Blocks = {
  {"400", {400}, kEveryDepth, {
    {{65535, 69, 0}, 70, kKeep, kKeep, kKeep, kProgram}}},
  {"480_class0", {480}, kClass0, {
    {{65535, 89}, 90, Or(0x04),  And(0xFE), kKeep, kProgram},
    {{88, 71},    72, And(0xFB), Or(0x01),  kKeep, kProgram},
    {{70, 59, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
  {"480_class1", {480}, {15}, {
    {{65535, 89},    90, Or(0x08),  And(0xBF), kKeep, kProgram},
    {{88, 71, 50, 0}, 72, And(0xF7), Or(0x40),  kKeep, kProgram}}},
  {"480_class2", {480}, {16}, {
    {{65535, 89}, 90, Or(0x08),  And(0xBF), kKeep, kProgram},
    {{88, 71},    72, And(0xF7), Or(0x40),  kKeep, kProgram},
    {{70, 0},     60, And(0xF7), And(0xBF), kKeep, kProgram}}},
  {"480_class3", {480}, kClass3, {
    {{65535, 71}, 72, kKeep, kKeep, Or(0x20),  kProgram},
    {{70, 0},     60, kKeep, kKeep, And(0xDF), kProgram}}},
  {"480_class3_4MB", {480}, kClass3, {
    {{65535, 71}, 72, kKeep, kKeep, Or(0x20),  kProgram},
    {{70, 0},     60, kKeep, kKeep, And(0xDF), kProgram}}, 0x80},
  {"480_class3_1MB", {480}, kClass3, {
    {{65535, 89, 71, 70, 0}, 60, kKeep, kKeep, And(0xDF), kProgram}}, 0x00},
  {"600_class0", {600}, kClass0, {
    {{65535, 89}, 90, kKeep, Or(0x06),          kKeep, kProgram},
    {{88, 71},    72, kKeep, AndOr(0xF9, 0x04), kKeep, kProgram},
    {{70, 59},    60, kKeep, AndOr(0xF9, 0x02), kKeep, kProgram},
    {{58, 0},     56, kKeep, And(0xF9),         kKeep, kProgram}}},
  {"600_class12", {600}, kClass12, {
    {{65535, 74}, 75, Or(0x01),  Or(0x80),  kKeep, kProgram},
    {{73, 71},    72, Or(0x01),  And(0x7F), kKeep, kProgram},
    {{70, 59},    60, And(0xFE), Or(0x80),  kKeep, kProgram},
    {{58, 0},     56, And(0xFE), And(0x7F), kKeep, kProgram}}},
  {"600_class3", {600}, kClass3, {
    {{65535, 74}, 75, Or(0x02),  kKeep, Or(0x40),  kProgram},
    {{73, 71},    72, And(0xFD), kKeep, Or(0x40),  kProgram},
    {{70, 59},    60, Or(0x02),  kKeep, And(0xBF), kProgram},
    {{58, 55},    56, And(0xFD), kKeep, And(0xBF), kProgram},
    // No row below 56 in the tables: the block's 56 Hz row is taken without a threshold.
    {{54, 1, 0},  56, And(0xFD), kKeep, And(0xBF), kProgram}}},
  {"768_class0", {768}, kClass0, {
    {{65535, 74}, 75, kKeep, Or(0x18),          kKeep, kProgram},
    {{73, 69},    70, kKeep, AndOr(0xE7, 0x10), kKeep, kProgram},
    {{68, 59},    60, kKeep, AndOr(0xE7, 0x08), kKeep, kProgram},
    {{58, 0},     43, kKeep, And(0xE7),         kKeep, kProgram}}},
  {"768_class123", {768}, kClass123, {
    {{65535, 74}, 75, kKeep, kKeep, Or(0x0C),          kProgram},
    {{73, 69},    70, kKeep, kKeep, AndOr(0xF3, 0x08), kProgram},
    {{68, 59},    60, kKeep, kKeep, AndOr(0xF3, 0x04), kProgram},
    {{58, 0},     43, kKeep, kKeep, And(0xF3),         kProgram}}},
  {"1024_class0", {1024}, kClass0, {
    {{65535, 74}, 75, kKeep, Or(0x20),  Or(0x01),  kProgram},
    {{73, 69},    70, kKeep, And(0xDF), Or(0x01),  kProgram},
    {{68, 59},    60, kKeep, Or(0x20),  And(0xFE), kProgram},
    {{58, 0},     86, kKeep, And(0xDF), And(0xFE), kProgram}}},
  {"1024_class123", {1024}, kClass123, {
    {{65535, 59}, 60, kKeep, kKeep, Or(0x10),  kProgram},
    {{58, 0},     43, kKeep, kKeep, And(0xEF), kProgram}}},
  {"1200", {1200}, kEveryDepth, {
    {{65535, 89, 42, 0}, 43, kKeep, kKeep, And(0xFD), kProgram}}},
  {"unlisted_heights", kUnlistedHeights, kEveryDepth, {
    {{65535, 59, 0}, kRateUnchanged, kKeep, kKeep, kKeep, kProgram}}},
};
// clang-format on

struct FamilyCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts letters and digits but no
  // spaces or dashes.
  const char* name;
  std::vector<uint8_t> chips;
  // Not owned; it points at one of the constant tables above, which live as long as the program.
  const std::vector<Block>* blocks;
};

// Many mode sets share one loaded driver, so RunMode has to set afresh what its checks depend on:
// the mode, the three registers, the index, the previous rate and the logs. What an earlier row
// left behind would otherwise decide the result of a later one.
class RefreshTableWalk : public DriverTest, public ::testing::WithParamInterface<FamilyCase> {
 protected:
  // Sets the mode and the controller up, calls slot 28 as the host does, and checks the rate,
  // the registers and every port access against the row.
  void RunMode(uint16_t height, uint8_t bpp, uint16_t ceiling, uint8_t start,
               const ExpectedRow& row) {
    SCOPED_TRACE("Y " + std::to_string(height) + ", " + std::to_string(bpp) + " bpp, ceiling " +
                 std::to_string(ceiling) + ", registers at " + std::to_string(start));
    // The width is an arbitrary 1, since the choice goes by height, depth and ceiling.
    host().config().display = {.x = 1, .y = height, .bpp = bpp, .ceiling = ceiling};
    regs().seq[0x1A] = regs().seq[0x1B] = regs().seq[0x1E] = start;
    regs().seq_index = kSavedIndex;
    // Has to be set before the call: the rows that keep the rate are recognised by this value
    // still being there afterwards.
    state().CurrentMode.RefreshRate = kPreviousRate;
    // Comes last in the setup, so that the logs compared below hold nothing but the accesses and
    // host calls of slot 28.
    machine_->ClearLogs();

    host().CallSlot(28, {});

    // For a kLeave row the three changes are kKeep, so a, b and e equal start and the register
    // checks below also prove that nothing was altered.
    uint8_t a = row.seq1a.From(start), b = row.seq1b.From(start), e = row.seq1e.From(start);
    EXPECT_EQ(state().CurrentMode.RefreshRate,
              row.rate == kRateUnchanged ? kPreviousRate : row.rate);
    // The walk stores no AutoSelect value, so nothing turns the automatic choice off and the flag
    // is 1 on both outcomes.
    EXPECT_EQ(state().AutomaticRefresh, 1);
    // The whole sequence is compared, so an extra, missing or reordered access fails even if the
    // registers end up right. A kLeave row makes 8 accesses: the index save, three index and data
    // pairs, and the index restore. A kProgram row makes 14, with three more pairs before the
    // restore.
    std::vector<PortAccess> expected = {
        In(kSeqIndex, kSavedIndex),                        // save the index
        Out(kSeqIndex, 0x1A),       In(kSeqData, start),   // read 0x1A
        Out(kSeqIndex, 0x1B),       In(kSeqData, start),   // read 0x1B
        Out(kSeqIndex, 0x1E),       In(kSeqData, start)};  // read 0x1E
    // All three registers are written, also those that the row keeps, and only after all three
    // have been read.
    if (row.outcome == kProgram) {
      expected.insert(expected.end(), {Out(kSeqIndex, 0x1A), Out(kSeqData, a),    // write 0x1A
                                       Out(kSeqIndex, 0x1B), Out(kSeqData, b),    // write 0x1B
                                       Out(kSeqIndex, 0x1E), Out(kSeqData, e)});  // write 0x1E
    }
    expected.push_back(Out(kSeqIndex, kSavedIndex));  // index back
    EXPECT_THAT(io(), ElementsAreArray(expected));
    EXPECT_EQ(regs().seq[0x1A], a);
    EXPECT_EQ(regs().seq[0x1B], b);
    EXPECT_EQ(regs().seq[0x1E], e);
    EXPECT_EQ(regs().seq_index, kSavedIndex);
    bool consulted_overrides = false;
    for (const std::string& call : host_calls()) {
      // rfind with position 0 can match at the start alone, so this is a prefix test that ignores
      // which key is named in the rest of the entry.
      consulted_overrides |= call.rfind("_RegOpenKey", 0) == 0;
    }
    // Checks both directions: a programmed mode must open the key, and a mode that is left alone
    // must not.
    EXPECT_EQ(consulted_overrides, row.outcome == kProgram);
  }
};

// Loads once for each chip and block, then runs the block's rows on that driver. The traces name
// chip, block, mode and ceiling, since one test covers a whole family and a bare failure would not
// say where it happened.
TEST_P(RefreshTableWalk, TakesTheRowOfEveryBlockAtAndBelowItsThresholds) {
  for (uint8_t chip : GetParam().chips) {
    for (const Block& block : *GetParam().blocks) {
      SCOPED_TRACE("chip " + std::to_string(chip) + ", block " + block.name);
      Reset();
      // The chip and the memory size are given at load, which is why a new block needs a Reset and
      // a new load while a new row does not.
      LoadAndClear({.crtc50 = chip, .seq10 = block.seq10});
      for (const ExpectedRow& row : block.rows) {
        for (uint16_t ceiling : row.ceilings) {
          for (uint16_t height : block.heights) {
            // The counts multiply: 480_class3 of family 1 has two rows of two ceilings, one
            // height, three depths and two start values, which makes 24 calls for each chip.
            for (uint8_t bpp : block.depths) {
              // From all bits clear the ORs show; from all bits set the ANDs show.
              RunMode(height, bpp, ceiling, 0x00, row);
              RunMode(height, bpp, ceiling, 0xFF, row);
            }
          }
        }
      }
    }
  }
}

// The chips of a family share one table, so a chip that behaves differently from its family in a
// single row fails here.
INSTANTIATE_TEST_SUITE_P(
    Families, RefreshTableWalk,
    ::testing::Values(FamilyCase{"family1", {0x88, 0x90}, &kFamily1Blocks},
                      FamilyCase{"family2", {0x98, 0xA0, 0xA8, 0xB0}, &kFamily2Blocks}),
    [](const auto& info) { return std::string(info.param.name); });

using PrepareModeTimingTest = DriverTest;

TEST_F(PrepareModeTimingTest, DepthClassesOfTheDepths) {
  LoadAndClear({.crtc50 = 0xA8});
  // 8, 15 and 16 have classes of their own. The other values, including 0, 1 and 255, show that
  // class 3 takes the rest and that no depth is refused.
  const struct {
    uint8_t bpp, depth_class;
  } cases[] = {{8, 0}, {15, 1}, {16, 2}, {24, 3}, {32, 3}, {4, 3}, {0, 3}, {1, 3}, {255, 3}};
  for (const auto& c : cases) {
    SetMode(1024, 768, c.bpp, 60);
    CallSlot28();
    EXPECT_EQ(state().DepthClass, c.depth_class) << int{c.bpp} << " bpp";
    // The depth is recorded as the host gave it, so an odd value such as 255 is not replaced by
    // one that stands for its class.
    EXPECT_EQ(state().CurrentMode.BitsPerPixel, c.bpp);
  }
}

TEST_F(PrepareModeTimingTest, RecordsTheModeAndAsksForTheDescriptionWithItsSizeSet) {
  LoadAndClear({.crtc50 = 0x90});
  // Whatever the host left there, in both bytes: only a write of both bytes gives 74.
  FillBytes(state().DisplayInfo.bytes, 0xFF, 2);
  SetMode(800, 600, 16, 60);
  CallSlot28();
  EXPECT_EQ(state().DisplayInfo.RecordSize(), 74);
  // 0x4A is 74, and the log shows it as the argument of the first host call, so the size was in
  // place before the host was asked.
  EXPECT_EQ(host_calls().front(), "VDD_Get_DISPLAYINFO(0x4A)");
  EXPECT_EQ(state().CurrentMode.XResolution, 800u);
  EXPECT_EQ(state().CurrentMode.YResolution, 600u);
  EXPECT_EQ(state().CurrentMode.BitsPerPixel, 16u);
  // The 60 comes from the row, not straight from the ceiling: L = 61 misses the 72 Hz threshold of
  // 600_class12 and takes the 60 Hz row.
  EXPECT_EQ(state().CurrentMode.RefreshRate, 60u);
}

TEST_F(PrepareModeTimingTest, WidthTakesNoPartInTheChoice) {
  LoadAndClear({.crtc50 = 0xA0});
  for (uint16_t x : {0, 640, 1024, 1600, 65535}) {
    // Cleared each time round, because the 0x18 left by the previous width would otherwise satisfy
    // the check below without any write.
    regs().seq[0x1B] = 0x00;
    SetMode(x, 768, 8, 74);
    CallSlot28();
    EXPECT_EQ(state().CurrentMode.RefreshRate, 75u) << x;
    EXPECT_EQ(regs().seq[0x1B], 0x18) << x;
  }
}

// The first mode set leaves known values behind: ceiling 74 gives 75 Hz, and 16 bpp gives class 2.
// The second asks for a different depth and ceiling, so any of them that was taken over despite
// the zero height would show.
TEST_F(PrepareModeTimingTest, HeightZeroTouchesNoPortAndKeepsTheRestOfTheMode) {
  LoadAndClear({.crtc50 = 0xA8});
  SetMode(1024, 768, 16, 74);
  CallSlot28();
  ASSERT_EQ(state().CurrentMode.RefreshRate, 75u);
  ASSERT_EQ(state().DepthClass, 2);
  const ControllerRegisters before = regs();

  SetMode(640, 0, 32, 89);
  CallSlot28();

  EXPECT_TRUE(io().empty());
  EXPECT_THAT(host_calls(), ElementsAre("VDD_Get_DISPLAYINFO(0x4A)"));
  EXPECT_EQ(regs(), before);
  // The split shows where the call ends: width and height are recorded before the zero is noticed,
  // while depth, rate and class would come after it and keep their old values.
  EXPECT_EQ(state().CurrentMode.XResolution, 640u);
  EXPECT_EQ(state().CurrentMode.YResolution, 0u);
  EXPECT_EQ(state().CurrentMode.BitsPerPixel, 16u);
  EXPECT_EQ(state().CurrentMode.RefreshRate, 75u);
  EXPECT_EQ(state().DepthClass, 2);
  EXPECT_EQ(state().AutomaticRefresh, 1);
}

// The stored "0" makes the first mode set turn the flag off. The second puts it back to 1 without
// reading the registry, so the flag is set before the height is looked at.
TEST_F(PrepareModeTimingTest, HeightZeroStillSetsAutomaticRefresh) {
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "AutoSelect",
                             RegistryData::FromText("0"));
  LoadAndClear({.crtc50 = 0xA8});
  SetMode(1024, 768, 16, 74);
  CallSlot28();
  ASSERT_EQ(state().AutomaticRefresh, 0);
  SetMode(1024, 0, 16, 74);
  CallSlot28();
  EXPECT_EQ(state().AutomaticRefresh, 1);
  EXPECT_TRUE(io().empty());
}

// Family 1 has no rate for 1280x1024 at 16 bpp, so the second mode set is a kLeave case. The first
// one is there to leave 70 Hz and a cleared flag behind, both of which the second must be seen to
// treat differently.
TEST_F(PrepareModeTimingTest, LeaveWritesNothingConsultsNoOverrideAndLooksUpWithThePreviousRate) {
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "AutoSelect",
                             RegistryData::FromText("0"));
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "Reg1B",
                             RegistryData::FromText("00"));
  LoadAndClear({.crtc50 = 0x88});
  SetMode(1024, 768, 8, 69);  // 70 Hz, with the overrides in force
  CallSlot28();
  ASSERT_EQ(state().AutomaticRefresh, 0);
  // Three different values, so the log shows that each index was paired with its own register.
  regs().seq[0x1A] = 0x11;
  regs().seq[0x1B] = 0x22;
  regs().seq[0x1E] = 0x33;
  regs().seq_index = 0x42;

  SetMode(1280, 1024, 16, 60);
  CallSlot28();

  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x42),                       // save the index
                                Out(kSeqIndex, 0x1A), In(kSeqData, 0x11),  // read 0x1A
                                Out(kSeqIndex, 0x1B), In(kSeqData, 0x22),  // read 0x1B
                                Out(kSeqIndex, 0x1E), In(kSeqData, 0x33),  // read 0x1E
                                Out(kSeqIndex, 0x42)));                    // index back
  // The final query still carries a rate, and it is the 70 of the previous mode, because no row
  // supplied a new one.
  EXPECT_THAT(host_calls(),
              ElementsAre("VDD_Get_DISPLAYINFO(0x4A)", "_RegQueryValueEx(88,16,1280,1024,70)"));
  // Back to 1 although AutoSelect is still "0" in the registry: this path never opens the key.
  EXPECT_EQ(state().AutomaticRefresh, 1);
  EXPECT_EQ(state().CurrentMode.RefreshRate, 70u);
}

// On this chip the overrides are read from Reg2A, Reg2B and Reg2E. They are applied between the
// reads and the writes, so the selected values themselves do not reach the ports where an override
// replaces them.
TEST_F(PrepareModeTimingTest, ProgramPathAccessesPortsAndHostInOrder) {
  constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics";
  host().registry().SetValue(kKey, "AutoSelect", RegistryData::FromText("1"));
  host().registry().SetValue(kKey, "Reg2A", RegistryData::FromText("C3"));
  host().registry().SetValue(kKey, "Reg2B", RegistryData::FromText("12"));
  host().registry().SetValue(kKey, "Reg2E", RegistryData::FromText("34"));
  LoadAndClear({.crtc50 = 0xB0});
  regs().seq[0x1A] = 0x25;
  regs().seq[0x1B] = 0x5A;
  regs().seq[0x1E] = 0x0F;
  regs().seq_index = 0x20;
  SetMode(1024, 768, 8, 59);  // 60 Hz: 0x1B AND 0xE7 OR 0x08, then the overrides

  CallSlot28();

  // The row turns 0x5A into 0x4A for 0x1B, but 0x12 is what gets written. For 0x1A the result 0xE3
  // keeps bit 5 of the 0x25 that was read and takes bits 7, 6, 2 and 1 from 0xC3.
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x20),                       // save the index
                                Out(kSeqIndex, 0x1A), In(kSeqData, 0x25),  // read 0x1A
                                Out(kSeqIndex, 0x1B), In(kSeqData, 0x5A),  // read 0x1B
                                Out(kSeqIndex, 0x1E), In(kSeqData, 0x0F),  // read 0x1E
                                // overrides: registry only, no port
                                Out(kSeqIndex, 0x1A), Out(kSeqData, 0xE3),  // 0x1A merged
                                Out(kSeqIndex, 0x1B), Out(kSeqData, 0x12),  // 0x1B replaced
                                Out(kSeqIndex, 0x1E), Out(kSeqData, 0x34),  // 0x1E replaced
                                Out(kSeqIndex, 0x20)));                     // index back
  EXPECT_THAT(host_calls(), ElementsAre("VDD_Get_DISPLAYINFO(0x4A)",
                                        "_RegOpenKey(HKEY_LOCAL_MACHINE, Config\\QOR\\Graphics)",
                                        "_RegQueryValueEx(AutoSelect)", "_RegQueryValueEx(Reg2A)",
                                        "_RegQueryValueEx(Reg2B)", "_RegQueryValueEx(Reg2E)",
                                        // bits 4-3 of the new 0x1B (0x12) are 2: 70 Hz, not 60
                                        "_RegQueryValueEx(B0,8,1024,768,70)"));
  EXPECT_EQ(regs().seq_index, 0x20);
}

TEST_F(PrepareModeTimingTest, ProgramWithoutOverridesWritesTheSelectionBack) {
  // No override is stored in this test, so the log passes from opening the key straight to the
  // mode query, and the row's values go out unchanged: 0xF0 OR 0x04 is 0xF4, 0x01 AND 0xFE is
  // 0x00.
  LoadAndClear({.crtc50 = 0x88});
  regs().seq[0x1A] = 0xF0;
  regs().seq[0x1B] = 0x01;
  regs().seq[0x1E] = 0x80;
  regs().seq_index = 0x00;
  SetMode(640, 480, 8, 89);  // 90 Hz: 0x1A OR 0x04, 0x1B AND 0xFE
  CallSlot28();
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x00), Out(kSeqIndex, 0x1A), In(kSeqData, 0xF0),
                                Out(kSeqIndex, 0x1B), In(kSeqData, 0x01), Out(kSeqIndex, 0x1E),
                                In(kSeqData, 0x80), Out(kSeqIndex, 0x1A), Out(kSeqData, 0xF4),
                                Out(kSeqIndex, 0x1B), Out(kSeqData, 0x00), Out(kSeqIndex, 0x1E),
                                Out(kSeqData, 0x80), Out(kSeqIndex, 0x00)));
  EXPECT_THAT(host_calls(), ElementsAre("VDD_Get_DISPLAYINFO(0x4A)",
                                        "_RegOpenKey(HKEY_LOCAL_MACHINE, Config\\QOR\\Graphics)",
                                        "_RegQueryValueEx(88,8,640,480,90)"));
  // The shadow has to match what was written to the ports, not what was read from them.
  EXPECT_EQ(state().RefreshShadow.Seq1A, 0xF4);
  EXPECT_EQ(state().RefreshShadow.Seq1B, 0x00);
  EXPECT_EQ(state().RefreshShadow.Seq1E, 0x80);
}

// A row may touch only the bits of its own group. The three modes use different groups, so the end
// values are sums: 0x04 and 0x02 give 0x06 in 0x1A, 0x0C and 0x40 give 0x4C in 0x1E.
TEST_F(PrepareModeTimingTest, BitsOfOtherGroupsCarryOverBetweenModeSets) {
  LoadAndClear({.crtc50 = 0xA8});
  regs().seq[0x1A] = regs().seq[0x1B] = regs().seq[0x1E] = 0x00;
  SetMode(640, 480, 8, 89);  // 0x1A bit 2 set, 0x1B bit 0 cleared
  CallSlot28();
  SetMode(1024, 768, 16, 74);  // 0x1E bits 3-2 set
  CallSlot28();
  SetMode(800, 600, 24, 74);  // 0x1A bit 1 set, 0x1E bit 6 set
  CallSlot28();
  EXPECT_EQ(regs().seq[0x1A], 0x06);
  EXPECT_EQ(regs().seq[0x1B], 0x00);
  EXPECT_EQ(regs().seq[0x1E], 0x4C);
}

}  // namespace
}  // namespace qormini::sim
