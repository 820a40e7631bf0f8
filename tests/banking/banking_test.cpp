// Save-area banks, the bank select/restore pairs and the hardware queries, driven through the
// host's dispatch slots with the host's registers.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using port::kSeqData, port::kSeqIndex;
// In 64 KiB banks these sizes hold 16, 32 and 64 banks, so the last valid bank numbers in the
// tables below are 15, 31 and 63.
constexpr uint8_t k1M = 0x00, k2M = 0x40, k4M = 0x80;  // sequencer 0x10 bits 7-6

// Indexes into the host's dispatch table, as CallSlot takes them. The enum is unscoped so that the
// tests can list its values in loops over uint32_t.
enum Slot : uint32_t {
  kGetSaveAreaBank = 1,
  kSelectSaveAreaBank = 2,
  kRestoreBank = 3,
  kSelectLatchBank = 22,
  kRestoreLatchBank = 23,
  kGetCurrentBank = 32,
  kGetCurrentBankToo = 33,
  kGetVideoMemorySize = 36,
  kGetBankGeometry = 37,
  kGetChipId = 42,
};

// A test calls LoadWith first, then EnableBanking if it uses the select or restore slots, because
// those do nothing until a save-area bank has been asked for.
class BankingTest : public DriverTest {
 protected:
  // The index is set after loading to 0x07, a register that no bank entry selects. An entry that
  // fails to put the index back therefore shows, and the port logs can expect In and Out of 0x07.
  void LoadWith(uint8_t seq10, uint8_t chip = 0xA8) {
    LoadAndClear({.crtc50 = chip, .seq10 = seq10});
    regs().seq_index = 0x07;
  }
  // Starting from kRecognisableEntry lets a test compare the whole register set, so that a
  // register changed by mistake shows as well as a wrong answer.
  Registers Call(uint32_t slot, Registers in = kRecognisableEntry) {
    return host().CallSlot(slot, in);
  }
  // The offset goes in through ECX. Besides answering, the call stores the save-area bank and
  // turns banking on, which is what EnableBanking uses it for.
  Registers AskForBank(uint32_t offset) {
    Registers in = kRecognisableEntry;
    in.ecx = offset;
    return Call(kGetSaveAreaBank, in);
  }
  // Asks for the bank at `offset`, then forgets the accesses so far.
  void EnableBanking(uint32_t offset = 0x000C0000) {
    // The default offset 0x000C0000 is the start of bank 12 (0xC0000 / 0x10000), the bank that the
    // select tests then expect in both registers.
    AskForBank(offset);
    controller().ClearLog();
  }
};

// One request and its expected answer in EAX, EDX and ECX. Normally the offset is rounded up to a
// bank boundary, and the size is 0x10000, or 0x8000 for the last bank. When no whole bank is left,
// the limit answer repeats the offset as size and start, gives bits 16 to 23 of it as the bank,
// and stores nothing.
struct SaveAreaCase {
  uint8_t seq10;
  uint32_t offset;
  uint32_t bank, size, start;
  uint8_t save_area_bank_after;  // 0x77: unchanged from before the call
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it; without it
// the case would appear as raw bytes.
void PrintTo(const SaveAreaCase& c, std::ostream* os) {
  char text[96];
  // The longest text, with every number at its widest, is 85 characters, so nothing is cut off.
  std::snprintf(text, sizeof text,
                "{seq10 0x%02X, offset 0x%08X -> bank %u, size 0x%X, start 0x%08X}", c.seq10,
                c.offset, c.bank, c.size, c.start);
  *os << text;
}

// Adds the table's parameter to the loading helpers. Each suite instantiated below covers one
// memory size.
class SaveAreaBankTable : public BankingTest, public ::testing::WithParamInterface<SaveAreaCase> {};

TEST_P(SaveAreaBankTable, AnswersInEaxEdxEcxWithCarryClear) {
  const SaveAreaCase& c = GetParam();
  LoadWith(c.seq10);
  // The same marker as kUnchanged below. No case expects bank 0x77, so a stored bank cannot be
  // mistaken for an untouched field.
  state().SaveAreaBank = 0x77;

  Registers out = AskForBank(c.offset);

  Registers expected = kRecognisableEntry;
  expected.eax = c.bank;
  expected.edx = c.size;
  expected.ecx = c.start;
  expected.carry = false;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(state().SaveAreaBank, c.save_area_bank_after);
  // Both flags are expected after the limit answer too: asking is enough to turn banking on, even
  // when no bank is stored.
  EXPECT_EQ(state().DisplayDriverActive, 0xFF);
  EXPECT_EQ(state().BankingEnabled, 0xFF);
  // The answer may not cost a port access, so the memory size has to be known since loading.
  EXPECT_THAT(io(), IsEmpty());
}

constexpr uint8_t kUnchanged = 0x77;

// GoogleTest needs unique names of letters, digits and underscores within a suite. The name holds
// the offset alone, so one suite cannot list the same offset twice.
std::string SaveAreaCaseName(const ::testing::TestParamInfo<SaveAreaCase>& info) {
  char name[24];
  std::snprintf(name, sizeof name, "Offset%08X", info.param.offset);
  return name;
}

// 0x000C0000 lies on a boundary and gives bank 12; one byte further rounds up to 0x000D0000, bank
// 13. From 0x000F0001 on, rounding up would pass the last bank, 15, and the limit answer applies.
INSTANTIATE_TEST_SUITE_P(
    OneMegabyte, SaveAreaBankTable,
    ::testing::Values(SaveAreaCase{k1M, 0x000C0000, 12, 0x10000, 0x000C0000, 12},
                      SaveAreaCase{k1M, 0x000C0001, 13, 0x10000, 0x000D0000, 13},
                      SaveAreaCase{k1M, 0x000E0001, 15, 0x8000, 0x000F0000, 15},
                      SaveAreaCase{k1M, 0x000F0000, 15, 0x8000, 0x000F0000, 15},
                      SaveAreaCase{k1M, 0x00000000, 0, 0x10000, 0x00000000, 0},
                      // No whole bank left: the limit answer.
                      SaveAreaCase{k1M, 0x000F0001, 15, 0x000F0001, 0x000F0001, kUnchanged},
                      SaveAreaCase{k1M, 0x000FFFFF, 15, 0x000FFFFF, 0x000FFFFF, kUnchanged},
                      // At and beyond the end of memory, on a bank boundary or not.
                      SaveAreaCase{k1M, 0x00100000, 16, 0x00100000, 0x00100000, kUnchanged},
                      SaveAreaCase{k1M, 0x00100001, 16, 0x00100001, 0x00100001, kUnchanged},
                      SaveAreaCase{k1M, 0x00420000, 0x42, 0x00420000, 0x00420000, kUnchanged}),
    SaveAreaCaseName);

// The last case also guards the rounding: adding 0xFFFF to 0xFFFFFFFF in 32 bits wraps round to
// bank 0, which would look valid, while the limit answer is expected.
INSTANTIATE_TEST_SUITE_P(
    FourMegabytes, SaveAreaBankTable,
    ::testing::Values(SaveAreaCase{k4M, 0x003E8000, 63, 0x8000, 0x003F0000, 63},
                      SaveAreaCase{k4M, 0x003E0000, 62, 0x10000, 0x003E0000, 62},
                      SaveAreaCase{k4M, 0x003F0000, 63, 0x8000, 0x003F0000, 63},
                      SaveAreaCase{k4M, 0x003F0001, 63, 0x003F0001, 0x003F0001, kUnchanged},
                      SaveAreaCase{k4M, 0x00400000, 64, 0x00400000, 0x00400000, kUnchanged},
                      // Bank 0x100 would read as bank 0 if cut to 8 bits before the test.
                      SaveAreaCase{k4M, 0x01000000, 0x00, 0x01000000, 0x01000000, kUnchanged},
                      SaveAreaCase{k4M, 0x01000001, 0x00, 0x01000001, 0x01000001, kUnchanged},
                      SaveAreaCase{k4M, 0xFFFFFFFF, 0xFF, 0xFFFFFFFF, 0xFFFFFFFF, kUnchanged}),
    SaveAreaCaseName);

// The same edges for 32 banks: 0x001E0001 still rounds up to bank 31, and one byte past the start
// of bank 31 no longer fits.
INSTANTIATE_TEST_SUITE_P(
    TwoMegabytes, SaveAreaBankTable,
    ::testing::Values(SaveAreaCase{k2M, 0x001E0001, 31, 0x8000, 0x001F0000, 31},
                      SaveAreaCase{k2M, 0x001F0001, 31, 0x001F0001, 0x001F0001, kUnchanged},
                      SaveAreaCase{k2M, 0x00200000, 32, 0x00200000, 0x00200000, kUnchanged}),
    SaveAreaCaseName);

TEST_F(BankingTest, BankEntriesDoNothingBeforeTheFirstSaveAreaRequest) {
  LoadWith(k1M);
  // Values other than the initial 0xFF and 0 of the two saved fields, so that a bank saved too
  // early would show.
  regs().seq[0x15] = 3;
  regs().seq[0x16] = 4;
  for (uint32_t slot : {kSelectSaveAreaBank, kRestoreBank, kSelectLatchBank, kRestoreLatchBank}) {
    Call(slot);
  }
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_EQ(state().SavedBank, 0xFF);
  EXPECT_EQ(state().SavedLatchBank, 0);
}

TEST_F(BankingTest, SelectSaveAreaBankSavesTheReadBankAndSelectsTheSaveAreaBankInBoth) {
  LoadWith(k1M);
  EnableBanking(0x000C0000);
  // The two banks differ, so the test can tell that the read bank, 6, is saved and the write bank,
  // 5, is not.
  regs().seq[0x15] = 5;
  regs().seq[0x16] = 6;

  Registers out = Call(kSelectSaveAreaBank);

  // Reading the old bank leaves the index at 0x16, so the new bank goes straight to the data port.
  // In the word 0x0C15 the low byte selects register 0x15 and the high byte is its value, 12.
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07),      // save the index
                                Out(kSeqIndex, 0x16),     // read bank
                                In(kSeqData, 6),          //
                                Out(kSeqData, 12),        // read bank = save-area bank
                                OutW(kSeqIndex, 0x0C15),  // write bank, one word output
                                Out(kSeqIndex, 0x07)));   // index back
  EXPECT_EQ(regs().seq[0x15], 12);
  EXPECT_EQ(regs().seq[0x16], 12);
  EXPECT_EQ(state().SavedBank, 6);
  EXPECT_EQ(regs().seq_index, 0x07);
  EXPECT_EQ(out, kRecognisableEntry);  // no output, carry as it came in
}

TEST_F(BankingTest, SecondSelectChangesNothingAndRestorePutsBackTheFirstReadBank) {
  LoadWith(k1M);
  EnableBanking(0x000C0000);
  regs().seq[0x15] = 5;
  regs().seq[0x16] = 6;
  Call(kSelectSaveAreaBank);
  controller().ClearLog();

  // If this call saved again, it would store 12, the save-area bank now selected, and the host's
  // bank 6 would be lost.
  Call(kSelectSaveAreaBank);
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_EQ(state().SavedBank, 6);

  Registers out = Call(kRestoreBank);
  // The saved read bank goes into both registers; the earlier write bank, 5, is not brought back.
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07),      //
                                Out(kSeqIndex, 0x15),     // still the save-area bank?
                                In(kSeqData, 12),         //
                                OutW(kSeqIndex, 0x0615),  // write bank
                                OutW(kSeqIndex, 0x0616),  // read bank
                                Out(kSeqIndex, 0x07)));
  EXPECT_EQ(regs().seq[0x15], 6);
  EXPECT_EQ(regs().seq[0x16], 6);
  // 0xFF marks the field as empty, which is what lets the next select save and makes a further
  // restore do nothing.
  EXPECT_EQ(state().SavedBank, 0xFF);
  EXPECT_EQ(out, kRecognisableEntry);

  controller().ClearLog();
  Call(kRestoreBank);  // nothing saved any more
  EXPECT_THAT(io(), IsEmpty());
}

TEST_F(BankingTest, RestoreBankLeavesABankThatSomeoneElseSelectedAndForgetsItsOwn) {
  LoadWith(k1M);
  EnableBanking(0x000C0000);
  regs().seq[0x16] = 6;
  Call(kSelectSaveAreaBank);
  regs().seq[0x15] = 9;  // the display driver moved the write bank meanwhile
  controller().ClearLog();

  Call(kRestoreBank);

  // Register 0x15 holds 9 rather than the save-area bank 12, so the restore writes no bank at all
  // and only puts the index back.
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07), Out(kSeqIndex, 0x15), In(kSeqData, 9),
                                Out(kSeqIndex, 0x07)));
  EXPECT_EQ(regs().seq[0x15], 9);
  EXPECT_EQ(regs().seq[0x16], 12);
  EXPECT_EQ(state().SavedBank, 0xFF);

  // Empty again: the next select saves afresh.
  controller().ClearLog();
  // The read bank still holds 12 from the first select, so 12 is what the fresh save records.
  Call(kSelectSaveAreaBank);
  EXPECT_EQ(state().SavedBank, 12);
}

TEST_F(BankingTest, SelectLatchBankSavesTheReadBankEveryTime) {
  LoadWith(k2M);
  // On a 2 MiB card offset 0x00100000 is bank 16.
  EnableBanking(0x00100000);
  regs().seq[0x15] = 2;
  regs().seq[0x16] = 3;

  Call(kSelectLatchBank);
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07),   //
                                Out(kSeqIndex, 0x16),  // read bank, saved
                                In(kSeqData, 3),       //
                                Out(kSeqData, 16),     // read bank = save-area bank
                                Out(kSeqIndex, 0x15),  // write bank, byte by byte
                                Out(kSeqData, 16),     //
                                Out(kSeqIndex, 0x07)));
  EXPECT_EQ(state().SavedLatchBank, 3);
  EXPECT_EQ(regs().seq[0x15], 16);
  EXPECT_EQ(regs().seq[0x16], 16);

  // A second select before the restore saves the save-area bank over the first value.
  Call(kSelectLatchBank);
  EXPECT_EQ(state().SavedLatchBank, 16);
}

// Unlike kRestoreBank, this restore neither looks at the write bank first nor empties its saved
// value, so a second call repeats the same six accesses.
TEST_F(BankingTest, RestoreLatchBankWritesTheSavedValueToBothBankRegisters) {
  LoadWith(k2M);
  EnableBanking(0x00100000);
  regs().seq[0x16] = 3;
  Call(kSelectLatchBank);
  controller().ClearLog();

  for (int call = 0; call < 2; ++call) {
    Call(kRestoreLatchBank);
    EXPECT_EQ(regs().seq[0x15], 3);
    EXPECT_EQ(regs().seq[0x16], 3);
  }
  EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07), Out(kSeqIndex, 0x15), Out(kSeqData, 3),
                                Out(kSeqIndex, 0x16), Out(kSeqData, 3), Out(kSeqIndex, 0x07),
                                In(kSeqIndex, 0x07), Out(kSeqIndex, 0x15), Out(kSeqData, 3),
                                Out(kSeqIndex, 0x16), Out(kSeqData, 3), Out(kSeqIndex, 0x07)));
  EXPECT_EQ(state().SavedLatchBank, 3);
}

// SavedLatchBank has no empty marker: it starts as 0, and the restore writes that 0 as if it were
// a saved bank.
TEST_F(BankingTest, RestoreLatchBankBeforeAnySelectSelectsBankZero) {
  LoadWith(k1M);
  EnableBanking();
  regs().seq[0x15] = 4;
  regs().seq[0x16] = 5;
  Call(kRestoreLatchBank);
  EXPECT_EQ(regs().seq[0x15], 0);
  EXPECT_EQ(regs().seq[0x16], 0);
}

TEST_F(BankingTest, BothCurrentBankSlotsAnswerWithTheWriteBankInEdxAndCarrySet) {
  // Banking is not enabled here: the current-bank query answers even before the first save-area
  // request.
  LoadWith(k1M);
  regs().seq[0x15] = 0x2A;
  // Differs from the write bank, so an answer taken from the read bank register would be noticed.
  regs().seq[0x16] = 0x11;
  for (uint32_t slot : {kGetCurrentBank, kGetCurrentBankToo}) {
    controller().ClearLog();
    Registers in = kRecognisableEntry;
    in.carry = false;
    Registers out = Call(slot, in);

    Registers expected = kRecognisableEntry;
    expected.edx = 0x2A;
    expected.carry = true;
    EXPECT_EQ(out, expected) << "slot " << slot;
    EXPECT_THAT(io(), ElementsAre(In(kSeqIndex, 0x07), Out(kSeqIndex, 0x15), In(kSeqData, 0x2A),
                                  Out(kSeqIndex, 0x07)))
        << "slot " << slot;
  }
}

TEST_F(BankingTest, QueriesAnswerInTheirRegistersWithoutPortAccess) {
  LoadWith(k4M, 0xB0);
  Registers in = kRecognisableEntry;
  in.carry = false;
  Registers expected = in;

  // 4 MiB, as the k4M setting gives; the bank size below is 64 KiB.
  expected.ecx = 0x400000;
  expected.carry = true;
  EXPECT_EQ(Call(kGetVideoMemorySize, in), expected);

  expected = in;
  expected.edx = 0x10000;
  expected.eax = 0;
  expected.carry = true;
  EXPECT_EQ(Call(kGetBankGeometry, in), expected);

  for (bool carry : {false, true}) {  // no defined carry: it comes back as it went in
    in.carry = carry;
    expected = in;
    expected.eax = 0xB0;
    EXPECT_EQ(Call(kGetChipId, in), expected);
  }
  EXPECT_THAT(io(), IsEmpty());
}

TEST_F(BankingTest, EveryBankEntryLeavesBothIndexPortsAsItFoundThem) {
  LoadWith(k1M);
  EnableBanking();
  // kSelectSaveAreaBank comes twice so that both its saving path and its do-nothing path run, and
  // kRestoreBank then finds a saved bank.
  for (uint32_t slot : {kGetSaveAreaBank, kSelectSaveAreaBank, kSelectSaveAreaBank, kRestoreBank,
                        kSelectLatchBank, kRestoreLatchBank, kGetCurrentBank, kGetCurrentBankToo,
                        kGetVideoMemorySize, kGetBankGeometry, kGetChipId}) {
    // The two index values differ from each other and from slot to slot. The highest, 0x60 + 42 =
    // 0x8A, still fits in a byte.
    regs().seq_index = static_cast<uint8_t>(0x30 + slot);
    regs().crtc_index = static_cast<uint8_t>(0x60 + slot);
    Call(slot);
    EXPECT_EQ(regs().seq_index, 0x30 + slot) << "slot " << slot;
    EXPECT_EQ(regs().crtc_index, 0x60 + slot) << "slot " << slot;
  }
}

}  // namespace
}  // namespace qormini::sim
