// The product key path and the linear aperture, read from the registry at load.
#include <gmock/gmock.h>

#include <string>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using port::kSeqData, port::kSeqIndex;
using ::testing::ElementsAre;

// Sets registry values before a load and checks what the driver makes of them. The product name
// read under this key is put into a path below HKEY_LOCAL_MACHINE, and LinearAddress under that
// path gives the aperture, written to the sequencer as a high and a low byte. The second step runs
// only if bit 7 of sequencer 0x19 is set. Both queries share one value buffer in the driver's
// state, so the length returned matters as much as the bytes. A missing or unusable value never
// refuses the load.
constexpr char kSettings[] = "HKEY_CURRENT_CONFIG\\Display\\Settings";
// Where the driver looks when no usable product name is found.
constexpr char kDefaultProductKey[] = "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics";

class ProductKeyPathTest : public DriverTest {
 protected:
  // The product must be in place before Load, which reads it once. The length is bounded by the
  // array, so a path without a terminator cannot be read past its end.
  std::string PathAfterLoadWith(RegistryData product) {
    host().registry().SetValue(kSettings, "svga_product", std::move(product));
    EXPECT_TRUE(Load());
    return std::string(state().ProductKeyPath,
                       strnlen(state().ProductKeyPath, sizeof state().ProductKeyPath));
  }
};

TEST_F(ProductKeyPathTest, BuildsConfigProductGraphics) {
  EXPECT_EQ(PathAfterLoadWith(RegistryData::FromText("Abc")), "Config\\Abc\\Graphics");
}

// 7 characters of "Config\", 15 of the name and 9 of "\Graphics" make 31, which leaves exactly one
// byte for the terminator.
TEST_F(ProductKeyPathTest, FifteenCharactersFillAllThirtyTwoBytes) {
  PathAfterLoadWith(RegistryData::FromText("ABCDEFGHIJKLMNO"));
  EXPECT_EQ(std::string(state().ProductKeyPath, 31), "Config\\ABCDEFGHIJKLMNO\\Graphics");
  EXPECT_EQ(state().ProductKeyPath[31], 0);
}

// Empty text is still a value that was found, so it replaces the default name; compare the value
// of zero bytes below.
TEST_F(ProductKeyPathTest, EmptyTextGivesTwoBackslashesInARow) {
  EXPECT_EQ(PathAfterLoadWith(RegistryData::FromText("")), "Config\\\\Graphics");
}

// One character more would give a path of 32 characters with no room for its terminator.
TEST_F(ProductKeyPathTest, SixteenCharactersFailTheQueryAndKeepTheDefault) {
  EXPECT_EQ(PathAfterLoadWith(RegistryData::FromText("ABCDEFGHIJKLMNOP")), "Config\\QOR\\Graphics");
}

// The value exists but holds no data, not even a terminator, and so counts as absent.
TEST_F(ProductKeyPathTest, ZeroBytesReturnedKeepTheDefault) {
  EXPECT_EQ(PathAfterLoadWith(RegistryData::FromBytes({})), "Config\\QOR\\Graphics");
}

TEST_F(ProductKeyPathTest, MissingKeyOrValueKeepsTheDefault) {
  EXPECT_TRUE(Load());
  EXPECT_STREQ(state().ProductKeyPath, "Config\\QOR\\Graphics");
  Reset();
  host().registry().DeclareKey(kSettings);
  EXPECT_TRUE(Load());
  EXPECT_STREQ(state().ProductKeyPath, "Config\\QOR\\Graphics");
  // Shows that the second load got past opening the key and failed at the value itself.
  EXPECT_THAT(host_calls(), ::testing::Contains("_RegQueryValueEx(svga_product)"));
}

// The key and value are stored in a different letter case from the path the driver composes, so
// the lookup must ignore case.
TEST_F(ProductKeyPathTest, ApertureIsReadUnderTheComposedPath) {
  host().registry().SetValue(kSettings, "svga_product", RegistryData::FromText("Demo"));
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\config\\demo\\GRAPHICS", "linearaddress",
                             RegistryData::FromText("e000"));
  regs().seq[0x19] = 0x80;
  ASSERT_TRUE(Load());
  EXPECT_EQ(regs().seq[0x14], 0xE0);
}

// One LinearAddress value on one chip. The four hex digits split into two bytes: "e007" gives 0xE0
// for sequencer 0x14 and 0x07 for 0x13.
struct ApertureCase {
  const char* name;
  uint8_t chip;
  RegistryData value;
  bool programmed;
  uint8_t seq14, seq13;  // when programmed
};

class LinearApertureTest : public DriverTest, public ::testing::WithParamInterface<ApertureCase> {};

// Registers start at 0x5A and 0xFF so that an untouched one can be told from one written. The
// product key is opened even when the value is then rejected, hence the handle check before the
// split.
TEST_P(LinearApertureTest, ProgramsTheAperture) {
  const ApertureCase& c = GetParam();
  host().registry().SetValue(kDefaultProductKey, "LinearAddress", c.value);
  regs().seq[0x19] = 0x80;
  regs().seq[0x13] = regs().seq[0x14] = regs().seq[0x1F] = 0x5A;
  regs().seq[0x1C] = 0xFF;
  ASSERT_TRUE(Load({.crtc50 = c.chip}));
  EXPECT_NE(state().ProductKeyHandle, 0u);
  // Chips from 0x98 up also take the address in sequencer 0x1C and 0x1F; on 0x88 and 0x90 these
  // two must keep their primed values.
  bool wide = c.chip >= 0x98;
  if (!c.programmed) {
    EXPECT_EQ(regs().seq[0x14], 0x5A);
    EXPECT_EQ(regs().seq[0x13], 0x5A);
    EXPECT_EQ(regs().seq[0x1C], 0xFF);
    EXPECT_EQ(regs().seq_index, 0x19);
    return;
  }
  EXPECT_EQ(regs().seq[0x14], c.seq14);
  EXPECT_EQ(regs().seq[0x13], c.seq13);
  EXPECT_EQ(regs().seq[0x1F], wide ? c.seq14 : 0x5A);
  // Bits 5-3 are replaced and the others kept. For "e00a" the low byte 0x0A has low bits 2, so
  // 0xFF becomes 0xC7 | 0x10 = 0xD7.
  EXPECT_EQ(regs().seq[0x1C], wide ? (0xC7 | (c.seq13 & 7) << 3) : 0xFF);
  // The index stays at the last register written, which differs by chip.
  EXPECT_EQ(regs().seq_index, wide ? 0x1F : 0x13);
}

// Accepts exactly four hex digits in either case, with or without a terminator. Fewer digits, a
// letter beyond f, empty text and overlong text leave the aperture alone.
INSTANTIATE_TEST_SUITE_P(
    Values, LinearApertureTest,
    ::testing::Values(
        ApertureCase{"e000_narrow", 0x88, RegistryData::FromText("e000"), true, 0xE0, 0x00},
        ApertureCase{"e000_wide", 0x98, RegistryData::FromText("e000"), true, 0xE0, 0x00},
        ApertureCase{"e007_wide", 0xB0, RegistryData::FromText("e007"), true, 0xE0, 0x07},
        ApertureCase{"e00a", 0xA8, RegistryData::FromText("e00a"), true, 0xE0, 0x0A},
        ApertureCase{"upper_case", 0xA8, RegistryData::FromText("E00A"), true, 0xE0, 0x0A},
        ApertureCase{"mixed_case", 0x90, RegistryData::FromText("e00A"), true, 0xE0, 0x0A},
        ApertureCase{"four_bytes_no_terminator", 0xA0,
                     RegistryData::FromBytes({'f', '1', '2', '3'}), true, 0xF1, 0x23},
        ApertureCase{"three_digits", 0xA8, RegistryData::FromText("e00"), false, 0, 0},
        ApertureCase{"not_hex", 0xA8, RegistryData::FromText("e0g0"), false, 0, 0},
        ApertureCase{"empty", 0xA8, RegistryData::FromText(""), false, 0, 0},
        ApertureCase{"too_long", 0xA8, RegistryData::FromText("e0000000000000000"), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixes the order as high byte, low byte, then the two registers of wide chips. In 0x1C, 0xC1 has
// bits 5-3 clear, and 7 << 3 = 0x38 makes it 0xF9.
TEST_F(DriverTest, ApertureWritesInOrderOnAWideChip) {
  host().registry().SetValue(kDefaultProductKey, "LinearAddress", RegistryData::FromText("e007"));
  regs().seq[0x19] = 0x80;
  regs().seq[0x1C] = 0xC1;
  ASSERT_TRUE(Load({.crtc50 = 0xA8, .seq10 = 0x00}));
  std::vector<PortAccess> sequencer;
  for (const PortAccess& a : io()) {
    // CRTC accesses are left out, as only the sequencer order matters here.
    if (a.port == kSeqIndex || a.port == kSeqData) sequencer.push_back(a);
  }
  EXPECT_THAT(sequencer, ElementsAre(Out(kSeqIndex, 0x10), In(kSeqData, 0x00),   // memory size
                                     Out(kSeqIndex, 0x19), In(kSeqData, 0x80),   // aperture gate
                                     Out(kSeqIndex, 0x14), Out(kSeqData, 0xE0),  // high
                                     Out(kSeqIndex, 0x13), Out(kSeqData, 0x07),  // low
                                     Out(kSeqIndex, 0x1C), In(kSeqData, 0xC1),
                                     Out(kSeqData, 0xF9),  // low bits 2-0 into bits 5-3
                                     Out(kSeqIndex, 0x1F), Out(kSeqData, 0xE0)));
}

// 0x7F sets every bit except 7, so no other bit may open the gate. The settings key is still read,
// which is why only the product key and LinearAddress are searched for.
TEST_F(DriverTest, ApertureGateClearMakesNoRegistryAccess) {
  host().registry().SetValue(kDefaultProductKey, "LinearAddress", RegistryData::FromText("e000"));
  regs().seq[0x19] = 0x7F;
  ASSERT_TRUE(Load());
  EXPECT_EQ(state().ProductKeyHandle, 0u);
  for (const std::string& call : host_calls()) {
    EXPECT_EQ(call.find("HKEY_LOCAL_MACHINE"), std::string::npos) << call;
    EXPECT_EQ(call.find("LinearAddress"), std::string::npos) << call;
  }
}

TEST_F(DriverTest, ApertureIgnoresBytesLeftByAnEarlierQuery) {
  // "svga_product" leaves "Demo" behind; a two-byte address must not borrow from it.
  host().registry().SetValue(kSettings, "svga_product", RegistryData::FromText("abcd"));
  // These two bytes land on top of "abcd" and the buffer reads "e0cd", four valid hex digits. Only
  // the returned length of 2 shows that the value is too short.
  host().registry().SetValue("HKEY_LOCAL_MACHINE\\Config\\abcd\\Graphics", "LinearAddress",
                             RegistryData::FromBytes({'e', '0'}));
  regs().seq[0x19] = 0x80;
  regs().seq[0x14] = 0x11;
  ASSERT_TRUE(Load());
  EXPECT_EQ(regs().seq[0x14], 0x11);
  EXPECT_EQ(state().Value.Buffer[2], 'c');  // the rest of the buffer is kept
}

}  // namespace
}  // namespace qormini::sim
