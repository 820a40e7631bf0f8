// The centering correction of each desktop mode: the value name built from the chip and the
// mode, and the value parsed into the four offsets.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/timing/centering_lookup.h"
#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;

constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics";

struct NameCase {
  uint8_t chip;
  uint32_t bpp, x, y, rate;
  const char* name;
};

TEST(CenteringValueNameTest, ChipDepthWidthHeightRateWithFourZerosAfter) {
  const NameCase cases[] = {
      {0x98, 8, 640, 480, 60, "98,8,640,480,60"},
      {0xB0, 32, 1280, 1024, 43, "B0,32,1280,1024,43"},
      {0xA8, 16, 1024, 768, 75, "A8,16,1024,768,75"},
      {0x88, 15, 800, 600, 56, "88,15,800,600,56"},
      {0x90, 24, 1600, 1200, 0, "90,24,1600,1200,0"},
      {0xA0, 4, 0, 1, 90, "A0,4,0,1,90"},
      {0x42, 8, 640, 480, 60, "98,8,640,480,60"},  // an unlisted chip reads as 0x98
      {0xA8, 255, 65535, 65535, 65535, "A8,255,65535,65535,65535"},
  };
  for (const NameCase& c : cases) {
    DeviceState s;
    FillBytes(s.CenteringValueName, 'x', sizeof s.CenteringValueName);
    s.ChipId = c.chip;
    s.CurrentMode = {c.x, c.y, c.bpp, c.rate};
    s.AutomaticRefresh = 1;
    BuildCenteringValueName(s);
    size_t length = std::strlen(c.name);
    EXPECT_EQ(std::string(s.CenteringValueName, length), c.name);
    EXPECT_THAT(std::vector<char>(s.CenteringValueName + length, s.CenteringValueName + length + 4),
                ElementsAre(0, 0, 0, 0))
        << c.name;
    EXPECT_EQ(s.CurrentMode.RefreshRate, c.rate) << "no decoding without an override";
  }
}

TEST(CenteringValueNameTest, AnOverrideInForceNamesTheDecodedRate) {
  DeviceState s;
  s.ChipId = 0xA8;
  s.VideoMemorySize = 0x200000;
  s.CurrentMode = {1280, 1024, 8, 60};
  s.DepthClass = 0;
  s.RefreshShadow = {0x00, 0x20, 0x00};  // the bits the tables set for 60 Hz
  s.AutomaticRefresh = 0;
  BuildCenteringValueName(s);
  EXPECT_STREQ(s.CenteringValueName, "A8,8,1280,1024,70");
  EXPECT_EQ(s.CurrentMode.RefreshRate, 70u);
}

// ParseCenteringValue reads the registry value buffer as a query left it.
class CenteringValueTest : public ::testing::Test {
 protected:
  CenteringValueTest() { s.CenteringOffsets = {11, 22, 33, 44}; }
  void Parse(const char* text) {
    FillBytes(s.Value.Buffer, 0, RegistryValue::kCapacity);
    CopyBytes(s.Value.Buffer, text, std::strlen(text));
    ParseCenteringValue(s);
  }
  void ParseBytes(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(bytes.size(), RegistryValue::kCapacity);
    CopyBytes(s.Value.Buffer, bytes.data(), bytes.size());
    ParseCenteringValue(s);
  }
  std::vector<int16_t> Offsets() const { return OffsetsOf(s); }
  DeviceState s;
};

TEST_F(CenteringValueTest, FieldsNeedTheirCommas) {
  const struct {
    const char* text;
    std::vector<int16_t> offsets;
  } cases[] = {
      {"100,480,4,2,", {100, 480, 4, 2}},
      {"100,480,4,2", {100, 480, 4, 44}},  // no comma after the last number
      {"100,480,-4,-2,", {100, 480, -4, -2}},
      {"1,2,3,4,9,9,", {1, 2, 3, 4}},  // what follows the fourth comma is ignored
      {"5,", {5, 22, 33, 44}},
      {"5", {11, 22, 33, 44}},
      {"", {11, 22, 33, 44}},
      {",,,,", {0, 0, 0, 0}},
      {"x,12a,+3, 4,", {0, 0, 0, 0}},
      {"4-,1-0,--7,-,", {-4, -10, -7, 0}},
      {"70000,40000,", {4464, -25536, 33, 44}},  // low 16 bits, signed
      {"65535,", {-1, 22, 33, 44}},
  };
  for (const auto& c : cases) {
    s.CenteringOffsets = {11, 22, 33, 44};
    Parse(c.text);
    EXPECT_EQ(Offsets(), c.offsets) << '"' << c.text << '"';
  }
}

TEST_F(CenteringValueTest, ReadsNoFurtherThanTheSixteenBytes) {
  // Sixteen bytes without a zero: four complete fields.
  ParseBytes({'1', ',', '2', ',', '3', ',', '1', '2', '3', '4', '5', '6', '7', '8', '9', ','});
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{1, 2, 3, static_cast<int16_t>(123456789)}));
  // The fourth field's comma would lie beyond the buffer.
  s.CenteringOffsets = {11, 22, 33, 44};
  s.Value.Size = ',';  // the bytes right after the buffer: a comma if they were read
  ParseBytes({'1', ',', '2', ',', '3', ',', '4', '4', '4', '4', '4', '4', '4', '4', '4', '4'});
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{1, 2, 3, 44}));
}

TEST_F(CenteringValueTest, TextRunsOnIntoBytesAnEarlierQueryLeft) {
  // "9,8" over the remains of a longer value: the text ends at the first zero of the buffer.
  CopyBytes(s.Value.Buffer, "1234,6,5,4,\0", 12);
  CopyBytes(s.Value.Buffer, "9,8", 3);  // no zero of its own
  ParseCenteringValue(s);
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{9, 84, 6, 5}));
}

using CenteringLookupTest = DriverTest;

TEST_F(CenteringLookupTest, ModeSetLoadsTheValueOfItsName) {
  host().registry().SetValue(kProductKey, "B0,32,1280,1024,43",
                             RegistryData::FromText("100,480,-4,-2,"));
  LoadAndClear({.crtc50 = 0xB0});
  SetMode(1280, 1024, 32, 42);
  CallSlot28();
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(B0,32,1280,1024,43)");
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{100, 480, -4, -2}));
}

TEST_F(CenteringLookupTest, AModeWithoutAValueKeepsTheOffsetsOfTheLastOne) {
  host().registry().SetValue(kProductKey, "A8,16,1024,768,75",
                             RegistryData::FromText("100,480,4,2"));
  LoadAndClear({.crtc50 = 0xA8});
  state().CenteringOffsets.VerticalShift = 9;
  SetMode(1024, 768, 16, 75);
  CallSlot28();
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{100, 480, 4, 9}));
  SetMode(800, 600, 16, 75);
  CallSlot28();
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(A8,16,800,600,75)");
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{100, 480, 4, 9}));
}

TEST_F(CenteringLookupTest, AValueTooLongForTheBufferChangesNothing) {
  host().registry().SetValue(kProductKey, "A8,16,1024,768,75",
                             RegistryData::FromText("100,480,4,2,9999"));  // 17 bytes
  LoadAndClear({.crtc50 = 0xA8});
  state().CenteringOffsets = {1, 2, 3, 4};
  SetMode(1024, 768, 16, 75);
  CallSlot28();
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST_F(CenteringLookupTest, AnOverrideInForceNamesTheRateTheRegistersGive) {
  host().registry().SetValue(kProductKey, "AutoSelect", RegistryData::FromText("0"));
  host().registry().SetValue(kProductKey, "Reg2A", RegistryData::FromText("01"));
  host().registry().SetValue(kProductKey, "Reg2B", RegistryData::FromText("80"));
  host().registry().SetValue(kProductKey, "A8,16,800,600,75", RegistryData::FromText("7,"));
  LoadAndClear({.crtc50 = 0xA8});
  SetMode(800, 600, 16, 59);  // the tables choose 60 Hz; the overrides give field value 3
  CallSlot28();
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(A8,16,800,600,75)");
  EXPECT_EQ(state().CurrentMode.RefreshRate, 75u);
  EXPECT_EQ(state().CenteringOffsets.HorizontalBase, 7);
}

TEST_F(CenteringLookupTest, OverridesInForceWithoutRegisterValuesNameTheTablesOwnBits) {
  host().registry().SetValue(kProductKey, "AutoSelect", RegistryData::FromText("0"));
  LoadAndClear({.crtc50 = 0xA8});
  SetMode(1280, 1024, 8, 59);  // 60 Hz: 0x1B bit 5 set, 0x1E bit 0 clear, which decode as 70
  CallSlot28();
  EXPECT_EQ(state().AutomaticRefresh, 0);
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(A8,8,1280,1024,70)");
}

TEST_F(CenteringLookupTest, NoRateEverSetNamesZero) {
  LoadAndClear({.crtc50 = 0x88});
  SetMode(1280, 1024, 16, 60);  // leave
  CallSlot28();
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(88,16,1280,1024,0)");
}

TEST_F(CenteringLookupTest, UnchangedRateNamesTheRateOfThePreviousModeSet) {
  LoadAndClear({.crtc50 = 0x90});
  SetMode(800, 600, 8, 71);
  CallSlot28();
  SetMode(1152, 864, 8, 71);  // no block for this height
  CallSlot28();
  EXPECT_EQ(host_calls().back(), "_RegQueryValueEx(90,8,1152,864,72)");
}

TEST_F(CenteringLookupTest, QueriesWithHandleZeroBeforeAnyOpen) {
  host().registry().SetValue(kProductKey, "88,16,1280,1024,0", RegistryData::FromText("5,5,5,5,"));
  LoadAndClear({.crtc50 = 0x88});
  ASSERT_EQ(state().ProductKeyHandle, 0u);
  SetMode(1280, 1024, 16, 60);  // leave: the key is not opened
  CallSlot28();
  EXPECT_THAT(host_calls(),
              ElementsAre("VDD_Get_DISPLAYINFO(0x4A)", "_RegQueryValueEx(88,16,1280,1024,0)"));
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{0, 0, 0, 0})) << "the host refuses handle 0";
}

TEST_F(CenteringLookupTest, LeaveUsesTheHandleOpenedAtLoad) {
  host().registry().SetValue(kProductKey, "88,16,1280,1024,0", RegistryData::FromText("5,6,7,8,"));
  regs().seq[0x19] = 0x80;  // the aperture step opens the product key
  LoadAndClear({.crtc50 = 0x88});
  ASSERT_NE(state().ProductKeyHandle, 0u);
  SetMode(1280, 1024, 16, 60);
  CallSlot28();
  EXPECT_EQ(Offsets(), (std::vector<int16_t>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace qormini::sim
