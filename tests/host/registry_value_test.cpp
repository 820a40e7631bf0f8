// The shared registry value buffer: only its first byte is cleared before a query, so a value
// of no bytes must read as empty text, never as what an earlier query left behind.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics";

class EmptyRegistryValueTest : public DriverTest {
 protected:
  // Puts `text` into the value buffer, as a query before this one would have left it.
  void LeaveInBuffer(const char* text) {
    CopyBytes(state().Value.Buffer, text, std::strlen(text) + 1);
  }
};

TEST_F(EmptyRegistryValueTest, CenteringValueOfNoBytesKeepsTheOffsets) {
  host().registry().DeclareKey(kProductKey);
  host().registry().SetValue(kProductKey, "A8,8,800,600,60", RegistryData::FromBytes({}));
  LoadAndClear({.crtc50 = 0xA8});
  state().CenteringOffsets = {9, 9, 9, 9};
  // Read whole, this leftover would set every offset; cut after its first byte (the second byte
  // cleared instead of the first) it still sets the first offset, to 0.
  LeaveInBuffer(",2,3,4,");

  CallSlot28(800, 600, 8, 59);  // 60 Hz; "AutoSelect" is missing, so nothing else is read

  ASSERT_EQ(host_calls().back(), "_RegQueryValueEx(A8,8,800,600,60)");
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{9, 9, 9, 9}));
}

TEST_F(EmptyRegistryValueTest, AutoSelectOfNoBytesIsEmptyTextAndPutsTheOverridesInForce) {
  host().registry().SetValue(kProductKey, "AutoSelect", RegistryData::FromBytes({}));
  host().registry().SetValue(kProductKey, "Reg2A", RegistryData::FromText("C3"));
  LoadAndClear({.crtc50 = 0xA8});
  regs().seq[0x1A] = 0x25;
  LeaveInBuffer("-1");  // would keep the table choice if it were read

  CallSlot28(640, 480, 8, 50);  // a program row that changes no bit

  EXPECT_EQ(state().AutomaticRefresh, 0);
  EXPECT_EQ(regs().seq[0x1A], 0xE3);
}

}  // namespace
}  // namespace qormini::sim
