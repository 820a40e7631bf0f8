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
    Platform platform;
    platform.controller().regs().crtc[0x50] = 0xA8;
    ASSERT_FALSE(platform.host().SendControlMessage(1).carry);
    platform.host().CallSlot(1, {.ecx = 0x000C0000});  // banking in use: the entries work
    for (const auto& s : slots) {
      Registers in = kRecognisableEntry;
      in.carry = carry;
      platform.ClearLogs();
      EXPECT_EQ(platform.host().CallSlot(s.slot, in), in) << s.entry << ", carry " << carry;
      EXPECT_FALSE(platform.controller().log().empty()) << s.entry << " did no work";
    }
  }
}

}  // namespace
}  // namespace qormini::sim
