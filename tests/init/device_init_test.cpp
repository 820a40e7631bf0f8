// Loading the driver: chip identification, memory sizing, the refusals and what each leaves
// done, the dispatch table, and the control messages.
#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "driver/host/entries.h"
#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using port::kCrtcData, port::kCrtcIndex, port::kMiscOutputWrite, port::kSeqData, port::kSeqIndex;

// Loads the driver into an emulated host and judges each outcome from four records: the port log,
// the host call log, the driver's state and the controller registers. A load first notes the
// system VM, then maps physical 0xA0000, identifies the chip, sizes memory, reads the registry,
// reserves the control block area, fills the dispatch table and takes over port 0x3C2. A refusal
// stops at its step, so the tests tell how far it got by which results exist. Registers and host
// options are set before the load, and a case that needs a second full load calls Reset first,
// since a loaded driver ignores further initialisation.
class DeviceInitTest : public DriverTest {};

// One value of CRTC register 0x50 and the chip id that must end up in the state. Zero serves as
// the refusal mark because a refused chip leaves ChipId at 0.
struct ChipCase {
  uint8_t crtc50;
  uint8_t chip_id;  // 0: refused
};

class ChipIdentification : public DeviceInitTest, public ::testing::WithParamInterface<ChipCase> {};

// The id is the register with its low three bits dropped: 0x8F gives 0x88 and 0xB7 gives 0xB0. The
// CRTC index must come back on both outcomes, so it is primed with a value other than the 0x50 the
// driver selects.
TEST_P(ChipIdentification, KeepsBitsSevenToThreeAndRefusesUnknownChips) {
  regs().crtc_index = 0x2C;
  bool loaded = Load({.crtc50 = GetParam().crtc50});
  EXPECT_EQ(loaded, GetParam().chip_id != 0);
  EXPECT_EQ(state().ChipId, GetParam().chip_id);
  EXPECT_EQ(regs().crtc_index, 0x2C);
}

// Covers each accepted id, revision bits set at both ends of the range (0x8F, 0xB7), and the
// nearest ids outside it, 0x80 and 0xB8, which are refused.
INSTANTIATE_TEST_SUITE_P(Crtc50, ChipIdentification,
                         ::testing::Values(ChipCase{0x88, 0x88}, ChipCase{0x8F, 0x88},
                                           ChipCase{0x90, 0x90}, ChipCase{0x98, 0x98},
                                           ChipCase{0xA0, 0xA0}, ChipCase{0xA8, 0xA8},
                                           ChipCase{0xB0, 0xB0}, ChipCase{0xB7, 0xB0},
                                           ChipCase{0x80, 0}, ChipCase{0xB8, 0}, ChipCase{0x00, 0},
                                           ChipCase{0xFF, 0}));

// Bits 7-6 decide alone: 00 gives 1 MB, 01 gives 2 MB, and bit 7 set gives 4 MB whatever bit 6
// holds. 0x3F and 0x7F set all the lower bits to show that they have no effect.
TEST_F(DeviceInitTest, SizesVideoMemoryFromSequencer10BitsSevenAndSix) {
  const struct {
    uint8_t seq10;
    uint32_t bytes;
  } cases[] = {
      {0x00, 0x100000}, {0x3F, 0x100000}, {0x7F, 0x200000}, {0x80, 0x400000}, {0xFF, 0x400000}};
  for (const auto& c : cases) {
    // Without a fresh machine the second load would be ignored as a repeat and the size of the
    // first case would remain.
    Reset();
    ASSERT_TRUE(Load({.seq10 = c.seq10}));
    EXPECT_EQ(state().VideoMemorySize, c.bytes) << "seq 0x10 = " << int{c.seq10};
  }
}

// Pins the full sequence, so a reordered, added or dropped access fails here. With bit 7 of
// sequencer 0x19 clear, the product key under HKEY_LOCAL_MACHINE is not opened and the only
// registry call is the attempt on the settings key.
TEST_F(DeviceInitTest, SuccessfulLoadAccessesPortsAndHostInOrder) {
  regs().crtc_index = 0x11;
  regs().seq_index = 0x03;
  ASSERT_TRUE(Load({.crtc50 = 0xA9, .seq10 = 0x40}));
  EXPECT_THAT(
      io(), ElementsAre(In(kCrtcIndex, 0x11),                       // save the CRTC index
                        Out(kCrtcIndex, 0x50),                      // chip identification
                        In(kCrtcData, 0xA9), Out(kSeqIndex, 0x10),  // memory size; index not saved
                        In(kSeqData, 0x40), Out(kSeqIndex, 0x19),   // aperture gate: bit 7 clear
                        In(kSeqData, 0x00), Out(kCrtcIndex, 0x11)));  // CRTC index back, last
  EXPECT_THAT(host_calls(),
              ElementsAre("_MapPhysToLinear(0xA0000, 0x10000, 0x0)",
                          "_RegOpenKey(HKEY_CURRENT_CONFIG, Display\\Settings)",
                          "_Allocate_Device_CB_Area(0x32, 0x0)", "VDD_Get_Mini_Dispatch_Table()",
                          "VDD_Takeover_VGA_Port(0x3C2)", "VDD_Get_Special_VM_IDs()",
                          "VDD_Register_Virtual_Port(0xA800, 0x2)",
                          "VDD_Register_Virtual_Port(0xA801, 0x2)",
                          "VDD_Register_Virtual_Port(0xA805, 0x2)",
                          "VDD_Register_Virtual_Port(0xA806, 0x2)",
                          "VDD_Register_Virtual_Port(0xA807, 0x2)"));
  EXPECT_EQ(regs().crtc_index, 0x11);
  // The sequencer index is not put back: it stays at the last register selected, here the aperture
  // gate, while the CRTC index above returns to 0x11.
  EXPECT_EQ(regs().seq_index, 0x19);
}

// Sends the message directly, so that the VM handle 0x4321 can be told from the one the other
// tests use. The transition flags start at 3 to show that initialisation clears them, and the
// handler found on port 0x3C2 is kept because the trap hands accesses on to it.
TEST_F(DeviceInitTest, RecordsWhatTheHostHandsOver) {
  SetChip(regs(), 0xA8);
  state().ModeTransitionFlags = 3;
  ASSERT_FALSE(host().SendControlMessage(1, 0x4321).carry);
  EXPECT_EQ(state().SystemVm, 0x4321u);
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_EQ(state().VmBlockOffset, 0x100u);
  EXPECT_EQ(state().SpecialVm1, 0x8000u);
  EXPECT_EQ(state().SpecialVm2, 0x9000u);
  EXPECT_EQ(state().PreviousMiscOutputHandler, kHostDefaultPortHandler);
  EXPECT_EQ(host().PortHandler(kMiscOutputWrite), AddressOf(EntryId::kMiscOutputTrap));
}

// The VM handle and the cleared flags are written before the mapping is tried, so they change even
// though the load is refused. Everything after the mapping, chip identification included, must not
// happen.
TEST_F(DeviceInitTest, MappingFailureRefusesBeforeAnyPortAccess) {
  Reset({.map_fails = true});
  state().ModeTransitionFlags = 2;
  EXPECT_TRUE(host().SendControlMessage(1, 0x1000).carry);
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(host_calls(), ElementsAre("_MapPhysToLinear(0xA0000, 0x10000, 0x0)"));
  EXPECT_EQ(state().SystemVm, 0x1000u);
  EXPECT_EQ(state().ModeTransitionFlags, 0);
  EXPECT_EQ(state().ChipId, 0);
}

// The refusal comes right after the id is read. Four port accesses are the whole log: save the
// index, select 0x50, read it, restore. Memory size is never read, so it stays 0.
TEST_F(DeviceInitTest, UnsupportedChipRefusesWithCrtcIndexRestoredAndSequencerUntouched) {
  regs().crtc_index = 0x07;
  regs().seq_index = 0x05;
  EXPECT_FALSE(Load({.crtc50 = 0x80}));
  EXPECT_THAT(io(), ElementsAre(In(kCrtcIndex, 0x07), Out(kCrtcIndex, 0x50), In(kCrtcData, 0x80),
                                Out(kCrtcIndex, 0x07)));
  EXPECT_THAT(host_calls(), ElementsAre("_MapPhysToLinear(0xA0000, 0x10000, 0x0)"));
  EXPECT_EQ(state().ChipId, 0);
  EXPECT_EQ(state().VideoMemorySize, 0u);
}

// An offset of 0 from the host means that no area was given. The refusal comes late and undoes
// nothing: chip id, memory size, the open product key and the programmed aperture all stay, but no
// slot is filled and port 0x3C2 keeps the host's handler.
TEST_F(DeviceInitTest, NoControlBlockAreaRefusesAfterTheRegistrySteps) {
  Reset({.cb_offset = 0});
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics", "LinearAddress",
                             RegistryData::FromText("e000"));
  // Bit 7 opens the aperture gate; without it the LinearAddress above would not be read.
  regs().seq[0x19] = 0x80;
  EXPECT_FALSE(Load({.crtc50 = 0x98, .seq10 = 0x80}));
  EXPECT_EQ(state().ChipId, 0x98);
  EXPECT_EQ(state().VideoMemorySize, 0x400000u);
  EXPECT_EQ(state().VmBlockOffset, 0u);
  EXPECT_NE(state().ProductKeyHandle, 0u);
  EXPECT_EQ(regs().seq[0x14], 0xE0);  // the aperture stays programmed
  EXPECT_EQ(regs().seq_index, 0x1F);  // as the aperture step left it
  EXPECT_EQ(host().SlotEntry(1), kHostDefaultEntry);
  EXPECT_EQ(host().PortHandler(kMiscOutputWrite), kHostDefaultPortHandler);
  EXPECT_EQ(host().log().back().op, HostOp::kAllocateDeviceCbArea);
}

// The highest slot the driver fills is 42, yet it demands 49 entries, so the limit is a check on
// the table's size and not on the slots in use.
TEST_F(DeviceInitTest, DispatchTableOfFortyNineEntriesIsEnoughAndFortyEightIsNot) {
  Reset({.dispatch_entries = 49});
  EXPECT_TRUE(Load());
  EXPECT_EQ(host().SlotEntry(42), AddressOf(EntryId::kGetChipId));

  Reset({.dispatch_entries = 48});
  EXPECT_FALSE(Load());
  EXPECT_EQ(state().VmBlockOffset, 0x100u);  // the area is reserved already
  // The size is checked before the first write, so a short table is left wholly untouched, not
  // partly filled.
  for (uint32_t slot = 0; slot < 48; ++slot) EXPECT_EQ(host().SlotEntry(slot), kHostDefaultEntry);
  EXPECT_EQ(host().log().back().op, HostOp::kGetMiniDispatchTable);
  EXPECT_EQ(host().PortHandler(kMiscOutputWrite), kHostDefaultPortHandler);
  EXPECT_EQ(state().SpecialVm2, 0u);
}

// Compares all 64 slots with the expected map, so both a missing entry and a stray write are
// caught. Addresses are turned back into entry names, which makes a failure readable.
TEST_F(DeviceInitTest, FillsItsSlotsAndLeavesEveryOtherSlotToTheHost) {
  ASSERT_TRUE(Load());
  const std::map<uint32_t, const char*> expected = {{0, "OnDisplayDriverRegistered"},
                                                    {1, "GetSaveAreaBank"},
                                                    {2, "SelectSaveAreaBank"},
                                                    {3, "RestoreBank"},
                                                    {4, "BeforeVgaMode"},
                                                    {5, "AfterVgaMode"},
                                                    {6, "BeforeHiResMode"},
                                                    {7, "AfterHiResMode"},
                                                    {8, "SaveVmRegisters"},
                                                    {9, "RestoreVmRegisters"},
                                                    {11, "NoOpEntry"},
                                                    {12, "NoOpEntry"},
                                                    {13, "DeclineEntry"},
                                                    {14, "DeclineEntry"},
                                                    {15, "NoOpEntry"},
                                                    {16, "CrtcReadHook"},
                                                    {17, "CrtcWriteHook"},
                                                    {22, "SelectLatchBank"},
                                                    {23, "RestoreLatchBank"},
                                                    {26, "OnDisplayDriverDisabling"},
                                                    {28, "PrepareModeTiming"},
                                                    {32, "GetCurrentBank"},
                                                    {33, "GetCurrentBank"},
                                                    {36, "GetVideoMemorySize"},
                                                    {37, "GetBankGeometry"},
                                                    {42, "GetChipId"}};
  for (uint32_t slot = 0; slot < 64; ++slot) {
    CodeAddress entry = host().SlotEntry(slot);
    auto it = expected.find(slot);
    // Slots absent from the map, such as 10 or 18, must still hold the host's default entry.
    if (it == expected.end()) {
      EXPECT_EQ(entry, kHostDefaultEntry) << "slot " << slot;
    } else {
      std::optional<EntryId> id = machine_->module().EntryAt(entry);
      ASSERT_TRUE(id) << "slot " << slot;
      EXPECT_STREQ(EntryName(*id), it->second) << "slot " << slot;
    }
  }
  EXPECT_EQ(host().SlotEntry(32), host().SlotEntry(33));
}

// 0, 2, 26 and 28 are the direct neighbours of the two initialisation messages, 1 and 27. They
// must clear carry, return eax unchanged and leave state, ports and host alone, both before and
// after a load.
TEST_F(DeviceInitTest, MessagesOtherThanInitialisationSucceedAndDoNothing) {
  for (bool loaded : {false, true}) {
    Reset();
    if (loaded) LoadAndClear();
    DeviceState before = state();
    for (uint32_t message : {0u, 2u, 26u, 28u, 0xFFFFFFFFu}) {
      Registers out = host().SendControlMessage(message);
      EXPECT_FALSE(out.carry) << "message " << message;
      EXPECT_EQ(out.eax, message);
    }
    EXPECT_THAT(io(), IsEmpty());
    EXPECT_THAT(host().log(), IsEmpty());
    EXPECT_EQ(std::memcmp(&before, &state(), sizeof before), 0);
  }
}

// A second run would take port 0x3C2 again and could record the driver's own trap as the previous
// handler, making the trap call itself. The handle 0x7777 must also be dropped in favour of the
// first one.
TEST_F(DeviceInitTest, RepeatedInitialisationAfterSuccessDoesNothing) {
  LoadAndClear();
  for (uint32_t message : {1u, 27u}) {
    EXPECT_FALSE(host().SendControlMessage(message, 0x7777).carry);
  }
  EXPECT_THAT(io(), IsEmpty());
  EXPECT_THAT(host().log(), IsEmpty());
  EXPECT_EQ(state().SystemVm, 0x1000u);
  EXPECT_EQ(host().PortHandler(kMiscOutputWrite), AddressOf(EntryId::kMiscOutputTrap));
  EXPECT_EQ(state().PreviousMiscOutputHandler, kHostDefaultPortHandler);
}

// Only success blocks a repeat. After a refusal, message 27 runs the whole initialisation and
// reads the chip again, so the new id 0xB0 is the one kept.
TEST_F(DeviceInitTest, InitialisationRunsAgainAfterARefusal) {
  EXPECT_FALSE(Load({.crtc50 = 0x00}));
  SetChip(regs(), 0xB0);
  EXPECT_FALSE(host().SendControlMessage(27).carry);
  EXPECT_EQ(state().ChipId, 0xB0);
  EXPECT_EQ(host().SlotEntry(28), AddressOf(EntryId::kPrepareModeTiming));
}

// With no driver loaded the default entry must hand back every register and the carry as given;
// distinct values in each would expose a swap.
TEST_F(DeviceInitTest, SlotsBeforeALoadReachTheHostDefault) {
  Registers in{.eax = 1, .ebx = 2, .ecx = 3, .edx = 4, .esi = 5, .edi = 6, .carry = true};
  EXPECT_EQ(host().CallSlot(42, in), in);
  EXPECT_THAT(io(), IsEmpty());
}

}  // namespace
}  // namespace qormini::sim
