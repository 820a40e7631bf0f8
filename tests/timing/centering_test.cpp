// Screen centering: measuring the split sync positions and moving them by the mode's
// correction, with CRTC 0x00-0x07 unprotected only while they are written.
#include <gmock/gmock.h>

#include <string>

#include "driver/timing/centering.h"
#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;

using port::kCrtcData, port::kCrtcIndex;
// Bit 7 of CRTC 0x11 locks registers 0x00-0x07 on a VGA. Lifting the lock turns 0x8E into 0x0E,
// and putting it back must restore the low bits as well.
constexpr uint8_t kProtected11 = 0x8E;  // write protection on, vertical retrace end 0xE

// Replays the log and reports the first write to CRTC 0x00-0x07 made while register 0x11 had
// its protection bit set; empty when there is none.
std::string WriteMadeUnderProtection(const std::vector<PortAccess>& log, uint8_t crtc11) {
  // The log carries no register numbers for data writes, so the selected index has to be followed
  // from the index port. Logs passed in should select an index before their first data write.
  uint8_t index = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    const PortAccess& a = log[i];
    if (a.access == Access::kOut && a.port == kCrtcIndex) index = static_cast<uint8_t>(a.value);
    if (a.access != Access::kOut || a.port != kCrtcData) continue;
    // The tracked value changes before the check below, but 0x11 lies outside the locked range, so
    // a write to it is never reported itself. Its new bit 7 counts from the next write on.
    if (index == 0x11) crtc11 = static_cast<uint8_t>(a.value);
    // The number is the position in the log, so a failure points at the exact access.
    if (index <= 0x07 && (crtc11 & 0x80)) return "access " + std::to_string(i);
  }
  return "";
}

// Counts byte writes to the data port whatever register is selected; index writes are left out. A
// sequence that only measures therefore counts 0, although it moves the index several times.
size_t CrtcDataWrites(const std::vector<PortAccess>& log) {
  size_t n = 0;
  for (const PortAccess& a : log) n += a.access == Access::kOut && a.port == kCrtcData;
  return n;
}

// Shared base of the centering tests. The helpers set and read the simulated registers directly,
// not through the ports, so the access log holds only what the driver did.
class CenteringTest : public DriverTest {
 protected:
  // The registers are set after loading, so whatever the load left in them is overwritten. Index
  // 0x22 is none that the centering steps select, which makes a forgotten restore show up.
  void SetUp() override {
    LoadAndClear();
    regs().crtc_index = 0x22;
    regs().crtc[0x11] = kProtected11;
  }

  // Splits a 9-bit position: bits 7-0 go to 0x04 and bit 8 to bit 4 of 0x41. For 0x154 that is
  // 0x54 and 0x10. The other bits passed in should leave bit 4 clear, or they would add 0x100.
  void SetHorizontal(uint16_t position, uint8_t crtc41_other_bits = 0) {
    regs().crtc[0x04] = static_cast<uint8_t>(position);
    regs().crtc[0x41] = static_cast<uint8_t>(crtc41_other_bits | (position & 0x100 ? 0x10 : 0));
  }
  // Splits an 11-bit position over three registers: bits 7-0 in 0x10, bits 8 and 9 in bits 2 and 7
  // of 0x07, and bit 10 in bit 4 of 0x40. 0x1EA becomes 0xEA, 0x04 and 0x00.
  void SetVertical(uint16_t position, uint8_t crtc07_other_bits = 0,
                   uint8_t crtc40_other_bits = 0) {
    regs().crtc[0x10] = static_cast<uint8_t>(position);
    regs().crtc[0x07] = static_cast<uint8_t>(crtc07_other_bits | (position & 0x100 ? 0x04 : 0) |
                                             (position & 0x200 ? 0x80 : 0));
    regs().crtc[0x40] = static_cast<uint8_t>(crtc40_other_bits | (position & 0x400 ? 0x10 : 0));
  }
  uint16_t Horizontal() { return regs().crtc[0x04] | (regs().crtc[0x41] & 0x10 ? 0x100 : 0); }
  // The inverse of SetVertical. It picks out only the position bits, so the neighbouring bits need
  // checks of their own.
  uint16_t Vertical() {
    return regs().crtc[0x10] | (regs().crtc[0x07] & 0x04 ? 0x100 : 0) |
           (regs().crtc[0x07] & 0x80 ? 0x200 : 0) | (regs().crtc[0x40] & 0x10 ? 0x400 : 0);
  }
  // The order is that of the registry text: both bases, then both shifts. A shift is subtracted,
  // so base 0x54 with shift 4 leads to 0x50 and a negative shift raises the position.
  void SetOffsets(int16_t horizontal_base, int16_t vertical_base, int16_t horizontal_shift,
                  int16_t vertical_shift) {
    state().CenteringOffsets = {horizontal_base, vertical_base, horizontal_shift, vertical_shift};
  }
  // Checks the end state and also the way there: the log is replayed from the protected value, so
  // a lock lifted too late or restored too early fails even when the final registers are right.
  void ExpectIndexAndProtectionAsBefore() {
    EXPECT_EQ(regs().crtc_index, 0x22);
    EXPECT_EQ(regs().crtc[0x11], kProtected11);
    EXPECT_EQ(WriteMadeUnderProtection(io(), kProtected11), "");
  }
};

// In the third row 0x84 sets both position bits of 0x07, giving 0x100 + 0x200 + 0xEA = 0x3EA. In
// the fourth, 0x7B sets every bit except those two and adds nothing, so only bit 4 of 0x40 counts
// and the result is 0x400.
TEST_F(CenteringTest, MeasuresNineAndElevenBitPositionsFromTheirRegisters) {
  const struct {
    uint8_t crtc04, crtc41, crtc10, crtc07, crtc40;
    uint16_t horizontal, vertical;
  } cases[] = {
      {0x54, 0x00, 0xEA, 0x04, 0x00, 0x054, 0x1EA},
      {0x54, 0xEF, 0xEA, 0x80, 0xEF, 0x054, 0x2EA},  // bits beside the position bits ignored
      {0x54, 0x10, 0xEA, 0x84, 0x00, 0x154, 0x3EA},
      {0xFF, 0xFF, 0x00, 0x7B, 0x10, 0x1FF, 0x400},
      {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x000, 0x7FF},
  };
  for (const auto& c : cases) {
    regs().crtc[0x04] = c.crtc04;
    regs().crtc[0x41] = c.crtc41;
    regs().crtc[0x10] = c.crtc10;
    regs().crtc[0x07] = c.crtc07;
    regs().crtc[0x40] = c.crtc40;
    MeasureHorizontalSync(device());
    MeasureVerticalSync(device());
    // The braces turn the byte into an int; a uint8_t would be streamed as a character.
    EXPECT_EQ(state().MeasuredHorizontalSync, c.horizontal) << "crtc04 " << int{c.crtc04};
    EXPECT_EQ(state().MeasuredVerticalSync, c.vertical) << "crtc10 " << int{c.crtc10};
  }
}

// Both bases are 0 and neither position is, so no shift follows. Register 0x11 is not even read,
// and each of the two measurements saves and restores the index by itself.
TEST_F(CenteringTest, WithNoOffsetsLoadedTheSequenceOnlyMeasures) {
  SetHorizontal(0x154);
  SetVertical(0x1EA);
  RunCenteringSequence(device());
  EXPECT_THAT(io(), ElementsAre(In(kCrtcIndex, 0x22),                        // horizontal
                                Out(kCrtcIndex, 0x04), In(kCrtcData, 0x54),  //
                                Out(kCrtcIndex, 0x41), In(kCrtcData, 0x10),  //
                                Out(kCrtcIndex, 0x22),                       //
                                In(kCrtcIndex, 0x22),                        // vertical
                                Out(kCrtcIndex, 0x10), In(kCrtcData, 0xEA),  //
                                Out(kCrtcIndex, 0x07), In(kCrtcData, 0x04),  //
                                Out(kCrtcIndex, 0x40), In(kCrtcData, 0x00),  //
                                Out(kCrtcIndex, 0x22)));
  EXPECT_EQ(state().MeasuredHorizontalSync, 0x154);
  EXPECT_EQ(state().MeasuredVerticalSync, 0x1EA);
}

TEST_F(CenteringTest, ShiftHorizontalSyncAccessOrder) {
  SetHorizontal(0x054, 0x03);
  regs().crtc[0x05] = 0x82;
  state().CenteringOffsets.HorizontalShift = 4;
  ShiftHorizontalSync(device());
  // The start goes from 0x54 to 0x50. The retrace end moves by the same 4 in its low five bits:
  // 0x02 - 4 wraps to 0x1E, and with the kept top bits 0x82 becomes 0x9E. Protection returns only
  // after 0x05, the last locked register written.
  EXPECT_THAT(io(), ElementsAre(In(kCrtcIndex, 0x22),                         //
                                Out(kCrtcIndex, 0x11), In(kCrtcData, 0x8E),   // lift protection
                                Out(kCrtcData, 0x0E),                         //
                                Out(kCrtcIndex, 0x04), In(kCrtcData, 0x54),   // read afresh
                                Out(kCrtcIndex, 0x41), In(kCrtcData, 0x03),   //
                                Out(kCrtcIndex, 0x04), Out(kCrtcData, 0x50),  // start, bits 7-0
                                Out(kCrtcIndex, 0x41), Out(kCrtcData, 0x03),  // start, bit 8
                                Out(kCrtcIndex, 0x05), In(kCrtcData, 0x82),   // retrace end
                                Out(kCrtcData, 0x9E),                         //
                                Out(kCrtcIndex, 0x11), Out(kCrtcData, 0x8E),  // protection back
                                Out(kCrtcIndex, 0x22)));
  ExpectIndexAndProtectionAsBefore();
}

TEST_F(CenteringTest, ShiftHorizontalSyncWrapsThroughBitEightAndMovesTheRetraceEnd) {
  // 0x002 - 4 is negative, which leaves 0xFE in the low byte and a non-zero high byte, so bit 4 of
  // 0x41 is set. That bit follows the whole high byte, as the 0x200 of the last row shows. The
  // retrace end wraps separately within five bits: 0x1F + 4 becomes 0x03.
  const struct {
    uint16_t position;
    uint8_t crtc41_other, crtc05;
    int16_t shift;
    uint8_t crtc04_after, crtc41_after, crtc05_after;
  } cases[] = {
      {0x054, 0x00, 0x82, 4, 0x50, 0x00, 0x9E},
      {0x102, 0x00, 0x82, 4, 0xFE, 0x00, 0x9E},   // out of bit 8
      {0x002, 0x00, 0x82, 4, 0xFE, 0x10, 0x9E},   // below 0: bit 4 set
      {0x002, 0xEF, 0xE0, 4, 0xFE, 0xFF, 0xFC},   // other bits of 0x41 and 0x05 kept
      {0x0FE, 0x00, 0x1F, -4, 0x02, 0x10, 0x03},  // into bit 8
      {0x1FF, 0x00, 0x1F, -1, 0x00, 0x10, 0x00},  // 512: the high byte is non-zero
  };
  for (const auto& c : cases) {
    SetHorizontal(c.position, c.crtc41_other);
    regs().crtc[0x05] = c.crtc05;
    state().CenteringOffsets.HorizontalShift = c.shift;
    ShiftHorizontalSync(device());
    EXPECT_EQ(regs().crtc[0x04], c.crtc04_after) << "position " << c.position;
    EXPECT_EQ(regs().crtc[0x41], c.crtc41_after) << "position " << c.position;
    EXPECT_EQ(regs().crtc[0x05], c.crtc05_after) << "position " << c.position;
  }
  // The log is not cleared between the cases, so this one replay covers all of their writes.
  ExpectIndexAndProtectionAsBefore();
}

TEST_F(CenteringTest, ShiftVerticalSyncAccessOrder) {
  SetVertical(0x1EA, 0x11, 0x01);
  state().CenteringOffsets.VerticalShift = 3;
  ShiftVerticalSync(device());
  // 0x1EA - 3 is 0x1E7, which changes only the low byte. Registers 0x07 and 0x40 are still
  // written, with the 0x15 and 0x01 just read, because the position always goes back as a whole.
  EXPECT_THAT(io(), ElementsAre(In(kCrtcIndex, 0x22),                         //
                                Out(kCrtcIndex, 0x11), In(kCrtcData, 0x8E),   // lift protection
                                Out(kCrtcData, 0x0E),                         //
                                Out(kCrtcIndex, 0x40), In(kCrtcData, 0x01),   // read afresh
                                Out(kCrtcIndex, 0x07), In(kCrtcData, 0x15),   //
                                Out(kCrtcIndex, 0x10), In(kCrtcData, 0xEA),   //
                                Out(kCrtcIndex, 0x10), Out(kCrtcData, 0xE7),  // bits 7-0
                                Out(kCrtcIndex, 0x07), Out(kCrtcData, 0x15),  // bits 8, 9
                                Out(kCrtcIndex, 0x40), Out(kCrtcData, 0x01),  // bit 10
                                Out(kCrtcIndex, 0x11), Out(kCrtcData, 0x8E),  // protection back
                                Out(kCrtcIndex, 0x22)));
  ExpectIndexAndProtectionAsBefore();
}

TEST_F(CenteringTest, ShiftVerticalSyncMovesElevenBitsAndKeepsTheOtherBits) {
  // 0x3FF + 1 carries out of both bits in 0x07 into the one in 0x40. 0x7FE + 4 is 0x802, cut to
  // 0x002, and 0x002 - 4 wraps the other way to 0x7FE.
  const struct {
    uint16_t position;
    int16_t shift;
    uint16_t after;
  } cases[] = {
      {0x1EA, 3, 0x1E7},  {0x1EA, -8, 0x1F2}, {0x100, 1, 0x0FF},
      {0x3FF, -1, 0x400}, {0x7FE, -4, 0x002},  // bits 11-15 dropped
      {0x002, 4, 0x7FE},                       // below 0 wraps to 11 bits
  };
  for (const auto& c : cases) {
    // 0x7B and 0xEF set every bit beside the position bits, so clearing any of them by mistake is
    // seen below.
    SetVertical(c.position, 0x7B, 0xEF);
    state().CenteringOffsets.VerticalShift = c.shift;
    ShiftVerticalSync(device());
    EXPECT_EQ(Vertical(), c.after) << "position " << c.position << " shift " << c.shift;
    EXPECT_EQ(regs().crtc[0x07] & 0x7B, 0x7B);
    EXPECT_EQ(regs().crtc[0x40] & 0xEF, 0xEF);
  }
  ExpectIndexAndProtectionAsBefore();
}

// Register positions and a correction before the sequence, and the positions expected after it.
// The name becomes part of the test name, so it may hold only letters, digits and underscores.
struct ApplyCase {
  const char* name;
  uint16_t horizontal, vertical;  // positions the registers hold
  CenteringCorrection offsets;
  uint16_t horizontal_after, vertical_after;
};

class ApplyCenteringTable : public CenteringTest,
                            public ::testing::WithParamInterface<ApplyCase> {};

// A position moves only when it equals its base, and the two directions are decided separately: a
// vertical shift of 9 is refused while the horizontal one in the same case still goes to 0x050.
TEST_P(ApplyCenteringTable, MovesAPositionOnlyFromItsBaseAndVerticallyAtMostEightLines) {
  const ApplyCase& c = GetParam();
  SetHorizontal(c.horizontal);
  SetVertical(c.vertical);
  state().CenteringOffsets = c.offsets;
  RunCenteringSequence(device());
  EXPECT_EQ(Horizontal(), c.horizontal_after);
  EXPECT_EQ(Vertical(), c.vertical_after);
  // Register 0x11 is counted too, so with nothing to move the protection must not even be lifted.
  if (c.horizontal_after == c.horizontal && c.vertical_after == c.vertical) {
    EXPECT_EQ(CrtcDataWrites(io()), 0u) << "nothing to move, nothing written";
  }
  ExpectIndexAndProtectionAsBefore();
}

// The vertical limit of 8 lines is inclusive both ways. A target below zero, 5 - 8, leaves the
// position at 5, although ShiftVerticalSync called directly would wrap it. BothAtTarget stays put
// because 0x050 is not the base 0x54.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyCenteringTable,
    ::testing::Values(
        ApplyCase{"BothAtBase", 0x054, 0x1EA, {0x54, 0x1EA, 4, 3}, 0x050, 0x1E7},
        ApplyCase{"VerticalByMinusEight", 0x054, 0x1EA, {0x54, 0x1EA, 4, -8}, 0x050, 0x1F2},
        ApplyCase{"VerticalByEight", 0x054, 0x1EA, {0x54, 0x1EA, 0, 8}, 0x054, 0x1E2},
        ApplyCase{"VerticalByNineIsTooFar", 0x054, 0x1EA, {0x54, 0x1EA, 4, 9}, 0x050, 0x1EA},
        ApplyCase{"VerticalByMinusNineIsTooFar", 0x054, 0x1EA, {0, 0x1EA, 0, -9}, 0x054, 0x1EA},
        ApplyCase{"VerticalTargetBelowZero", 0x054, 0x005, {0, 5, 0, 8}, 0x054, 0x005},
        ApplyCase{"HorizontalHasNoBound", 0x054, 0x1EA, {0x54, 0, -0x100, 0}, 0x154, 0x1EA},
        ApplyCase{"BothAtTarget", 0x050, 0x1E7, {0x54, 0x1EA, 4, 3}, 0x050, 0x1E7},
        ApplyCase{"NeitherAtBase", 0x060, 0x1E0, {0x54, 0x1EA, 4, 3}, 0x060, 0x1E0},
        ApplyCase{"NoOffsetsLoaded", 0x054, 0x1EA, {0, 0, 0, 0}, 0x054, 0x1EA},
        ApplyCase{"NoOffsetsAtZero", 0x000, 0x000, {0, 0, 0, 0}, 0x000, 0x000}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run moves both positions off their bases, and that alone keeps the second from moving
// them again.
TEST_F(CenteringTest, ASecondSequenceAfterTheCorrectionWritesNothing) {
  SetHorizontal(0x054);
  SetVertical(0x1EA);
  regs().crtc[0x05] = 0x82;
  SetOffsets(0x54, 0x1EA, 4, 3);
  RunCenteringSequence(device());
  ASSERT_EQ(Horizontal(), 0x050);
  ASSERT_EQ(Vertical(), 0x1E7);
  controller().ClearLog();

  RunCenteringSequence(device());
  EXPECT_EQ(CrtcDataWrites(io()), 0u);
  EXPECT_EQ(Horizontal(), 0x050);
  EXPECT_EQ(Vertical(), 0x1E7);
  // One move turns 0x82 into 0x9E; a second would have left 0x9A.
  EXPECT_EQ(regs().crtc[0x05], 0x9E);
}

// The correction read for a desktop mode takes effect when the desktop comes back, and later
// VM switches leave the corrected picture where it is.
TEST_F(CenteringTest, RegistryCorrectionAppliesOnReturnToTheDesktopAndStays) {
  // This first mode set is made only to learn the value name the driver builds for the current
  // mode. The second one, after the value has been stored under that name, loads the correction.
  host().CallSlot(28, {});
  const std::string name = state().CenteringValueName;
  ASSERT_FALSE(name.empty());
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", name,
                             RegistryData::FromText("340,490,4,-2,"));
  host().CallSlot(28, {});
  ASSERT_EQ(state().CenteringOffsets.HorizontalBase, 340);

  // The positions are put at the bases by hand, 340 being 0x154 and 490 being 0x1EA. Slot 7 then
  // gives 340 - 4 = 336 and 490 + 2 = 492.
  SetHorizontal(340);
  SetVertical(490);
  regs().crtc[0x05] = 0x82;
  host().CallSlot(7, {});  // AfterHiResMode
  EXPECT_EQ(Horizontal(), 336);
  EXPECT_EQ(Vertical(), 492);

  host().CallSlot(1, {.ecx = 0x000C0000});
  controller().ClearLog();
  // Repeating the switch would expose a shift that builds up, as the picture would drift by 4 and
  // 2 each time.
  for (int vm_switch = 0; vm_switch < 3; ++vm_switch) {
    host().CallSlot(9, {.ebx = 0x2000, .ecx = 0x3000, .esi = 0x1000});  // nothing to restore
  }
  EXPECT_EQ(CrtcDataWrites(io()), 0u);
  EXPECT_EQ(Horizontal(), 336);
  EXPECT_EQ(Vertical(), 492);
  EXPECT_EQ(regs().crtc[0x05], 0x9E);
  ExpectIndexAndProtectionAsBefore();
}

}  // namespace
}  // namespace qormini::sim
