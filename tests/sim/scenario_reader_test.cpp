// Reading scenario files: what a good file sets up, and the one message for each kind of file
// that cannot be read.
#include <gmock/gmock.h>

#include <sstream>

#include "sim/scenario_file.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes texts that are expected to parse. The error check is non-fatal and value_or falls back to
// a default Scenario, so a failed read is reported here and the test goes on without touching an
// empty optional. Refused texts call sim::ReadScenario or RunScenarioText directly.
Scenario Read(std::string_view text) {
  sim::ScenarioResult result = sim::ReadScenario(text, "good.toml");
  EXPECT_EQ(result.error, "");
  return result.scenario.value_or(Scenario{});
}

// Table keys are TOML strings that hold a number in either notation, here "0x10", "21" and "0X41"
// with a capital X. The shorthands memory_mb and chip land in registers the tables also set, which
// makes the precedence visible.
TEST(ScenarioReader, ControllerTablesTakeDecimalAndHexadecimalIndexesAndShorthandsWin) {
  Scenario s = Read(R"(
[controller]
memory_mb = 4
chip = 0xB0
misc = 0x67
seq_index = 0x11
crtc_index = 17
seq = { "0x10" = 0x3F, "21" = 0x15 }
crtc = { "0x50" = 0x88, "0X41" = 0x10 }
)");
  // The table gives 0x3F, binary 0011 1111. memory_mb = 4 replaces the top two bits with 10 and
  // leaves the low six alone, which makes 1011 1111, or 0xBF.
  EXPECT_EQ(s.controller.seq[0x10], 0xBF);  // bits 7-6 from memory_mb, the others kept
  // The key "21" is decimal, so it names register 0x15; read as hexadecimal it would have landed
  // in 0x21.
  EXPECT_EQ(s.controller.seq[21], 0x15);
  EXPECT_EQ(s.controller.crtc[0x50], 0xB0);  // chip wins over the table
  EXPECT_EQ(s.controller.crtc[0x41], 0x10);
  EXPECT_EQ(s.controller.misc, 0x67);
  EXPECT_EQ(s.controller.seq_index, 0x11);
  EXPECT_EQ(s.controller.crtc_index, 17);
}

// An empty text is a valid scenario made of defaults. The second text then shows that a key
// replaces only its own value, down to single fields of the displayinfo table.
TEST(ScenarioReader, HostDefaultsAndPartialDisplayInfo) {
  Scenario defaults = Read("");
  EXPECT_EQ(defaults.host.system_vm, 0x1000u);
  EXPECT_EQ(defaults.host.vms, (std::vector<VmHandle>{0x1000, 0x2000, 0x3000}));
  EXPECT_EQ(defaults.host.special_vm1, 0x8000u);
  EXPECT_EQ(defaults.host.special_vm2, 0x9000u);
  EXPECT_EQ(defaults.host.cb_offset, 0x100u);
  EXPECT_EQ(defaults.host.dispatch_entries, 64u);
  EXPECT_FALSE(defaults.host.map_fails);

  Scenario s = Read(R"(
[host]
system_vm = 0x4000
vms = []
special_vms = [1, 2]
cb_offset = 0
control_block_fill = 0xEE
map_fails = true
dispatch_entries = 0xFFFFFFFF
displayinfo = { y = 600, ceiling = 65535 }
)");
  EXPECT_EQ(s.host.system_vm, 0x4000u);
  // An empty list replaces the three default handles; only leaving vms out keeps them.
  EXPECT_TRUE(s.host.vms.empty());
  EXPECT_EQ(s.host.special_vm2, 2u);
  EXPECT_EQ(s.host.control_block_fill, 0xEE);
  EXPECT_TRUE(s.host.map_fails);
  // The largest 32-bit value is accepted. TOML integers are signed 64-bit, so it arrives as a
  // positive number and must not be mistaken for -1.
  EXPECT_EQ(s.host.dispatch_entries, 0xFFFFFFFFu);
  EXPECT_EQ(s.host.display.x, 640);  // left out: keeps its default
  EXPECT_EQ(s.host.display.y, 600);
  EXPECT_EQ(s.host.display.bpp, 8);
  // 65535 is the last value accepted for a 16-bit field; kBadScenarios holds the refusals just
  // beyond such limits.
  EXPECT_EQ(s.host.display.ceiling, 65535);
}

// A toml++ table iterates in sorted key order, so b written before a tells file order from table
// order. The two paths alone would not, because capital H sorts before small h.
TEST(ScenarioReader, RegistryKeepsFileOrderTextsGetATerminatorArraysDoNot) {
  Scenario s = Read(R"(
[registry."HKEY_LOCAL_MACHINE\\Zeta"]
[registry."hkey_current_config\\Alpha"]
b = "e000"
a = [0x31, 0x32]
zero_inside = "a\u0000b"
text_as_bytes = [0x61, 0x00]
empty_text = ""
no_bytes = []
)");
  // The keys and, under each, its values in the order of the file.
  ASSERT_EQ(s.registry.size(), 2u);
  EXPECT_EQ(s.registry[0].path, "HKEY_LOCAL_MACHINE\\Zeta");
  // A header with nothing under it still yields an entry, so a scenario can declare a key that has
  // no values.
  EXPECT_TRUE(s.registry[0].values.empty());
  EXPECT_EQ(s.registry[1].path, "hkey_current_config\\Alpha");
  ASSERT_EQ(s.registry[1].values.size(), 6u);
  EXPECT_EQ(s.registry[1].values[0].name, "b");
  EXPECT_EQ(s.registry[1].values[0].data.type, sim::kRegSz);
  // The quotes alone decide the type: "e000" stays text although it looks like a hexadecimal
  // number, and gets a fifth byte, the terminator.
  EXPECT_EQ(s.registry[1].values[0].data.bytes, (std::vector<uint8_t>{'e', '0', '0', '0', 0}));
  EXPECT_EQ(s.registry[1].values[1].name, "a");
  EXPECT_EQ(s.registry[1].values[1].data.type, sim::kRegBinary);
  // These bytes are the characters 1 and 2, yet an array stays binary and nothing is added after
  // them.
  EXPECT_EQ(s.registry[1].values[1].data.bytes, (std::vector<uint8_t>{0x31, 0x32}));
  // Written out, each value is read back as it was written: text as text, bytes as bytes.
  EXPECT_EQ(s.registry[1].values[2].data.bytes, (std::vector<uint8_t>{'a', 0, 'b', 0}));
  // The bytes 0x61, 0x00 are exactly what the text "a" would store, so only the type tells the two
  // apart. A writer that went by the bytes would turn this value into text.
  EXPECT_EQ(s.registry[1].values[3].data.type, sim::kRegBinary);
  // The round trip compares the whole registry, including empty_text and no_bytes, whose contents
  // are not checked one by one above.
  EXPECT_EQ(Read(sim::WriteScenario(s)).registry, s.registry);
}

// The kind key of an event picks the alternative of the variant. std::get throws when another
// alternative is held, so every get below checks the kind as well as giving access to the fields.
TEST(ScenarioReader, EventsAndTheirDefaults) {
  Scenario s = Read(R"(
[[event]]
control = 27
[[event]]
slot = 1
ecx = 0xC0001
cf = 0
[[event]]
trap = "in"
al = 0x63
[[event]]
poke = "crtc"
index = 0x50
value = 0xB7
[[event]]
poke = "seq_index"
value = 3
[[event]]
displayinfo = { bpp = 16 }
[[event]]
registry = { "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics" = { AutoSelect = "0" } }
)");
  ASSERT_EQ(s.events.size(), 7u);
  const auto& control = std::get<sim::ControlEvent>(s.events[0]);
  EXPECT_EQ(control.message, 27u);
  EXPECT_FALSE(control.ebx);  // EBX = system_vm when the event runs
  // Comparing whole Registers also shows that registers the event does not name keep their
  // defaults. cf = 0 has to be written out, because a slot event without it enters with the carry
  // set.
  EXPECT_EQ(std::get<sim::SlotEvent>(s.events[1]).regs,
            (Registers{.ecx = 0xC0001, .carry = false}));
  const auto& trap = std::get<sim::TrapEvent>(s.events[2]);
  EXPECT_FALSE(trap.output);
  EXPECT_EQ(trap.al, 0x63);
  const auto& poke = std::get<sim::PokeEvent>(s.events[3]);
  EXPECT_EQ(poke.target, sim::PokeTarget::kCrtc);
  EXPECT_EQ(poke.index, 0x50);
  EXPECT_EQ(poke.value, 0xB7);
  EXPECT_EQ(std::get<sim::PokeEvent>(s.events[4]).target, sim::PokeTarget::kSeqIndex);
  const auto& display = std::get<sim::DisplayInfoEvent>(s.events[5]);
  EXPECT_EQ(display.bpp, 16);
  // A field left out stays an empty optional instead of becoming 0, so "not given" remains
  // distinct from a given zero.
  EXPECT_FALSE(display.x);
  const auto& registry = std::get<sim::RegistryEvent>(s.events[6]).keys;
  ASSERT_EQ(registry.size(), 1u);
  ASSERT_EQ(registry[0].values.size(), 1u);
  EXPECT_EQ(registry[0].values[0].name, "AutoSelect");
  EXPECT_EQ(s.event_lines[6], 20u);  // where its [[event]] header stands
}

// Without cf the carry is true, and the comparison of the whole struct shows that nothing else
// departs from the defaults.
TEST(ScenarioReader, SlotEventsEnterWithTheCarrySet) {
  Scenario s = Read("[[event]]\nslot = 28\n");
  EXPECT_EQ(std::get<sim::SlotEvent>(s.events[0]).regs, (Registers{.carry = true}));
}

// One refused file and its expected message. The line and key are matched exactly, the reason only
// in part, so a row can quote just the words that matter to it.
struct BadScenario {
  // Doubles as the test name once punctuation and spaces become underscores, so rows must still
  // differ after that replacement.
  const char* what;
  const char* text;
  const char* where;  // "bad.toml:LINE: key 'KEY'"
  // A fragment found anywhere in the message, such as "not -1".
  const char* why;
};

// clang-format off
const BadScenario kBadScenarios[] = {
    {"register index above 0xFF", "[controller]\nseq = { \"0x100\" = 1 }\n",
     "bad.toml:2: key 'controller.seq.0x100'", "register index must be 0 to 0xFF"},
    {"register index not a number", "[controller.crtc]\n\"x1\" = 1\n",
     "bad.toml:2: key 'controller.crtc.x1'", "must be a number"},
    {"byte above 0xFF", "[controller.crtc]\n\"0x50\" = 0x100\n",
     "bad.toml:2: key 'controller.crtc.0x50'", "a byte must be 0 to 0xFF, not 0x100"},
    {"negative byte", "[controller]\nmisc = -1\n",
     "bad.toml:2: key 'controller.misc'", "not -1"},
    {"chip above 0xFF", "[controller]\nchip = 0x1A8\n",
     "bad.toml:2: key 'controller.chip'", "0 to 0xFF"},
    {"memory size not 1, 2 or 4", "[controller]\nmemory_mb = 3\n",
     "bad.toml:2: key 'controller.memory_mb'", "1, 2 or 4"},
    {"unknown controller key", "[controller]\nseqs = {}\n",
     "bad.toml:2: key 'controller.seqs'", "unknown key"},
    {"unknown top-level key", "\n\n[display]\nx = 1\n",
     "bad.toml:3: key 'display'", "unknown key"},
    {"x above 65535", "[host]\ndisplayinfo = { x = 65536 }\n",
     "bad.toml:2: key 'host.displayinfo.x'", "0 to 65535"},
    {"ceiling above 65535", "[host]\ndisplayinfo = { ceiling = 70000 }\n",
     "bad.toml:2: key 'host.displayinfo.ceiling'", "0 to 65535"},
    {"bpp above 255", "[[event]]\ndisplayinfo = { bpp = 256 }\n",
     "bad.toml:2: key 'event[0].displayinfo.bpp'", "0 to 255"},
    {"unknown displayinfo field", "[host]\ndisplayinfo = { depth = 8 }\n",
     "bad.toml:2: key 'host.displayinfo.depth'", "unknown key"},
    {"handle above 0xFFFFFFFF", "[host]\nsystem_vm = 0x100000000\n",
     "bad.toml:2: key 'host.system_vm'", "0 to 0xFFFFFFFF"},
    {"handle in a list above 0xFFFFFFFF", "[host]\nvms = [1,\n 0x100000000]\n",
     "bad.toml:3: key 'host.vms'", "0 to 0xFFFFFFFF"},
    {"register value above 0xFFFFFFFF", "[[event]]\nslot = 1\necx = 0x100000000\n",
     "bad.toml:3: key 'event[0].ecx'", "0 to 0xFFFFFFFF"},
    {"wrong type: string for an integer", "[host]\ncb_offset = \"0x100\"\n",
     "bad.toml:2: key 'host.cb_offset'", "expected an integer, found a string"},
    {"wrong type: integer for a boolean", "[host]\nmap_fails = 1\n",
     "bad.toml:2: key 'host.map_fails'", "expected true or false"},
    {"wrong type: float registry value",
     "[registry.\"HKEY_LOCAL_MACHINE\\\\A\"]\nv = 1.5\n",
     "bad.toml:2: key 'registry.\"HKEY_LOCAL_MACHINE\\\\A\".v'", "string or an array of bytes"},
    {"registry byte above 0xFF", "[registry.\"HKEY_LOCAL_MACHINE\\\\A\"]\nv = [1, 256]\n",
     "bad.toml:2: key 'registry.\"HKEY_LOCAL_MACHINE\\\\A\".v'", "0 to 0xFF"},
    {"unknown registry root", "[registry.\"HKEY_USERS\\\\A\"]\n",
     "bad.toml:1: key 'registry.\"HKEY_USERS\\\\A\"'", "unknown registry root"},
    {"poke of seq without index", "[[event]]\npoke = \"seq\"\nvalue = 1\n",
     "bad.toml:2: key 'event[0].index'", "needs an index"},
    {"poke of misc with an index", "[[event]]\npoke = \"misc\"\nindex = 0\nvalue = 1\n",
     "bad.toml:2: key 'event[0].index'", "takes no index"},
    {"poke of crtc_index with an index", "[[event]]\npoke = \"crtc_index\"\nindex = 0\nvalue = 1\n",
     "bad.toml:2: key 'event[0].index'", "takes no index"},
    {"poke without value", "[[event]]\npoke = \"crtc\"\nindex = 4\n",
     "bad.toml:2: key 'event[0].value'", "needs a value"},
    {"poke of an unknown target", "[[event]]\npoke = \"gdc\"\nvalue = 1\n",
     "bad.toml:2: key 'event[0].poke'", "poke takes"},
    {"event with no kind key", "[[event]]\ncontrol = 1\n\n[[event]]\n\nebx = 1\n",
     "bad.toml:6: key 'event[1].ebx'", "'ebx' is not a kind key, and an event needs one kind key"},
    {"event with a mistyped kind key", "[[event]]\ncontrl = 1\n",
     "bad.toml:2: key 'event[0].contrl'", "'contrl' is not a kind key"},
    {"empty event", "[[event]]\n", "bad.toml:1: key 'event[0]'", "needs one kind key"},
    {"event with two kind keys", "[[event]]\nslot = 1\ntrap = \"out\"\n",
     "bad.toml:3: key 'event[0].trap'", "exactly one kind key"},
    {"key of another kind of event", "[[event]]\ncontrol = 1\nal = 1\n",
     "bad.toml:3: key 'event[0].al'", "a control event takes only ebx"},
    {"trap neither out nor in", "[[event]]\ntrap = 4\n",
     "bad.toml:2: key 'event[0].trap'", "expected a string"},
    {"carry neither 0 nor 1", "[[event]]\nslot = 1\ncf = 2\n",
     "bad.toml:3: key 'event[0].cf'", "0 or 1"},
    {"event not an array of tables", "[event]\ncontrol = 1\n",
     "bad.toml:1: key 'event'", "array of tables"},
    {"special_vms not two handles", "[host]\nspecial_vms = [1, 2, 3]\n",
     "bad.toml:2: key 'host.special_vms'", "exactly two"},
};
// clang-format on

class BadScenarioTest : public ::testing::TestWithParam<BadScenario> {};

// Goes through RunScenarioText instead of the reader alone, so the exit status and the split
// between the two output streams are covered too.
TEST_P(BadScenarioTest, IsRefusedWithFileLineAndKeyBeforeAnythingRuns) {
  const BadScenario& bad = GetParam();
  std::ostringstream out, err;
  int status = RunScenarioText(bad.text, "bad.toml", ProgramOptions{}, out, err);
  EXPECT_EQ(status, kExitUnreadable);
  EXPECT_EQ(out.str(), "");  // nothing ran
  std::string message = err.str();
  // For the negative byte the message has to begin "qorsim: bad.toml:2: key 'controller.misc': ".
  // The closing quote and colon keep a longer key from matching.
  EXPECT_THAT(message, StartsWith(std::string("qorsim: ") + bad.where + ": "));
  EXPECT_THAT(message, HasSubstr(bad.why));
  // One newline means one message: reading must not report follow-on errors after the first.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
}

INSTANTIATE_TEST_SUITE_P(Refusals, BadScenarioTest, ::testing::ValuesIn(kBadScenarios),
                         [](const auto& info) {
                           // GoogleTest wants parameter names that are unique and made of letters,
                           // digits and underscores, so "bpp above 255" becomes "bpp_above_255".
                           std::string name = info.param.what;
                           for (char& c : name) {
                             // std::isalnum is undefined for negative values other than EOF, which
                             // a plain char may hold; hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ScenarioReader, BadTomlNamesTheFileAndLine) {
  // U+00A1 where the parser looks for white space: the TOML library's own check of such
  // characters is undefined behaviour when it is built with the sanitizers, and refuses them
  // as it should in the build the program links.
  const char* const kTexts[] = {"[controller]\nchip = = 1\n", "[controller]\nchip = 1\xC2\xA1\n",
                                "[controller]\n\xC2\xA1\n", "[controller]\nchip\xC2\xA1= 1\n"};
  for (const char* text : kTexts) {
    sim::ScenarioResult result = sim::ReadScenario(text, "syntax.toml");
    EXPECT_FALSE(result.scenario) << text;
    EXPECT_THAT(result.error, StartsWith("syntax.toml:2: not valid TOML")) << text;
  }
}

// toml++ spells a key defined twice its own way, which garbles keys in quotes.
TEST(ScenarioReader, AKeyDefinedTwiceIsNamedAsTheFileWritesIt) {
  // Holds the complete message, since the spelling of the key at its very end is what is being
  // tested.
  struct Twice {
    const char* text;
    const char* error;
  };
  // The cases cover a quoted key with uneven spacing, a table header with a quoted part, a
  // single-quoted key in an inline table and a bare key. The key keeps its own quotes inside the
  // message's quotes, which gives ''x'' for 'x', and the line is that of the second definition.
  const Twice kCases[] = {
      {"[controller.seq]\n\"0x10\" = 1\n  \"0x10\"  = 2\n",
       "twice.toml:3: not valid TOML: Error while parsing key-value pair: cannot redefine existing "
       "integer '\"0x10\"'"},
      {"[registry.\"HKEY_LOCAL_MACHINE\\\\A\"]\n[registry.\"HKEY_LOCAL_MACHINE\\\\A\"] # again\n",
       "twice.toml:2: not valid TOML: Error while parsing table header: cannot redefine existing "
       "table 'registry.\"HKEY_LOCAL_MACHINE\\\\A\"'"},
      {"[host]\ndisplayinfo = { x = 1, 'x' = 2 }\n",
       "twice.toml:2: not valid TOML: Error while parsing key-value pair: cannot redefine existing "
       "integer ''x''"},
      {"[controller]\nchip = 1\nchip = 2\n",
       "twice.toml:3: not valid TOML: Error while parsing key-value pair: cannot redefine existing "
       "integer 'chip'"},
  };
  for (const Twice& c : kCases) {
    EXPECT_EQ(sim::ReadScenario(c.text, "twice.toml").error, c.error) << c.text;
  }
}

// These inputs aim at raw bytes, unclosed and very deep nesting, empty events, a registry root
// without a subkey, and an index too large for 64 bits. Which of the two outcomes each one gets is
// left open.
TEST(ScenarioReader, AnyBytesGiveAScenarioOrAnErrorNeverAnException) {
  // The length is passed because the literal contains a zero byte; without it the string would
  // stop after two bytes. The count is 3 escaped bytes plus the 7 letters of "garbage".
  const std::string inputs[] = {
      std::string("\xFF\xFE\x00garbage", 10),
      std::string(300, '['),
      "a = " + std::string(5000, '[') + std::string(5000, ']'),
      "[[event]]\n[[event]]\n",
      "[registry]\n\"HKEY_LOCAL_MACHINE\" = {}\n",
      "[controller]\nseq = { \"0x99999999999999999999\" = 1 }\n",
  };
  for (const std::string& input : inputs) {
    sim::ScenarioResult result = sim::ReadScenario(input, "fuzz.toml");
    // Both sides are bools, so being unequal means exactly one holds: a scenario without an error,
    // or an error without a scenario. The cut to 40 characters keeps the 10000 brackets out of a
    // failure report.
    EXPECT_NE(result.scenario.has_value(), !result.error.empty()) << input.substr(0, 40);
  }
}

}  // namespace
}  // namespace qormini::qorsim
