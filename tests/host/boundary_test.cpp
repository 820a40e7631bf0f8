// The entries that return nothing and define no carry: every register and the carry come back as
// the host passed them, also on the paths where the entry does its work.
#include <gmock/gmock.h>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

TEST(SilentEntriesTest, ReturnEveryRegisterAndTheCarryAsTheyCame) {
  const struct {
    uint32_t slot;
    const char* entry;
  } slots[] = {{2, "SelectSaveAreaBank"},
               {3, "RestoreBank"},
               {22, "SelectLatchBank"},
               {23, "RestoreLatchBank"},
               {28, "PrepareModeTiming"}};
  for (bool carry : {false, true}) {
    Machine machine;
    machine.controller().regs() = ControllerFor(0xA8, 1);
    ASSERT_FALSE(machine.host().SendControlMessage(1).carry);
    machine.host().CallSlot(1, {.ecx = 0x000C0000});  // banking in use: the entries work
    for (const auto& s : slots) {
      Registers in = kRecognisableEntry;
      in.carry = carry;
      machine.ClearLogs();
      EXPECT_EQ(machine.host().CallSlot(s.slot, in), in) << s.entry << ", carry " << carry;
      EXPECT_FALSE(machine.controller().log().empty()) << s.entry << " did no work";
    }
  }
}

}  // namespace
}  // namespace qormini::sim
