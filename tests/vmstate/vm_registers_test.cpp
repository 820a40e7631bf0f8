// Saving and restoring a VM's extended registers through its block, the restore decision, and
// the trap of port 0x3C2.
#include <gmock/gmock.h>

#include "driver/host/entries.h"
#include "tests/vmstate/vmstate_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The two Expected helpers list port accesses one by one, so comparing a run with them pins down
// the order and rules out extra accesses as well as checking the values. They read the registers
// or the block when called, so a test may call them after the save or restore as long as that call
// leaves their source unchanged: a save leaves the registers alone, a restore leaves the block
// alone.
class VmRegistersTest : public VmStateTest {
 protected:
  // Every access of a save, in order, from the register values in place now.
  std::vector<PortAccess> ExpectedSave() {
    // The index register is shared with whoever was interrupted, so its value is read before the
    // first selection and written back after the last one. The CRTC half below follows the same
    // pattern.
    std::vector<PortAccess> out = {In(kSeqIndex, kSeqSaved)};
    for (const KeptRegister& r : kKeptSequencer) {
      out.push_back(Out(kSeqIndex, r.index));
      out.push_back(In(kSeqData, regs().seq[r.index]));
    }
    out.push_back(Out(kSeqIndex, kSeqSaved));
    out.push_back(In(kCrtcIndex, kCrtcSaved));
    for (const KeptRegister& r : kKeptCrtc) {
      out.push_back(Out(kCrtcIndex, r.index));
      out.push_back(In(kCrtcData, regs().crtc[r.index]));
    }
    out.push_back(Out(kCrtcIndex, kCrtcSaved));
    // The miscellaneous output register has no index and comes last. It has no counterpart in
    // ExpectedRegisterWrites, because a restore does not write it back.
    out.push_back(In(kMiscOutputRead, regs().misc));
    return out;
  }

  // Every access of a restore after its centering step, from the VM's block.
  std::vector<PortAccess> ExpectedRegisterWrites(VmHandle vm) {
    const std::vector<uint8_t> block = Block(vm);
    std::vector<PortAccess> out = {In(kSeqIndex, kSeqSaved)};
    for (const KeptRegister& r : kKeptSequencer) {
      out.push_back(Out(kSeqIndex, r.index));
      out.push_back(Out(kSeqData, block[r.offset]));
    }
    out.push_back(Out(kSeqIndex, kSeqSaved));
    out.push_back(In(kCrtcIndex, kCrtcSaved));
    for (const KeptRegister& r : kKeptCrtc) {
      out.push_back(Out(kCrtcIndex, r.index));
      out.push_back(Out(kCrtcData, block[r.offset]));
    }
    out.push_back(Out(kCrtcIndex, kCrtcSaved));
    return out;
  }

  // Compares with the values Start() loaded. Each kept register is reached by changing an index,
  // so a missing write-back shows up here.
  void ExpectIndexesAsBefore() {
    EXPECT_EQ(regs().seq_index, kSeqSaved);
    EXPECT_EQ(regs().crtc_index, kCrtcSaved);
  }
};

// Start() alone does not bring banking into use; EnableBanking does that through slot 1. Until
// then slot 8 must leave both the ports and the 0xEE fill of the block untouched.
TEST_F(VmRegistersTest, SaveBeforeTheFirstSaveAreaRequestTouchesNoPort) {
  Save(kDosVm);
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(Block(kDosVm), Each(kFill));
}

TEST_F(VmRegistersTest, SaveReadsTheKeptRegistersInOffsetOrderIntoTheBlock) {
  EnableBanking();
  // Distinct register values and a set carry make any change by the call visible, since the whole
  // set must come back equal.
  Registers in{.eax = 1, .ebx = kDosVm, .ecx = 3, .edx = 4, .esi = 5, .edi = 6, .carry = true};
  EXPECT_EQ(Call(8, in), in);

  EXPECT_THAT(io(), ElementsAreArray(ExpectedSave()));
  const std::vector<uint8_t> block = Block(kDosVm);
  for (const KeptRegister& r : kKeptSequencer) {
    // Start() gave sequencer register i the value i ^ 0x5A, so offset 5, which keeps register
    // 0x10, must hold 0x4A. Register 0x20 follows the same rule here because the default chip,
    // 0xA8, stores it as read.
    EXPECT_EQ(block[r.offset], r.index ^ 0x5A) << "offset " << int{r.offset};
  }
  for (const KeptRegister& r : kKeptCrtc) {
    EXPECT_EQ(block[r.offset], r.index ^ 0xA5) << "offset " << int{r.offset};
  }
  EXPECT_EQ(block[4], 0x67);
  // These 16 offsets, the 33 kept registers and offset 4 make up all 50 bytes of the block, so no
  // byte goes unchecked.
  for (uint8_t offset : kNeverWritten) EXPECT_EQ(block[offset], kFill) << "offset " << int{offset};
  EXPECT_THAT(Block(kOtherVm), Each(kFill));
  ExpectIndexesAsBefore();
}

TEST_F(VmRegistersTest, RestoreWritesTheFirstHandlesBlockAfterTheCentering) {
  EnableBanking();
  FillBlock(kDosVm);
  // The list must be taken before the restore: it contains the values of CRTC 0x40 and 0x41, which
  // the restore then overwrites with 0xE9 and 0xEA from offsets 41 and 42.
  const std::vector<PortAccess> centering = MeasurementOnly();

  Registers in{.eax = 1, .ebx = kDosVm, .ecx = kOtherVm, .edx = 4, .esi = kOtherVm, .edi = 6};
  EXPECT_EQ(Call(9, in), in);

  std::vector<PortAccess> expected = centering;
  for (const PortAccess& a : ExpectedRegisterWrites(kDosVm)) expected.push_back(a);
  EXPECT_THAT(io(), ElementsAreArray(expected));  // no 0x3C2, no bank register, nothing else
  EXPECT_TRUE(RegistersHoldBlock(kDosVm));
  // Sequencer 0x15 and 0x16 lie between the kept 0x14 and 0x17 but have no place in the block, so
  // they keep their starting values. The output register also stays at 0x67, although offset 4
  // holds 0xEE.
  EXPECT_EQ(regs().seq[0x15], 0x15 ^ 0x5A);
  EXPECT_EQ(regs().seq[0x16], 0x16 ^ 0x5A);
  EXPECT_EQ(regs().misc, 0x67);
  for (uint8_t offset : kNeverWritten) EXPECT_EQ(Block(kDosVm)[offset], kFill);
  ExpectIndexesAsBefore();
}

TEST_F(VmRegistersTest, RestoreWithAGateClosedOnlyCentres) {
  // Both bytes must be nonzero for the registers to be written, so the cases cover both closed and
  // each one closed alone. The handles used below would lead to a restore if the gates were open.
  const struct { uint8_t active, enabled; } gates[] = {{0, 0}, {0, 0xFF}, {0xFF, 0}};
  for (const auto& gate : gates) {
    Start();
    EnableBanking();
    FillBlock(kDosVm);
    // Set after EnableBanking, so that these values are the ones in place when the restore runs.
    state().DisplayDriverActive = gate.active;
    state().BankingEnabled = gate.enabled;
    const std::vector<PortAccess> centering = MeasurementOnly();
    Restore(kDosVm, kOtherVm, kOtherVm);
    EXPECT_THAT(io(), ElementsAreArray(centering))
        << "active " << int{gate.active} << " enabled " << int{gate.enabled};
  }
}

// One row of the decision table: the handles passed in ecx and esi, the transition flags in place,
// and whether the registers of the handle in ebx are expected to be written.
struct DecisionCase {
  VmHandle second, third;
  uint8_t flags;
  bool restored;
};

class RestoreDecision : public VmRegistersTest,
                        public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(RestoreDecision, SecondAndThirdHandlesAndTransitionFlagsDecide) {
  const DecisionCase& c = GetParam();
  EnableBanking();
  FillBlock(kDosVm);
  state().ModeTransitionFlags = c.flags;
  const std::vector<PortAccess> centering = MeasurementOnly();

  Restore(kDosVm, c.second, c.third);

  EXPECT_EQ(RegistersHoldBlock(kDosVm), c.restored);
  // A refused restore still measures the centering positions, so the expected list is the
  // centering and not an empty one.
  if (!c.restored) {
    EXPECT_THAT(io(), ElementsAreArray(centering));
  }
  // The decision reads the flags without using them up; a later restore in the same transition
  // sees them again.
  EXPECT_EQ(state().ModeTransitionFlags, c.flags);
  ExpectIndexesAsBefore();
}

// The first row shows which rule wins: a system VM as third handle with flags 0 would refuse the
// restore, yet SpecialVm2 as second handle overrides that.
INSTANTIATE_TEST_SUITE_P(
    Table, RestoreDecision,
    ::testing::Values(
        // Second is SpecialVm2: always.
        DecisionCase{kSpecialVm2, kSystemVm, 0, true}, DecisionCase{kSpecialVm2, kOtherVm, 0, true},
        DecisionCase{kSpecialVm2, kSpecialVm1, 3, true},
        // Third is SpecialVm1: always.
        DecisionCase{kOtherVm, kSpecialVm1, 0, true}, DecisionCase{kSystemVm, kSpecialVm1, 0, true},
        // Third is the system VM: only while a mode change is under way.
        DecisionCase{kOtherVm, kSystemVm, 0, false}, DecisionCase{kOtherVm, kSystemVm, 1, true},
        DecisionCase{kOtherVm, kSystemVm, 2, true}, DecisionCase{kOtherVm, kSystemVm, 3, true},
        DecisionCase{kSpecialVm1, kSystemVm, 0, false},  // only the third counts for SpecialVm1
        DecisionCase{kSystemVm, kSystemVm, 0, false},
        // Any other third handle: always.
        DecisionCase{kOtherVm, kOtherVm, 0, true}, DecisionCase{kOtherVm, kSpecialVm2, 0, true},
        DecisionCase{kSystemVm, kDosVm, 0, true}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) {
      // Test names must be unique and made of letters, digits or underscores, so handles become
      // words. Those without a name of their own use their top digit: 0x3000 gives "Vm3", as in
      // "SecondVm3ThirdSystemVmFlags1".
      auto name = [](VmHandle vm) -> std::string {
        switch (vm) {
          case kSystemVm:
            return "SystemVm";
          case kSpecialVm1:
            return "SpecialVm1";
          case kSpecialVm2:
            return "SpecialVm2";
          default:
            return "Vm" + std::to_string(vm >> 12);
        }
      };
      const DecisionCase& c = info.param;
      return "Second" + name(c.second) + "Third" + name(c.third) + "Flags" +
             std::to_string(c.flags);
    });

TEST_F(VmRegistersTest, SequencerTwentyIsKeptInWriteFormOnChipB0) {
  // On chip 0xB0 the expected byte is the one read with its bits in reverse order: 0x0C, 00001100,
  // becomes 0x30, 00110000. Other chips store it as read, which 0x80 staying 0x80 on 0x88
  // confirms.
  const struct {
    uint8_t chip, read, stored;
  } cases[] = {{0xB0, 0x01, 0x80}, {0xB0, 0x0C, 0x30}, {0xB0, 0xFF, 0xFF},
               {0xA8, 0x01, 0x01}, {0xA8, 0x0C, 0x0C}, {0x88, 0x80, 0x80}};
  for (const auto& c : cases) {
    Start(c.chip);
    EnableBanking();
    regs().seq[0x20] = c.read;
    Save(kDosVm);
    EXPECT_EQ(Block(kDosVm)[19], c.stored) << "chip " << int{c.chip} << " read " << int{c.read};

    // A value that differs from every stored one, so a restore that skipped the register would be
    // noticed. The stored byte goes out as it is, with no turning back to the read form.
    regs().seq[0x20] = 0x5A;
    Restore(kDosVm, kOtherVm, kOtherVm);
    EXPECT_EQ(regs().seq[0x20], c.stored) << "written as stored, chip " << int{c.chip};
  }
}

TEST_F(VmRegistersTest, RestoreEndsWithTheBlocksCrtc40And41WhateverTheCenteringWrote) {
  EnableBanking();
  FillBlock(kDosVm);
  LoadOffsetsThatMoveBothPositions();

  Restore(kDosVm, kOtherVm, kOtherVm);

  EXPECT_EQ(regs().crtc[0x04], 0xF4);  // the centering ran: 0x154 - 0x60, and 0x04 is not kept
  // The vertical position went from 0x5EA to 0x5E7, and this register holds its low byte.
  EXPECT_EQ(regs().crtc[0x10], 0xE7);
  // Centering uses CRTC 0x40 and 0x41 too, so it has to run before the block is written. In the
  // other order its values would replace the saved 0xE9 and 0xEA.
  EXPECT_EQ(regs().crtc[0x40], Block(kDosVm)[41]);
  EXPECT_EQ(regs().crtc[0x41], Block(kDosVm)[42]);
  EXPECT_TRUE(RegistersHoldBlock(kDosVm));
  ExpectIndexesAsBefore();
}

TEST_F(VmRegistersTest, HandleWithoutAControlBlockIsLeftAlone) {
  EnableBanking();
  Save(kNoBlockVm);
  EXPECT_THAT(io(), IsEmpty());

  const std::vector<PortAccess> centering = MeasurementOnly();
  Restore(kNoBlockVm, kOtherVm, kOtherVm);
  EXPECT_THAT(io(), ElementsAreArray(centering));

  host().ClearLog();
  Registers in{.eax = 0x12, .ebx = kNoBlockVm, .ecx = 4, .carry = true};
  // The handler passed on to must still be called when there is nowhere to record the byte. The
  // last logged argument is 1 here because carry is set.
  EXPECT_EQ(host().TrapMiscOutput(kNoBlockVm, true, 0x12), in);
  EXPECT_THAT(host_calls(), ElementsAre("previous handler(0x7000, 0x4, 0x12, 0x1)"));
}

TEST_F(VmRegistersTest, RestoreOfAHandleWithoutABlockStillCentres) {
  // Without a block there is nothing to write back, but the positions still move from 0x154 to
  // 0xF4 and from 0x5EA to 0x5E7.
  EnableBanking();
  LoadOffsetsThatMoveBothPositions();
  Restore(kNoBlockVm, kOtherVm, kOtherVm);
  EXPECT_EQ(regs().crtc[0x04], 0xF4);
  EXPECT_EQ(regs().crtc[0x10], 0xE7);
  ExpectIndexesAsBefore();
}

TEST_F(VmRegistersTest, TrapRecordsOutputsAndHandsEveryAccessOnUnchangedOnce) {
  const struct {
    uint32_t ecx;
    bool stored;
  } cases[] = {{0x04, true},  {0x0C, true},  {0x14, true},  {0xFFFFFF04, true},
               {0x00, false}, {0x08, false}, {0x10, false}, {0xFFFFFFFB, false}};
  for (const auto& c : cases) {
    BlockBytes(kDosVm)[4] = 0x55;
    host().ClearLog();
    Registers in{.eax = 0xABCD1234,
                 .ebx = kDosVm,
                 .ecx = c.ecx,
                 .edx = 0xD,
                 .esi = 0xE,
                 .edi = 0xF,
                 .carry = false};
    Registers out = in;
    const size_t reached_host_handler = host().default_trap_accesses().size();
    machine_->module().Call(AddressOf(EntryId::kMiscOutputTrap), out);

    EXPECT_EQ(out, in);  // the previous handler changes nothing, and neither does the trap
    // Only the low byte of eax is recorded, 0x34 out of 0xABCD1234. Resetting the byte to 0x55 in
    // each round keeps an earlier record from passing for a new one.
    EXPECT_EQ(Block(kDosVm)[4], c.stored ? 0x34 : 0x55) << "ecx " << c.ecx;
    ASSERT_EQ(host().log().size(), 1u);
    const HostCall& call = host().log()[0];
    EXPECT_EQ(call.op, HostOp::kPreviousHandler);
    EXPECT_EQ(call.args[0].number, kDosVm);
    EXPECT_EQ(call.args[1].number, c.ecx);
    EXPECT_EQ(call.args[2].number, 0xABCD1234u);
    EXPECT_EQ(call.args[3].number, 0u);
    EXPECT_EQ(host().default_trap_accesses().size(), reached_host_handler + 1);
  }
  EXPECT_THAT(io(), IsEmpty());
}

TEST_F(VmRegistersTest, TrapRecordsForTheSystemVmAndBeforeBankingIsInUse) {
  // Unlike a save, the trap does not wait for EnableBanking, and the system VM's block is written
  // like any other.
  host().TrapMiscOutput(kSystemVm, true, 0xE3);
  EXPECT_EQ(Block(kSystemVm)[4], 0xE3);
  EXPECT_THAT(Block(kDosVm), Each(kFill));
  EXPECT_THAT(io(), IsEmpty());
}

TEST_F(VmRegistersTest, OffsetFourKeepsWhicheverCameLaterOfTrapAndSave) {
  EnableBanking();
  host().TrapMiscOutput(kDosVm, true, 0x23);
  Save(kDosVm);
  // The trapped 0x23 did not change the simulated register, which still reads 0x67, so the save
  // replaces the recorded byte.
  EXPECT_EQ(Block(kDosVm)[4], 0x67);  // read through 0x3CC during the save

  host().TrapMiscOutput(kDosVm, true, 0x23);
  EXPECT_EQ(Block(kDosVm)[4], 0x23);

  host().TrapMiscOutput(kDosVm, false, 0x99);  // an input records nothing
  EXPECT_EQ(Block(kDosVm)[4], 0x23);
}

}  // namespace
}  // namespace qormini::sim
