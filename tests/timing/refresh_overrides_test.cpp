// Registry overrides of the refresh registers, applied inside slot 28 between the table choice
// and the write-back.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/driver_fixture.h"

namespace qormini::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The path with its root in front, as the simulated registry takes it. It must name the same key
// as the log text below, so the two change together.
constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics";
// The log entry expected for opening that key, with the root and the subkey as separate arguments.
// It is logged even when the open fails.
constexpr char kOpenProductKey[] = "_RegOpenKey(HKEY_LOCAL_MACHINE, Config\\QOR\\Graphics)";
// Start values of the three registers; the mode used (640 x 480, 8 bpp, ceiling 50) is a
// program row that changes no bit, so without overrides they are written back as they are.
constexpr uint8_t kStart1A = 0x25, kStart1B = 0x5A, kStart1E = 0x3C;

// Log entry for reading one named value. The centering lookup is logged under the same function
// name but with numbers as arguments, so the name alone does not tell the two apart.
std::string Query(const std::string& name) {
  return "_RegQueryValueEx(" + name + ")";
}

// One registry content with what slot 28 must make of it: the register values, the flag, and the
// exact list of values it asks for. The list matters because reading stops at the first value that
// is missing or too long, and registers alone would not show whether the later ones were still
// queried.
struct OverrideCase {
  // Becomes the last part of the gtest name, so it has to be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  // Decides which names are read: Reg1A and Reg1B for 0x88 and 0x90, or Reg2A, Reg2B and Reg2E for
  // the others. Family 1 has no value for 0x1E, which keeps its start value even when Reg2E is
  // present.
  uint8_t chip;
  // A name left out is a value missing from the registry. The map sorts by name, but that has no
  // bearing on the order of the queries, which is the driver's own.
  std::map<std::string, RegistryData> values;
  uint8_t seq1a, seq1b, seq1e;       // written to the controller
  // Stays 1 when AutoSelect is missing, too long or reads as -1, and becomes 0 for other contents,
  // even empty text or letters. It is already 0 when the first register value turns out to be
  // missing, so 0 does not mean that a register was overridden.
  uint8_t automatic_refresh;         // after the call
  // Includes the query that fails: with Reg2A missing the list still ends in Reg2A, and Reg2B is
  // not asked for.
  std::vector<std::string> queried;  // value names, in order, before the centering lookup
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of OverrideCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const OverrideCase& c, std::ostream* os) {
  *os << c.name;
}

// Empty text is not the same as a value of no bytes: Text("") reads as 0x00, while Bytes({}) reads
// as 0xFF like a malformed number.
RegistryData Text(const char* text) {
  return RegistryData::FromText(text);
}
// Stores exactly the bytes given, for values that lack a closing zero or have no content.
RegistryData Bytes(std::vector<uint8_t> bytes) {
  return RegistryData::FromBytes(std::move(bytes));
}

// A complete family 2 set in which only AutoSelect varies, so the outcome depends on that text
// alone. If it is applied, the registers become 0xE3, 0x12 and 0x34; if not, they keep their start
// values. The three differ, so a value sent to the wrong register shows.
std::map<std::string, RegistryData> AllFamily2(std::string autoselect) {
  return {{"AutoSelect", Text(autoselect.c_str())},
          {"Reg2A", Text("C3")},
          {"Reg2B", Text("12")},
          {"Reg2E", Text("34")}};
}

// The list for cases where AutoSelect ends the overrides: no register value may be asked for after
// it.
const std::vector<std::string> kUpToAutoSelect = {"AutoSelect"};
// The full chain for family 2 in the order the driver must follow. It also fits a case where Reg2E
// is missing, since that query is made before it fails.
const std::vector<std::string> kAllFamily2Names = {"AutoSelect", "Reg2A", "Reg2B", "Reg2E"};

class RefreshOverrides : public DriverTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(RefreshOverrides, ReplaceTheTableChoice) {
  const OverrideCase& c = GetParam();
  // Makes the open succeed even for a case that would list no values at all.
  host().registry().DeclareKey(kProductKey);
  for (const auto& [name, data] : c.values) host().registry().SetValue(kProductKey, name, data);
  // Loading comes before the register setup, so nothing it writes can replace the start values.
  // The log has to be empty from here on, because the expected list below covers slot 28 alone.
  LoadAndClear({.crtc50 = c.chip});
  // Bits 5-4 of 0x25 are 10, which differs from the 00 in 0xC3 and the 11 in 0xFF. The merged
  // result therefore shows whether these two bits came from the controller or from the registry
  // value.
  regs().seq[0x1A] = kStart1A;
  regs().seq[0x1B] = kStart1B;
  regs().seq[0x1E] = kStart1E;
  host().config().display = {.x = 640, .y = 480, .bpp = 8, .ceiling = 50};

  // The mode and the registry must be complete by now, as this one call reads both and writes the
  // registers.
  host().CallSlot(28, {});

  EXPECT_EQ(regs().seq[0x1A], c.seq1a);
  EXPECT_EQ(regs().seq[0x1B], c.seq1b);
  EXPECT_EQ(regs().seq[0x1E], c.seq1e);
  EXPECT_EQ(state().AutomaticRefresh, c.automatic_refresh);
  // These two calls come first in each case, whatever the values are: the display settings are
  // needed for the table choice, and the key is opened before AutoSelect can be read.
  std::vector<std::string> expected = {"VDD_Get_DISPLAYINFO(0x4A)", kOpenProductKey};
  for (const std::string& name : c.queried) expected.push_back(Query(name));
  std::vector<std::string> calls = host_calls();
  // ASSERT ends the test here, because pop_back on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  // If the lookup were not made, this would drop a value query or the key open instead, and the
  // comparison below would fail for the missing entry.
  calls.pop_back();  // the centering lookup, tested on its own
  // Compares order and length, so a surplus query fails as well as a missing one.
  EXPECT_THAT(calls, ElementsAreArray(expected));
}

// (0x25 | 0xCF) & (0xC3 | 0x30) = 0xE3: bits 5-4 from the controller, the rest from the value.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefreshOverrides,
    ::testing::Values(
        OverrideCase{"no_autoselect",
                     0xA8,
                     {{"Reg2A", Text("C3")}},
                     kStart1A,
                     kStart1B,
                     kStart1E,
                     1,
                     kUpToAutoSelect},
        OverrideCase{"minus_one", 0xA8, AllFamily2("-1"), kStart1A, kStart1B, kStart1E, 1,
                     kUpToAutoSelect},
        OverrideCase{"one_minus", 0xA8, AllFamily2("1-"), kStart1A, kStart1B, kStart1E, 1,
                     kUpToAutoSelect},
        OverrideCase{"minus_minus_one", 0xA8, AllFamily2("--1"), kStart1A, kStart1B, kStart1E, 1,
                     kUpToAutoSelect},
        OverrideCase{"wraps_to_minus_one", 0xA8, AllFamily2("4294967295"), kStart1A, kStart1B,
                     kStart1E, 1, kUpToAutoSelect},
        OverrideCase{"zero", 0xA8, AllFamily2("0"), 0xE3, 0x12, 0x34, 0, kAllFamily2Names},
        OverrideCase{"one", 0xA8, AllFamily2("1"), 0xE3, 0x12, 0x34, 0, kAllFamily2Names},
        OverrideCase{"empty", 0xA8, AllFamily2(""), 0xE3, 0x12, 0x34, 0, kAllFamily2Names},
        OverrideCase{"not_a_number", 0xA8, AllFamily2("auto"), 0xE3, 0x12, 0x34, 0,
                     kAllFamily2Names},
        OverrideCase{"minus_then_letter", 0xA8, AllFamily2("-1x"), 0xE3, 0x12, 0x34, 0,
                     kAllFamily2Names},
        OverrideCase{"65535", 0xA8, AllFamily2("65535"), 0xE3, 0x12, 0x34, 0, kAllFamily2Names},
        OverrideCase{"autoselect_too_long", 0xA8, AllFamily2("00000000000000000"), kStart1A,
                     kStart1B, kStart1E, 1, kUpToAutoSelect},
        // Sixteen bytes without a zero: the text is exactly those sixteen characters.
        OverrideCase{"autoselect_sixteen_bytes_minus_one",
                     0xA8,
                     {{"AutoSelect", Bytes({'-', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                                            '0', '0', '0', '0', '1'})},
                      {"Reg2A", Text("C3")}},
                     kStart1A,
                     kStart1B,
                     kStart1E,
                     1,
                     kUpToAutoSelect},
        OverrideCase{"autoselect_sixteen_bytes_one",
                     0xA8,
                     {{"AutoSelect", Bytes({'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0',
                                            '0', '0', '0', '0', '1'})},
                      {"Reg2A", Text("C3")}},
                     0xE3,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A", "Reg2B"}},
        // Each missing value stops the rest; what was merged before it stays.
        OverrideCase{"reg2a_missing",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg2B", Text("12")}, {"Reg2E", Text("34")}},
                     kStart1A,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A"}},
        OverrideCase{"reg2b_missing",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg2A", Text("C3")}, {"Reg2E", Text("34")}},
                     0xE3,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A", "Reg2B"}},
        OverrideCase{"reg2e_missing",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg2A", Text("C3")}, {"Reg2B", Text("12")}},
                     0xE3,
                     0x12,
                     kStart1E,
                     0,
                     kAllFamily2Names},
        OverrideCase{"reg2b_too_long",
                     0xA8,
                     {{"AutoSelect", Text("0")},
                      {"Reg2A", Text("C3")},
                      {"Reg2B", Text("0000000000000012")},
                      {"Reg2E", Text("34")}},
                     0xE3,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A", "Reg2B"}},
        // Malformed values and values of no bytes read as 0xFF and are written.
        OverrideCase{"malformed_values",
                     0xA8,
                     {{"AutoSelect", Text("0")},
                      {"Reg2A", Text("x")},
                      {"Reg2B", Text("G1")},
                      {"Reg2E", Bytes({})}},
                     0xEF,
                     0xFF,
                     0xFF,
                     0,
                     kAllFamily2Names},
        OverrideCase{"empty_texts",
                     0xA8,
                     {{"AutoSelect", Text("0")},
                      {"Reg2A", Text("")},
                      {"Reg2B", Text("")},
                      {"Reg2E", Text("")}},
                     0x20,
                     0x00,
                     0x00,
                     0,
                     kAllFamily2Names},
        OverrideCase{"more_than_two_digits",
                     0xA0,
                     {{"AutoSelect", Text("0")},
                      {"Reg2A", Text("1C3")},
                      {"Reg2B", Text("abc12")},
                      {"Reg2E", Text("0034")}},
                     0xE3,
                     0x12,
                     0x34,
                     0,
                     kAllFamily2Names},
        OverrideCase{"lower_case",
                     0x98,
                     {{"AutoSelect", Text("0")},
                      {"Reg2A", Text("c3")},
                      {"Reg2B", Text("ab")},
                      {"Reg2E", Text("cd")}},
                     0xE3,
                     0xAB,
                     0xCD,
                     0,
                     kAllFamily2Names},
        // The returned size bounds the text: bytes an earlier query left count for nothing.
        OverrideCase{"size_bounds_the_text",
                     0xB0,
                     {{"AutoSelect", Text("1234567")},
                      {"Reg2A", Bytes({'C'})},
                      {"Reg2B", Bytes({'1', '2'})},
                      {"Reg2E", Bytes({'4'})}},
                     0x2C,
                     0x12,
                     0x04,
                     0,
                     kAllFamily2Names},
        // The 0x1A merge keeps bits 5-4 as the controller holds them.
        OverrideCase{"merge_keeps_bits_5_4",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg2A", Text("00")}},
                     0x20,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A", "Reg2B"}},
        OverrideCase{"merge_ignores_bits_5_4_of_the_value",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg2A", Text("FF")}},
                     0xEF,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A", "Reg2B"}},
        // Family split.
        OverrideCase{"family1",
                     0x88,
                     {{"AutoSelect", Text("0")},
                      {"Reg1A", Text("C3")},
                      {"Reg1B", Text("123")},
                      {"Reg2E", Text("34")}},
                     0xE3,
                     0x23,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg1A", "Reg1B"}},
        OverrideCase{"family1_0x90",
                     0x90,
                     {{"AutoSelect", Text("0")}, {"Reg1A", Text("00")}, {"Reg1B", Text("01")}},
                     0x20,
                     0x01,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg1A", "Reg1B"}},
        OverrideCase{"family1_reads_no_reg2",
                     0x88,
                     AllFamily2("0"),
                     kStart1A,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg1A"}},
        OverrideCase{"family2_reads_no_reg1",
                     0xA8,
                     {{"AutoSelect", Text("0")}, {"Reg1A", Text("C3")}, {"Reg1B", Text("12")}},
                     kStart1A,
                     kStart1B,
                     kStart1E,
                     0,
                     {"AutoSelect", "Reg2A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// For sequences that need more than one call or a state set up by hand, which the table of cases
// cannot express.
class RefreshOverrideKeyTest : public DriverTest {
 protected:
  // Clears the logs before the call, so host_calls() afterwards holds the latest mode set alone.
  // Registers, state and registry carry over between calls, and the tests below depend on that.
  void CallSlot28() {
    machine_->ClearLogs();
    host().CallSlot(28, {});
  }
};

TEST_F(RefreshOverrideKeyTest, AKeyThatCannotBeOpenedKeepsThePreviousHandle) {
  // The key is deliberately not declared, which is what makes the open fail.
  LoadAndClear({.crtc50 = 0xA8});
  // A recognizable value that must survive: a failed open may neither clear the handle nor put
  // another in its place.
  state().ProductKeyHandle = 0x1234;  // from an earlier open
  // This mode and ceiling give a table choice that does change a bit, 0x02 in register 0x1B,
  // unlike the 640 x 480 mode of the cases above.
  host().config().display = {.x = 800, .y = 600, .bpp = 8, .ceiling = 59};
  // Starts from zero so that the 0x02 expected below must have been written by the call.
  regs().seq[0x1B] = 0x00;
  CallSlot28();
  EXPECT_EQ(state().ProductKeyHandle, 0x1234u);
  EXPECT_EQ(state().AutomaticRefresh, 1);
  EXPECT_EQ(regs().seq[0x1B], 0x02) << "the table's choice is written";
  // No value query stands between the open and the lookup, so the old handle is not used to read
  // overrides. The last entry is the centering lookup, with chip A8, 8 bpp, 800 x 600 and 60 Hz.
  EXPECT_THAT(host_calls(), ElementsAre("VDD_Get_DISPLAYINFO(0x4A)", kOpenProductKey,
                                        "_RegQueryValueEx(A8,8,800,600,60)"));
}

TEST_F(RefreshOverrideKeyTest, EveryOpenReplacesTheHandle) {
  // The key exists but holds no values: the open succeeds and AutoSelect is then missing, which is
  // enough for a test about the handle.
  host().registry().DeclareKey(kProductKey);
  LoadAndClear({.crtc50 = 0x90});
  host().config().display = {.x = 640, .y = 480, .bpp = 8, .ceiling = 60};
  CallSlot28();
  // Copied out here because the next call overwrites the field.
  uint32_t first = state().ProductKeyHandle;
  EXPECT_NE(first, 0u);
  CallSlot28();
  // Checked apart from the comparison below, since a handle cleared to zero would also differ from
  // the first.
  EXPECT_NE(state().ProductKeyHandle, 0u);
  EXPECT_NE(state().ProductKeyHandle, first);
}

// Runs two mode sets on one loaded driver with AutoSelect changed between them, so a value
// remembered from the first would show in the second.
TEST_F(RefreshOverrideKeyTest, OverridesAreReadAfreshAtEveryModeSet) {
  host().registry().SetValue(kProductKey, "AutoSelect", RegistryData::FromText("0"));
  host().registry().SetValue(kProductKey, "Reg2B", RegistryData::FromText("12"));
  // Needed although 0x1A is not checked: a missing Reg2A would stop the reading before Reg2B. The
  // order in which the values are stored does not matter.
  host().registry().SetValue(kProductKey, "Reg2A", RegistryData::FromText("00"));
  LoadAndClear({.crtc50 = 0xA8});
  host().config().display = {.x = 800, .y = 600, .bpp = 8, .ceiling = 59};
  CallSlot28();
  // The registry value, where the table alone would have put 0x02 into a cleared register.
  EXPECT_EQ(regs().seq[0x1B], 0x12);
  // Reg2A and Reg2B stay in the registry, so this text alone has to switch the overrides off.
  host().registry().SetValue(kProductKey, "AutoSelect", RegistryData::FromText("-1"));
  // The 0x12 left by the first call already holds 01 in bits 2-1, the same field the table sets
  // for this mode. Without clearing it, the table's choice could not be told from a repeated
  // override.
  regs().seq[0x1B] = 0x00;
  CallSlot28();
  EXPECT_EQ(regs().seq[0x1B], 0x02);
  // The first call, with AutoSelect at 0, had turned the flag off, so it must be set again at a
  // later mode set and not just at load.
  EXPECT_EQ(state().AutomaticRefresh, 1);
}

}  // namespace
}  // namespace qormini::sim
