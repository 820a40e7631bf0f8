// The simulated controller keeps the index/data protocol and logs every access.
#include <gmock/gmock.h>

#include "sim/controller.h"
#include "sim/scenario.h"
#include "tests/support/io_log.h"

namespace qormini::sim {
namespace {

using port::kCrtcData, port::kCrtcIndex, port::kMiscOutputRead, port::kMiscOutputWrite,
    port::kSeqData, port::kSeqIndex;
using ::testing::ElementsAre;

TEST(SimController, IndexedRegistersAreStorageBehindReadableIndexPorts) {
  SimController c;
  // Both index ports select 0x1A but the data differs, so a store shared by the sequencer and the
  // CRTC would show.
  c.OutByte(kSeqIndex, 0x1A);
  c.OutByte(kSeqData, 0x5C);
  c.OutByte(kCrtcIndex, 0x1A);
  c.OutByte(kCrtcData, 0x77);
  EXPECT_EQ(c.InByte(kSeqIndex), 0x1A);
  EXPECT_EQ(c.InByte(kSeqData), 0x5C);
  EXPECT_EQ(c.regs().crtc[0x1A], 0x77);
  EXPECT_EQ(c.regs().seq[0x1A], 0x5C);
}

TEST(SimController, WordOutputSelectsAndWritesInOneLoggedAccess) {
  SimController c;
  // The low byte goes to the index port and the high byte to the data port after it: 0x2A15 puts
  // 0x2A in register 0x15.
  c.OutWord(kSeqIndex, 0x2A15);
  EXPECT_EQ(c.regs().seq_index, 0x15);
  EXPECT_EQ(c.regs().seq[0x15], 0x2A);
  EXPECT_THAT(c.log(), ElementsAre(OutW(kSeqIndex, 0x2A15)));
}

// CRTC 0x11 bit 7 protects the timing registers 0x00-0x07 from writes, through the ports and
// through a scenario's poke alike; the overflow's line-compare bit (0x07 bit 4) stays writable.
TEST(SimController, ProtectedTimingRegistersKeepTheirValues) {
  struct Case {
    const char* name;
    uint8_t crtc11;
    uint8_t index;
    uint8_t written;
    uint8_t held;  // what the register holds afterwards; it starts at 0xA5
  };
  // In the overflow case 0xA5 has bit 4 clear and 0x5A has it set, so taking that bit alone gives
  // 0xB5. 0x7F sets all of 0x11 but bit 7, which shows that the other bits protect nothing.
  const Case cases[] = {
      {"protected: ignored", 0x80, 0x04, 0x5A, 0xA5},
      {"protected, first register", 0x80, 0x00, 0x5A, 0xA5},
      {"protected overflow: only bit 4", 0x8E, 0x07, 0x5A, 0xB5},
      {"above the protected range", 0x80, 0x08, 0x5A, 0x5A},
      {"the protect register itself", 0x80, 0x11, 0x0C, 0x0C},
      {"unprotected", 0x7F, 0x04, 0x5A, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool poke : {false, true}) {
      SimController controller;
      controller.regs().crtc[0x11] = c.crtc11;
      // For index 0x11 this fill would replace the protect setting just stored.
      if (c.index != 0x11) controller.regs().crtc[c.index] = 0xA5;
      if (poke) {
        ApplyPoke({PokeTarget::kCrtc, c.index, c.written}, controller.regs());
      } else {
        controller.OutByte(kCrtcIndex, c.index);
        controller.OutByte(kCrtcData, c.written);
      }
      EXPECT_EQ(controller.regs().crtc[c.index], c.held) << (poke ? "poke" : "port");
    }
  }
}

TEST(SimController, MiscOutputIsWrittenAt3C2AndReadAt3CC) {
  SimController c;
  c.OutByte(kMiscOutputWrite, 0x67);
  EXPECT_EQ(c.InByte(kMiscOutputRead), 0x67);
  // The write port does not read back the register; it answers like a port with nothing behind it.
  EXPECT_EQ(c.InByte(kMiscOutputWrite), 0xFF);
}

TEST(SimController, OtherPortsReadFFAndIgnoreWrites) {
  SimController c;
  ControllerRegisters before = c.regs();
  c.OutByte(0x3B4, 0x11);
  c.OutByte(0xA800, 0x11);
  EXPECT_EQ(c.InByte(0x3CE), 0xFF);
  // The comparison covers the index registers too, so a write to 0x3B4 must not move the CRTC
  // index.
  EXPECT_EQ(c.regs(), before);
  // Ignored accesses are still logged in order, and a read is logged with the value it returned.
  EXPECT_THAT(c.log(), ElementsAre(Out(0x3B4, 0x11), Out(0xA800, 0x11), In(0x3CE, 0xFF)));
}

}  // namespace
}  // namespace qormini::sim
