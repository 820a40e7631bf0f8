// The host's notices of mode changes: the transition flags, switching off extended features
// before a VGA mode, saving after it, centring on the way back, and the entries that do
// nothing.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/vmstate/vmstate_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The dispatch numbers of the entries that are called by name below; other entries appear as bare
// numbers.
enum Slot : uint32_t {
  kOnDisplayDriverRegistered = 0,
  kGetSaveAreaBank = 1,
  kBeforeVgaMode = 4,
  kAfterVgaMode = 5,
  kBeforeHiResMode = 6,
  kAfterHiResMode = 7,
  kOnDisplayDriverDisabling = 26,
};

class ModeTransitionsTest : public VmStateTest {};

// Announcing a high-resolution mode sets bit 0 and announcing a VGA mode sets bit 1, in either
// order. Either completion clears both bits, not just its own: 3 becomes 0 after kAfterVgaMode
// alone. The last case shows that other entries leave the flags as they were.
TEST_F(ModeTransitionsTest, TransitionFlagsFollowTheAnnouncementsAndCompletions) {
  const struct {
    uint8_t before;
    std::vector<uint32_t> slots;
    uint8_t after;
  } cases[] = {
      {0, {kBeforeHiResMode}, 1},
      {0, {kBeforeVgaMode}, 2},
      {0, {kBeforeHiResMode, kBeforeVgaMode}, 3},
      {0, {kBeforeVgaMode, kBeforeHiResMode}, 3},
      {2, {kBeforeVgaMode}, 2},
      {0, {kBeforeHiResMode, kBeforeVgaMode, kAfterHiResMode}, 0},
      {0, {kBeforeHiResMode, kBeforeVgaMode, kAfterVgaMode}, 0},
      {3, {kAfterVgaMode}, 0},
      {3, {kAfterHiResMode}, 0},
      {0, {kAfterHiResMode}, 0},
      {1, {kGetSaveAreaBank, kOnDisplayDriverRegistered, kOnDisplayDriverDisabling}, 1},
  };
  for (const auto& c : cases) {
    state().ModeTransitionFlags = c.before;
    // ebx names the VM, which kAfterVgaMode needs for its save; the other entries here get it too.
    for (uint32_t slot : c.slots) Call(slot, {.ebx = kDosVm});
    EXPECT_EQ(state().ModeTransitionFlags, c.after)
        << "from " << int{c.before} << " after " << c.slots.size() << " calls";
  }
}

TEST_F(ModeTransitionsTest, CarryFollowsTheHostContract) {
  const struct {
    uint32_t slot;
    bool cleared;  // otherwise it comes back as it went in
  } cases[] = {{0, true},   {4, false},  {5, false}, {6, true},  {7, true},
               {11, false}, {12, false}, {13, true}, {14, true}, {15, false},
               {16, true},  {17, true},  {26, true}, {8, false}, {9, false}};
  for (const auto& c : cases) {
    // Both inputs are needed: carry set shows whether the entry clears it, and carry clear shows
    // that no entry sets it.
    for (bool carry_in : {false, true}) {
      Registers in{.eax = 0xA,
                   .ebx = kDosVm,
                   .ecx = kOtherVm,
                   .edx = 0xD,
                   .esi = kOtherVm,
                   .edi = 0xF,
                   .carry = carry_in};
      // Starts as a copy of the input, so an entry that changes any register besides the carry
      // fails as well.
      Registers expected = in;
      expected.carry = c.cleared ? false : carry_in;
      EXPECT_EQ(Call(c.slot, in), expected) << "slot " << c.slot << " carry in " << carry_in;
    }
  }
}

struct Seq20Case {
  uint8_t chip, read, written;
};

class BeforeVgaModeSeq20 : public ModeTransitionsTest,
                           public ::testing::WithParamInterface<Seq20Case> {};

// On 0xB0 the value read has its bits in the reverse order of the value written. A read of 0x08 is
// therefore written as 0x10, while 0x10 lands on bit 3 and is cleared to 0x00. The other chips
// listed use one order for both, so 0x0F simply becomes 0x07.
TEST_P(BeforeVgaModeSeq20, ClearsBitThreeOfTheValueInWriteForm) {
  const Seq20Case& c = GetParam();
  Start(c.chip);
  regs().seq[0x20] = c.read;
  Call(kBeforeVgaMode);
  EXPECT_EQ(regs().seq[0x20], c.written);
}

INSTANTIATE_TEST_SUITE_P(Chips, BeforeVgaModeSeq20,
                         ::testing::Values(Seq20Case{0xB0, 0x10, 0x00}, Seq20Case{0xB0, 0x08, 0x10},
                                           Seq20Case{0xB0, 0xFF, 0xF7}, Seq20Case{0xB0, 0x0F, 0xF0},
                                           Seq20Case{0x88, 0x10, 0x10}, Seq20Case{0x88, 0x08, 0x00},
                                           Seq20Case{0x90, 0xFF, 0xF7}, Seq20Case{0x98, 0x0F, 0x07},
                                           Seq20Case{0xA0, 0x08, 0x00}, Seq20Case{0xA8, 0x0F, 0x07},
                                           Seq20Case{0xA8, 0x10, 0x10}),
                         [](const ::testing::TestParamInfo<Seq20Case>& info) {
                           char name[24];
                           // Chip and read value together make the name unique, since several
                           // chips appear more than once.
                           std::snprintf(name, sizeof name, "Chip%02XRead%02X", info.param.chip,
                                         info.param.read);
                           return std::string(name);
                         });

TEST_F(ModeTransitionsTest, BeforeVgaModeOnEarlierChipsTouchesNoCrtcPort) {
  for (uint8_t chip : {0x88, 0x90, 0x98, 0xA0}) {
    Start(chip);
    regs().seq[0x20] = 0xFF;
    Call(kBeforeVgaMode);
    EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, kSeqSaved),                  //
                                  Out(kSeqIndex, 0x20), In(kSeqData, 0xFF),  //
                                  Out(kSeqData, 0xF7),                       // bit 3 off
                                  Out(kSeqIndex, kSeqSaved)))
        << "chip " << int{chip};
    // The expected values are 0xFF and 0xFE, with both feature bits set, so clearing bit 7 or bit
    // 6 would be noticed.
    EXPECT_EQ(regs().crtc[0x5A], 0x5A ^ 0xA5);
    EXPECT_EQ(regs().crtc[0x5B], 0x5B ^ 0xA5);
    EXPECT_EQ(state().ModeTransitionFlags, 2);
  }
}

TEST_F(ModeTransitionsTest, BeforeVgaModeOnA8AndB0AlsoSwitchesOffCrtc5AAnd5BBits) {
  // Every other bit is kept as read, whether it was set or clear.
  const struct {
    // The first pair has all bits set, the second just the bit to be cleared, and the third has
    // that bit clear already and must come back unchanged.
    uint8_t read5a, read5b, written5a, written5b;
  } cases[] = {{0xFF, 0xFF, 0x7F, 0xBF}, {0x80, 0x40, 0x00, 0x00}, {0x5A, 0xA5, 0x5A, 0xA5}};
  for (uint8_t chip : {0xA8, 0xB0}) {
    for (const auto& c : cases) {
      Start(chip);
      // Zero reads the same in either bit order, so one expected sequence serves both chips.
      regs().seq[0x20] = 0x00;
      regs().crtc[0x5A] = c.read5a;
      regs().crtc[0x5B] = c.read5b;
      Call(kBeforeVgaMode);  // banking not in use yet: the registers change all the same
      EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, kSeqSaved),                  //
                                    Out(kSeqIndex, 0x20), In(kSeqData, 0x00),  //
                                    Out(kSeqData, 0x00),                       //
                                    In(kCrtcIndex, kCrtcSaved),                // 0x20 selected
                                    Out(kCrtcIndex, 0x5A), In(kCrtcData, c.read5a),  //
                                    Out(kCrtcData, c.written5a),                     // bit 7 off
                                    Out(kCrtcIndex, 0x5B), In(kCrtcData, c.read5b),  //
                                    Out(kCrtcData, c.written5b),                     // bit 6 off
                                    Out(kCrtcIndex, kCrtcSaved),                     // CRTC first
                                    Out(kSeqIndex, kSeqSaved)))  // sequencer last
          << "chip " << int{chip} << " read " << int{c.read5a} << ", " << int{c.read5b};
      EXPECT_EQ(regs().seq_index, kSeqSaved);
      EXPECT_EQ(regs().crtc_index, kCrtcSaved);
      EXPECT_EQ(state().ModeTransitionFlags, 2);
    }
  }
}

// The flags are cleared for both VMs, but only kDosVm gets its registers saved. The skipped VM
// comes first, while its block still holds the fill pattern, so any byte stored for it would show.
TEST_F(ModeTransitionsTest, AfterVgaModeSavesTheVmUnlessItIsSpecialVm2) {
  Start(0xA8, {kSystemVm, kDosVm, kSpecialVm2});
  EnableBanking();
  state().ModeTransitionFlags = 3;
  Call(kAfterVgaMode, {.ebx = kSpecialVm2});
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(Block(kSpecialVm2), Each(kFill));

  state().ModeTransitionFlags = 2;
  Call(kAfterVgaMode, {.ebx = kDosVm});
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_EQ(Block(kDosVm)[5], 0x10 ^ 0x5A);
  EXPECT_EQ(Block(kDosVm)[4], 0x67);
  // Reading the miscellaneous output register is the last port access of the save, and the value
  // goes to byte 4 of the block.
  EXPECT_EQ(io().back(), In(kMiscOutputRead, 0x67));
}

// EnableBanking is deliberately not called: until banking is in use, the notice has no save to
// make and must not touch the VM's block.
TEST_F(ModeTransitionsTest, AfterVgaModeBeforeTheFirstSaveAreaRequestOnlyClearsTheFlags) {
  state().ModeTransitionFlags = 2;
  Call(kAfterVgaMode, {.ebx = kDosVm});
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(Block(kDosVm), Each(kFill));
}

// No announcement precedes the call and the flags are 0, so the centring cannot depend on them.
// The offsets loaded first are what makes it write new positions instead of just measuring.
TEST_F(ModeTransitionsTest, AfterHiResModeCentresEvenWithNoChangeAnnounced) {
  LoadOffsetsThatMoveBothPositions();
  Call(kAfterHiResMode);
  EXPECT_EQ(regs().crtc[0x04], 0xF4);
  EXPECT_EQ(regs().crtc[0x41] & 0x10, 0);
  EXPECT_EQ(regs().crtc[0x10], 0xE7);
  EXPECT_EQ(state().MeasuredHorizontalSync, 0x154);
  EXPECT_EQ(state().MeasuredVerticalSync, 0x5EA);
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_EQ(regs().crtc_index, kCrtcSaved);
}

// The miscellaneous output is read ahead of the centring accesses. A second registration
// overwrites the recorded value, so 0xE3 replaces 0x67.
TEST_F(ModeTransitionsTest, OnDisplayDriverRegisteredRecordsTheMiscOutputThenCentres) {
  const std::vector<PortAccess> centering = MeasurementOnly();
  Call(kOnDisplayDriverRegistered);
  std::vector<PortAccess> expected = {In(kMiscOutputRead, 0x67)};
  expected.insert(expected.end(), centering.begin(), centering.end());
  EXPECT_THAT(io(), ElementsAreArray(expected));
  EXPECT_EQ(state().RegisteredMiscOutput, 0x67);

  regs().misc = 0xE3;
  Call(kOnDisplayDriverRegistered);
  EXPECT_EQ(state().RegisteredMiscOutput, 0xE3);

  LoadOffsetsThatMoveBothPositions();
  Call(kOnDisplayDriverRegistered);
  EXPECT_EQ(regs().crtc[0x04], 0xF4);
}

// Saving and restoring depend on different state: disabling clears DisplayDriverActive but leaves
// BankingEnabled at 0xFF. A save therefore still works, while a restore is reduced to the centring
// accesses.
TEST_F(ModeTransitionsTest, DisablingStopsTheRestoreUntilTheNextSaveAreaRequest) {
  EnableBanking();
  Call(kOnDisplayDriverDisabling);
  EXPECT_EQ(state().DisplayDriverActive, 0);
  EXPECT_EQ(state().BankingEnabled, 0xFF);

  Save(kDosVm);  // still saves
  EXPECT_EQ(Block(kDosVm)[5], 0x10 ^ 0x5A);

  FillBlock(kDosVm);
  controller().ClearLog();
  const std::vector<PortAccess> centering = MeasurementOnly();
  Restore(kDosVm, kOtherVm, kOtherVm);
  EXPECT_THAT(io(), ElementsAreArray(centering));

  // A new save area request makes the driver active again, and the same restore now loads the
  // registers from the block.
  Call(kGetSaveAreaBank, {.ecx = 0x000C0000});
  Restore(kDosVm, kOtherVm, kOtherVm);
  EXPECT_TRUE(RegistersHoldBlock(kDosVm));
}

TEST_F(ModeTransitionsTest, EntriesThatDoNothingTouchNoPortAndNoState) {
  EnableBanking();
  // Both flags are set so that an entry that wrongly clears them would change the state.
  state().ModeTransitionFlags = 3;
  host().ClearLog();
  DeviceState before;
  // Copying raw bytes takes the padding along, so the memcmp at the end cannot differ over bytes
  // that no member uses.
  std::memcpy(&before, &state(), sizeof before);
  for (uint32_t slot : {11u, 12u, 13u, 14u, 15u, 16u, 17u}) {
    Call(slot, {.ebx = kDosVm, .carry = true});
  }
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(host().log(), IsEmpty());
  EXPECT_EQ(std::memcmp(&before, &state(), sizeof before), 0);
}

// Every entry, on paths where it touches registers, leaves both index ports as it found them.
TEST_F(ModeTransitionsTest, EveryEntryLeavesBothIndexPortsAsItFoundThem) {
  // One chip without the extra CRTC steps before a VGA mode, and the two that have them.
  for (uint8_t chip : {0x88, 0xA8, 0xB0}) {
    Start(chip);
    EnableBanking();
    const struct {
      uint32_t slot;
      Registers in;
    } cases[] = {
        {0, {}},
        {1, {.ecx = 0x000D0000}},
        {2, {}},
        {3, {}},
        {4, {}},
        {5, {.ebx = kDosVm}},
        {6, {}},
        {7, {}},
        {8, {.ebx = kDosVm}},
        {9, {.ebx = kDosVm, .ecx = kOtherVm, .esi = kOtherVm}},
        {11, {}},
        {12, {}},
        {13, {}},
        {14, {}},
        {15, {}},
        {16, {}},
        {17, {}},
        {22, {}},
        {23, {}},
        {26, {}},
        {32, {}},
        {33, {}},
        {36, {}},
        {37, {}},
        {42, {}},
    };
    // Each call gets its own pair of indexes, so a value left by the previous entry cannot pass
    // for a restored one. With 25 entries the sequencer index runs from 0x01 to 0x19 and the CRTC
    // index from 0x81 to 0x99. The two always differ, so restoring one port with the other's value
    // fails.
    uint8_t index = 0x01;
    for (const auto& c : cases) {
      LoadOffsetsThatMoveBothPositions();  // so that the centering writes where it runs
      regs().seq_index = index;
      regs().crtc_index = static_cast<uint8_t>(index + 0x80);
      Call(c.slot, c.in);
      EXPECT_EQ(regs().seq_index, index) << "chip " << int{chip} << " slot " << c.slot;
      EXPECT_EQ(regs().crtc_index, index + 0x80) << "chip " << int{chip} << " slot " << c.slot;
      ++index;
    }
  }
}

}  // namespace
}  // namespace qormini::sim
