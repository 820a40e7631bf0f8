/*
 * Builds event records by hand, plants a few differing bytes in them, and compares what ChangesOf
 * lists with exactly those bytes. The first test plants one byte per record, so a wrong offset or
 * an extra entry shows at once; the second plants several and looks at their order. Both depend on
 * a new EventRecord having equal before and after contents.
 */
#include "tools/qorsim/running/changes.h"

#include <gtest/gtest.h>

#include <vector>

namespace qormini::qorsim {
namespace {

// Offsets at both ends of the arrays and on both sides of every 16-byte boundary the list is
// likely to be cut at: a change in any of them must be listed, and nothing else.
TEST(ChangesOf, ListsEveryChangedByteAndNoOther) {
  const std::vector<size_t> kRegisterIndexes = {0, 1, 15, 16, 17, 127, 128, 239, 240, 254, 255};
  const std::vector<size_t> kBlockOffsets = {0, 15, 16, 31, 32, 47, 48, kBlockSize - 1};
  for (bool seq : {true, false}) {
    for (size_t index : kRegisterIndexes) {
      EventRecord r;
      std::array<uint8_t, 256>& after = seq ? r.after.seq : r.after.crtc;
      after[index] = 0x5A;
      EventChanges c = ChangesOf(r);
      ASSERT_EQ(c.registers.size(), 1u) << (seq ? "seq " : "crtc ") << index;
      EXPECT_EQ(c.registers[0].seq, seq);
      EXPECT_EQ(c.registers[0].index, index);
      EXPECT_EQ(c.registers[0].value.from, 0);
      EXPECT_EQ(c.registers[0].value.to, 0x5A);
    }
  }
  for (size_t offset : kBlockOffsets) {
    EventRecord r;
    // Here the before side is altered, so the change runs from 0x11 to 0, the reverse of the
    // registers above. The unaltered block of VM 3 comes first and must be left out.
    ReachedBlock reached{.vm = 7};
    reached.before[offset] = 0x11;
    r.blocks = {ReachedBlock{.vm = 3}, reached};
    EventChanges c = ChangesOf(r);
    ASSERT_EQ(c.blocks.size(), 1u) << "offset " << offset;
    EXPECT_EQ(c.blocks[0].vm, 7u);
    ASSERT_EQ(c.blocks[0].bytes.size(), 1u) << "offset " << offset;
    EXPECT_EQ(c.blocks[0].bytes[0].offset, offset);
    EXPECT_EQ(c.blocks[0].bytes[0].value.from, 0x11);
    EXPECT_EQ(c.blocks[0].bytes[0].value.to, 0);
  }
}

TEST(ChangesOf, ListsTheRegistersOfBothGroupsInIndexOrder) {
  EventRecord r;
  // The indexes are set in descending order and the CRTC before the sequencer, so the expected
  // order can't come from the order of the writes.
  for (size_t index : {0xFF, 0x10, 0x0F}) r.after.crtc[index] = 1;
  for (size_t index : {0x20, 0x01}) r.after.seq[index] = 2;
  std::vector<std::pair<bool, uint8_t>> listed;
  for (const RegisterChange& change : ChangesOf(r).registers) {
    listed.push_back({change.seq, change.index});
  }
  const std::vector<std::pair<bool, uint8_t>> kExpected = {
      {true, 0x01}, {true, 0x20}, {false, 0x0F}, {false, 0x10}, {false, 0xFF}};
  EXPECT_EQ(listed, kExpected);
}

}  // namespace
}  // namespace qormini::qorsim
