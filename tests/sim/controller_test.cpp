// The simulated controller keeps the index/data protocol and logs every access.
#include <gmock/gmock.h>

#include "sim/controller.h"
#include "tests/support/io_log.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;

TEST(SimController, IndexedRegistersAreStorageBehindReadableIndexPorts) {
  SimController c;
  c.OutByte(0x3C4, 0x1A);
  c.OutByte(0x3C5, 0x5C);
  c.OutByte(0x3D4, 0x1A);
  c.OutByte(0x3D5, 0x77);
  EXPECT_EQ(c.InByte(0x3C4), 0x1A);
  EXPECT_EQ(c.InByte(0x3C5), 0x5C);
  EXPECT_EQ(c.regs().crtc[0x1A], 0x77);
  EXPECT_EQ(c.regs().seq[0x1A], 0x5C);
}

TEST(SimController, WordOutputSelectsAndWritesInOneLoggedAccess) {
  SimController c;
  c.OutWord(0x3C4, 0x2A15);
  EXPECT_EQ(c.regs().seq_index, 0x15);
  EXPECT_EQ(c.regs().seq[0x15], 0x2A);
  EXPECT_THAT(c.log(), ElementsAre(OutW(0x3C4, 0x2A15)));
}

TEST(SimController, MiscOutputIsWrittenAt3C2AndReadAt3CC) {
  SimController c;
  c.OutByte(0x3C2, 0x67);
  EXPECT_EQ(c.InByte(0x3CC), 0x67);
  EXPECT_EQ(c.InByte(0x3C2), 0xFF);
}

TEST(SimController, OtherPortsReadFFAndIgnoreWrites) {
  SimController c;
  ControllerRegisters before = c.regs();
  c.OutByte(0x3B4, 0x11);
  c.OutByte(0xA800, 0x11);
  EXPECT_EQ(c.InByte(0x3CE), 0xFF);
  EXPECT_EQ(c.regs(), before);
  EXPECT_THAT(c.log(), ElementsAre(Out(0x3B4, 0x11), Out(0xA800, 0x11), In(0x3CE, 0xFF)));
}

}  // namespace
}  // namespace qormini::sim
