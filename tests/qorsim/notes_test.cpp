// Notes: the registry values and settings that did not do what their writer most likely meant.
// Each row runs a scenario with the value as a person might mistype it, expects the note, and
// runs it again with the value right, expecting none of that kind.
#include <gmock/gmock.h>

#include <sstream>

#include "tests/qorsim/fixture.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;

// Every note of a run: those of the events, then those of the final object.
std::vector<Json> NotesOf(const std::string& scenario) {
  Trace trace = TraceOfText(scenario);
  std::vector<Json> notes;
  for (const Json& event : trace.events) {
    for (const Json& note : event["notes"]) notes.push_back(note);
  }
  for (const Json& note : trace.final_state["notes"]) notes.push_back(note);
  return notes;
}

std::vector<Json> OfKind(const std::vector<Json>& notes, const std::string& kind) {
  std::vector<Json> found;
  for (const Json& note : notes) {
    if (note["kind"] == kind) found.push_back(note);
  }
  return found;
}

constexpr const char* kProductKey = R"([registry."HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics"])";

// Chip 0xA8 with 2 MB, the aperture bit as given, the product key with `values`, then the
// events.
std::string Scenario(const std::string& seq19, const std::string& values,
                     const std::string& events) {
  return "[controller]\nchip = 0xA8\nmemory_mb = 2\nseq = { \"0x19\" = " + seq19 +
         " }\ncrtc = { \"0x04\" = 100, \"0x10\" = 0x58, \"0x07\" = 0x80 }\n\n" + kProductKey +
         "\n" + values + "\n" + events;
}

// Start-up, then the mode (by default 640x480 at 8 bpp at a ceiling of 72: 72 Hz), then the
// registration that runs the centering sequence. Horizontal sync 100, vertical 600.
std::string ModeEvents(const std::string& mode = "x = 640, y = 480, bpp = 8, ceiling = 72") {
  return "[[event]]\ncontrol = 1\n[[event]]\ndisplayinfo = { " + mode +
         " }\n[[event]]\nslot = 28\n[[event]]\nslot = 0\n";
}

// The usual scenario, in which only the product key's values differ: no aperture, the mode
// events.
std::string WithValues(const std::string& values) {
  return Scenario("0", values, ModeEvents());
}

// The same scenario on chip 0x88, whose refresh overrides have names of their own.
std::string OnChip88(std::string scenario) {
  return scenario.replace(scenario.find("chip = 0xA8"), 11, "chip = 0x88");
}

struct NoteCase {
  const char* kind;
  std::string mistaken;  // the scenario with the value as mistyped
  std::string right;     // the same with the value right
  const char* says;      // part of the note's text
};

std::vector<NoteCase> Cases() {
  const std::string mode = ModeEvents();
  const std::string centering = R"("A8,8,640,480,72" = )";
  const std::string overrides = "AutoSelect = \"0\"\nReg2A = \"C3\"\nReg2E = \"08\"\n";
  return {
      {"value_too_long", WithValues("AutoSelect = \"-0000000000000001\""),
       WithValues("AutoSelect = \"-1\""),
       "\"AutoSelect\" under HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics does not fit the "
       "driver's 16-byte buffer: it counts as absent"},
      {"centering_field", WithValues(centering + "\"100, 600,0,0,\""),
       WithValues(centering + "\"100,600,0,0,\""),
       "centering value \"A8,8,640,480,72\" = \"100, 600,0,0,\": field 2 \" 600\" is not a "
       "decimal number: read as 0"},
      {"centering_field", WithValues(centering + "\"0x64,600,0,0,\""),
       WithValues(centering + "\"100,600,0,0,\""),
       "field 1 \"0x64\" is not a decimal number: read as 0"},
      {"centering_field", WithValues(centering + "\"100,600,4,-3\""),
       WithValues(centering + "\"100,600,4,-3,\""),
       "field 4 \"-3\" has no comma after it: not read, the previous value stays"},
      {"override_not_hex", WithValues(overrides + "Reg2B = \"G1\""),
       WithValues(overrides + "Reg2B = \"12\""),
       "Reg2B = \"G1\" is not hexadecimal: the driver writes 0xFF to the register"},
      // A string holds its zero byte: an empty one reads no digit, 0x00; no bytes read 0xFF.
      {"override_not_hex", WithValues(overrides + "Reg2B = \"\""),
       WithValues(overrides + "Reg2B = \"12\""),
       "Reg2B = \"\" is empty: the driver reads no digit and writes 0x00 to the register"},
      {"override_not_hex", WithValues(overrides + "Reg2B = []"),
       WithValues(overrides + "Reg2B = \"12\""),
       "Reg2B = \"\" holds no bytes at all: the driver writes 0xFF to the register"},
      {"override_not_hex", WithValues(overrides + "Reg2B = \"112\""),
       WithValues(overrides + "Reg2B = \"12\""),
       "Reg2B = \"112\" has more than two digits: the driver keeps the last two, 0x12"},
      {"autoselect_not_number", WithValues("AutoSelect = \"auto\""),
       WithValues("AutoSelect = \"1\""),
       "AutoSelect = \"auto\" is not a number: the driver reads it as 0, not -1, so the "
       "registry override of the refresh registers is in force"},
      // 0x1A = 0xF3, 0x1B = 0x12 and 0x1E = 0x08 give 70 Hz at 1024x768 at 16 bpp.
      {"override_above_ceiling",
       Scenario("0", overrides + "Reg2B = \"12\"",
                ModeEvents("x = 1024, y = 768, bpp = 16, ceiling = 60")),
       Scenario("0", overrides + "Reg2B = \"12\"",
                ModeEvents("x = 1024, y = 768, bpp = 16, ceiling = 75")),
       "the registry override gives 70 Hz, above the monitor's ceiling of 60 Hz"},
      {"linear_address_unused", WithValues("LinearAddress = \"E000\""),
       Scenario("0x80", "LinearAddress = \"E000\"", mode),
       "LinearAddress is in the registry but not used: sequencer 0x19 bit 7 (linear aperture in "
       "use) is clear"},
      {"linear_address_unused", Scenario("0x80", "LinearAddress = \"E0\"", mode),
       Scenario("0x80", "LinearAddress = \"E000\"", mode),
       "LinearAddress = \"E0\" is not four hexadecimal digits: the aperture is not programmed"},
      {"centering_base_elsewhere", WithValues(centering + "\"90,600,4,0,\""),
       WithValues(centering + "\"100,600,4,0,\""),
       "the centering in force moves the horizontal sync from 90, but it is at 100 (0x064): not "
       "moved"},
      {"centering_too_far", WithValues(centering + "\"100,600,0,9,\""),
       WithValues(centering + "\"100,600,0,8,\""),
       "the vertical move of 9 lines is more than the 8 the driver makes: not moved"},
      {"centering_other_rate", WithValues(R"("A8,8,640,480,60" = "100,600,4,0,")"),
       WithValues(centering + "\"100,600,4,0,\""),
       "no centering value \"A8,8,640,480,72\"; the registry has \"A8,8,640,480,60\" for the "
       "same mode at another rate"},
      {"override_other_family",
       OnChip88(WithValues("AutoSelect = \"0\"\nReg1A = \"00\"\nReg2B = \"01\"")),
       OnChip88(WithValues("AutoSelect = \"0\"\nReg1A = \"00\"\nReg1B = \"01\"")),
       "the driver never read \"Reg2B\": chip 0x88 takes its refresh overrides from Reg1A and "
       "Reg1B"},
      {"never_read", Scenario("0x80", "LinerAddress = \"E000\"", mode),
       Scenario("0x80", "LinearAddress = \"E000\"", mode),
       "the driver never read \"LinerAddress\" under HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics"},
      {"never_read",
       WithValues("") + R"([registry."HKEY_LOCAL_MACHINE\\Config\\QOR\\Grahpics"])" +
           "\nAutoSelect = \"-1\"\n",
       WithValues("AutoSelect = \"-1\""),
       "the driver never opened HKEY_LOCAL_MACHINE\\Config\\QOR\\Grahpics"},
  };
}

TEST(Notes, EachMistakeIsNamedAndTheRightValueGivesNoNote) {
  for (const NoteCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.says);
    std::vector<Json> mistaken = OfKind(NotesOf(c.mistaken), c.kind);
    ASSERT_EQ(mistaken.size(), 1u);
    EXPECT_THAT(mistaken[0]["text"].get<std::string>(), HasSubstr(c.says));
    EXPECT_TRUE(OfKind(NotesOf(c.right), c.kind).empty());
  }
}

// A value whose note says why the driver left it unread is not also asked about as a
// misspelling.
TEST(Notes, AValueUnreadForAReasonIsNotCalledMisspelt) {
  const std::string explained[] = {
      WithValues("LinearAddress = \"E000\""),  // the aperture bit is clear
      OnChip88(WithValues("AutoSelect = \"0\"\nReg2A = \"00\"")),
  };
  for (const std::string& scenario : explained) {
    EXPECT_TRUE(OfKind(NotesOf(scenario), "never_read").empty()) << scenario;
  }
}

TEST(Notes, TheReportShowsThemUnderTheirEventAndAtTheEnd) {
  std::ostringstream out, err;
  std::string scenario = WithValues("Reg2B = \"G1\"\nAutoSelect = \"auto\"");
  ASSERT_EQ(RunScenarioText(scenario, "notes.toml", {}, out, err), kExitRan);
  EXPECT_THAT(out.str(), HasSubstr("note: AutoSelect = \"auto\" is not a number"));
  EXPECT_THAT(out.str(), HasSubstr("\nNotes\n  the driver never read \"Reg2B\"")) << out.str();
}

TEST(Notes, TheExamplesNeedNone) {
  for (const char* name : {"default.toml", "banking.toml", "modes.toml"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(NotesOf(ReadFile(ExamplePath(name))).empty());
  }
}

}  // namespace
}  // namespace qormini::qorsim
