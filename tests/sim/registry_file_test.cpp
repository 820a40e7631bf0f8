// Registry files in the host editor's format: what a file declares, sets and deletes, the lines
// that are refused, and the way files and the scenario's own registry stack up in a run.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "sim/registry_file.h"
#include "tools/qorsim/program.h"

namespace qormini::qorsim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A string value's stored data: the bytes of the text and a closing zero, so "-1" becomes 2D 31
// 00.
std::vector<uint8_t> Bytes(std::string_view text, bool terminated = true) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// Reads the text and applies it on top of the given keys. The list is taken by value, so the
// caller's own stays as it was and can serve again. A refused text fails the test with the
// reader's error and leaves the keys unchanged.
std::vector<sim::RegistryKeyValues> Applied(std::string_view text,
                                            std::vector<sim::RegistryKeyValues> keys = {}) {
  sim::RegistryFileResult read = sim::ReadRegistryFile(text, "test.reg");
  EXPECT_TRUE(read.file) << read.error;
  if (read.file) sim::ApplyRegistryFile(*read.file, keys);
  return keys;
}

TEST(RegistryFile, ReadsStringsHexDwordsDefaultsAndContinuedLines) {
  // C++ escaping comes on top of the file's own: the Path line in the file is
  // "C:\\cards\\\"demo\"", which reads as C:\cards\"demo". The backslash after 32, joins the next
  // line to the hex list, and that line's indent is skipped.
  std::vector<sim::RegistryKeyValues> keys = Applied(
      "REGEDIT4\r\n"
      "\r\n"
      "; settings of the demo card\r\n"
      "[HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics]\r\n"
      "\"AutoSelect\"=\"-1\"\r\n"
      "\"Path\"=\"C:\\\\cards\\\\\\\"demo\\\"\"\r\n"
      "@=\"default\"\r\n"
      "\"Reg2B\"=hex:31,32,\\\r\n"
      "  0a\r\n"
      "\"Count\"=dword:00000102\r\n"
      "\"Empty\"=hex:\r\n"
      "\r\n"
      "[HKEY_CURRENT_CONFIG\\Display\\Settings]\r\n");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> values;
  for (const sim::RegistryKeyValues::Value& v : keys[0].values)
    values.emplace_back(v.name, v.data.bytes);
  // ElementsAre also fixes the order, which is that of the file. The @ line sets the value with
  // the empty name, dword:00000102 is stored low byte first as 02 01 00 00, and an empty hex: list
  // gives no bytes, not even a closing zero.
  EXPECT_THAT(values,
              ElementsAre(std::pair{std::string("AutoSelect"), Bytes("-1")},
                          std::pair{std::string("Path"), Bytes("C:\\cards\\\"demo\"")},
                          std::pair{std::string(""), Bytes("default")},
                          std::pair{std::string("Reg2B"), std::vector<uint8_t>{0x31, 0x32, 0x0A}},
                          std::pair{std::string("Count"), std::vector<uint8_t>{0x02, 0x01, 0, 0}},
                          std::pair{std::string("Empty"), std::vector<uint8_t>{}}));
  EXPECT_EQ(keys[1].path, "HKEY_CURRENT_CONFIG\\Display\\Settings");
  // A key line with no values below it still declares its key.
  EXPECT_TRUE(keys[1].values.empty());
}

TEST(RegistryFile, DeletesValuesAndKeysWithTheKeysBelowThemIgnoringCase) {
  // DemoOther begins with the same letters as Demo but is its sibling, not a key below it. A
  // delete that compared bare prefixes would take it as well.
  std::vector<sim::RegistryKeyValues> before = {
      {"HKEY_LOCAL_MACHINE\\Config\\Demo", {{"Keep", {}}, {"Drop", {}}}},
      {"HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics", {{"A", {}}}},
      {"HKEY_LOCAL_MACHINE\\Config\\DemoOther", {{"B", {}}}},
  };
  // The lower-case key line must find the existing key: a second one would raise the count, and
  // the path checked below keeps the spelling it had before.
  std::vector<sim::RegistryKeyValues> keys = Applied(
      "REGEDIT4\n[hkey_local_machine\\config\\demo]\n\"drop\"=-\n"
      "[-HKEY_LOCAL_MACHINE\\Config\\Demo\\GRAPHICS]\n",
      before);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Config\\Demo");
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].name, "Keep");
  EXPECT_EQ(keys[1].path, "HKEY_LOCAL_MACHINE\\Config\\DemoOther");

  // This starts again from the untouched list, so Graphics is there to be deleted along with its
  // parent.
  keys = Applied("REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Config\\Demo]\n", before);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Config\\DemoOther");
}

// A text to refuse and the whole message expected for it, including the file name and line number.
struct BadFile {
  const char* text;
  const char* error;
};

TEST(RegistryFile, RefusesAnUnreadableLineNamingTheFileTheLineAndWhy) {
  const BadFile cases[] = {
      {"",
       "test.reg:1: not a registry file: its first line must be REGEDIT4 or Windows Registry "
       "Editor Version 5.00"},
      {"Windows Registry Editor Version 4.00\n",
       "test.reg:1: not a registry file: its first line must be REGEDIT4 or Windows Registry "
       "Editor Version 5.00"},
      {"REGEDIT4\n\"A\"=\"1\"\n", "test.reg:2: a value line needs a [key] line above it"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\n", "test.reg:2: a key line ends with ']'"},
      {"REGEDIT4\n[HKEY_USERS\\X]\n",
       "test.reg:2: unknown registry root \"HKEY_USERS\"; a key path starts with "
       "HKEY_LOCAL_MACHINE or HKEY_CURRENT_CONFIG"},
      // A quoted text keeps its UTF-8 but shows a control character: the message stays one
      // line and cannot clear the terminal.
      {"REGEDIT4\n[HKEY_\xC3\xA9\x1B[2J\\X]\n",
       "test.reg:2: unknown registry root \"HKEY_\xC3\xA9\\x1B[2J\"; a key path starts with "
       "HKEY_LOCAL_MACHINE or HKEY_CURRENT_CONFIG"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\n\"A\"=\"1\n",
       "test.reg:4: a string value: the closing quote is missing"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"C:\\dos\"\n",
       "test.reg:3: a string value: a backslash in quotes is written \\\\, a quote \\\""},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"1\" x\n",
       "test.reg:3: nothing may follow a string value's closing quote"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=hex:31,3g\n",
       "test.reg:3: a hex: byte: \"3g\" is not hexadecimal"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=hex:31,132\n",
       "test.reg:3: a hex: byte takes 1 to 2 hexadecimal digits, not \"132\""},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=hex:31,\\\n\n",
       "test.reg:3: a hex: list ends with a comma"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=dword:1\n",
       "test.reg:3: a dword: value takes exactly 8 hexadecimal digits"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=hex(2):31,00\n",
       "test.reg:3: a value is \"text\", hex:bytes, dword:number or - (to delete it), not "
       "\"hex(2):31,00\""},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\nA=\"1\"\n",
       "test.reg:3: a value line starts with \"Name\" or @"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\" \"1\"\n",
       "test.reg:3: '=' must follow the value's name"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"1\"\n",
       "test.reg:3: a value line needs a [key] line above it"},
      // A comment ends the line only outside quotes.
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"1;\n",
       "test.reg:3: a string value: the closing quote is missing"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    sim::RegistryFileResult read = sim::ReadRegistryFile(c.text, "test.reg");
    // A refusal gives no file at all, even when the lines before the bad one were readable, so
    // nothing can be half applied.
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, c.error);
  }
}

// The text as the host's later editors save it: UTF-16 LE with its byte order mark.
std::string Utf16(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  // Each unit is written low byte first, so 'R' becomes 52 00. A character above U+FFFF is already
  // two units in the literal: U+1F600 is D83D DE00 and becomes 3D D8 00 DE.
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(RegistryFile, ReadsUtf16AndUtf8WithAByteOrderMarkAndCommentsAfterValues) {
  // The semicolons test where a comment may start: after a key's bracket, after a continuation
  // backslash without ending the continuation, and directly after a dword's last digit. The one
  // inside the quotes belongs to the value.
  const std::u16string kFile =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"; moved right\r\n"
      u"[HKEY_LOCAL_MACHINE\\Config\\Demo]   ; the card's key\r\n"
      u"\"Name\"=\"caf\u00E9 \U0001F600;x\" ; not part of the value\r\n"
      u"\"Bytes\"=hex:01,\\ ; first\r\n"
      u"  02 ; second\r\n"
      u"\"Count\"=dword:00000010;\r\n";
  // The same key and values in both encodings must end as the same bytes, so one set of checks
  // serves for the two.
  std::vector<std::vector<sim::RegistryKeyValues>> read = {
      Applied(Utf16(kFile)),
      Applied("\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\Config\\Demo]\n"
              "\"Name\"=\"caf\xC3\xA9 \xF0\x9F\x98\x80;x\"\n\"Bytes\"=hex:01,02 ; two\n"
              "\"Count\"=dword:00000010\n")};
  for (const std::vector<sim::RegistryKeyValues>& keys : read) {
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, "HKEY_LOCAL_MACHINE\\Config\\Demo");
    ASSERT_EQ(keys[0].values.size(), 3u);
    // Text from UTF-16 is stored as UTF-8: U+00E9 becomes C3 A9, and the surrogate pair joins into
    // the four bytes F0 9F 98 80.
    EXPECT_EQ(keys[0].values[0].data.bytes, Bytes("caf\xC3\xA9 \xF0\x9F\x98\x80;x"));
    EXPECT_EQ(keys[0].values[1].data.bytes, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(keys[0].values[2].data.bytes, (std::vector<uint8_t>{0x10, 0, 0, 0}));
  }
}

TEST(RegistryFile, RefusesUtf16ThatCannotBeConvertedOnItsLine) {
  // The inputs that are read stand in texts below, at the same index as their message here. UTF-16
  // text holds zero bytes, and a const char* would end at the first of them.
  const BadFile cases[] = {
      {"\xFE\xFFR",
       "test.reg:1: UTF-16 big-endian is not read; save the file as UTF-16 LE, "
       "UTF-8 or ANSI text"},
      {"", "test.reg:3: UTF-16 code 0xD800 is half of a pair and cannot be converted"},
      {"", "test.reg:2: the UTF-16 text ends in the middle of a character"},
  };
  std::string texts[] = {
      cases[0].text,
      Utf16(u"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"A\"=\"") + std::string("\0\xD8", 2),
      Utf16(u"REGEDIT4\r\nx") + "\x41",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].error);
    sim::RegistryFileResult read = sim::ReadRegistryFile(texts[i], "test.reg");
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, cases[i].error);
  }
}

TEST(RegistryFile, WritesWhatItReadsBack) {
  // These are the cases a writer can lose: a quote and a backslash in both a name and a text, the
  // unnamed default value, raw bytes with a zero among them, and a key without values.
  std::vector<sim::RegistryKeyValues> keys = {
      {"HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics",
       {{"AutoSelect", sim::RegistryData::FromText("0")},
        {"Quote\"and\\", sim::RegistryData::FromText("a\\b\"c")},
        {"", sim::RegistryData::FromText("default")},
        {"Bytes", sim::RegistryData::FromBytes({0x00, 0xFF, 0x31})}}},
      {"HKEY_CURRENT_CONFIG\\Display\\Settings", {}},
  };
  std::string text = sim::WriteRegistryFile(keys);
  // The layout is checked apart from the round trip, which would also pass if writer and reader
  // shared the same mistake.
  EXPECT_THAT(text, HasSubstr("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Config\\Demo\\Graphics]\r\n"
                              "\"AutoSelect\"=\"0\"\r\n"));
  EXPECT_THAT(text, HasSubstr("\"Bytes\"=hex:00,ff,31\r\n"));
  // Reading starts from an empty list, so whatever comes back was in the text.
  std::vector<sim::RegistryKeyValues> back = Applied(text);
  ASSERT_EQ(back.size(), keys.size());
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(back[k].path, keys[k].path);
    ASSERT_EQ(back[k].values.size(), keys[k].values.size());
    for (size_t v = 0; v < keys[k].values.size(); ++v) {
      EXPECT_EQ(back[k].values[v].name, keys[k].values[v].name);
      EXPECT_EQ(back[k].values[v].data.bytes, keys[k].values[v].data.bytes);
    }
  }
}

// Files named by the scenario come first, its own [registry] tables win over them, and files
// given with --registry come last and win over both.
TEST(RegistryFile, ScenarioFilesThenTheScenarioThenTheCommandLine) {
  std::string dir = ::testing::TempDir();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads it.
  std::ofstream(dir + "qorsim_first.reg")
      << "REGEDIT4\n\n[HKEY_CURRENT_CONFIG\\Display\\Settings]\n\"svga_product\"=\"File\"\n"
         "[HKEY_LOCAL_MACHINE\\Config\\Scen\\Graphics]\n\"LinearAddress\"=\"e000\"\n";
  // svga_product picks the key under Config in which the driver looks for its settings, so the
  // path in the output tells which value won. The scenario sets no LinearAddress of its own, so
  // that one comes from the first file.
  std::ofstream(dir + "qorsim_scenario.toml")
      << "registry_files = [\"qorsim_first.reg\"]\n"
         "[controller]\nchip = 0xA8\n[controller.seq]\n\"0x19\" = 0x80\n"
         "[registry.\"HKEY_CURRENT_CONFIG\\\\Display\\\\Settings\"]\nsvga_product = \"Scen\"\n"
         "[[event]]\ncontrol = 1\n";
  std::ofstream(dir + "qorsim_last.reg")
      << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Config\\Scen\\Graphics]\n\"LinearAddress\"=\"d000\"\n";

  ProgramOptions options;
  options.file = dir + "qorsim_scenario.toml";
  // The checks below look for the JSON form of the log, in which a port write is
  // ["out",port,value] in decimal and a backslash is doubled.
  options.json = true;
  std::ostringstream out, err;
  ASSERT_EQ(RunProgram(options, out, err), kExitRan) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("Config\\\\Scen\\\\Graphics"));  // "Scen" won over "File"
  // Port 965 is 0x3C5, the sequencer's data port, and 224 is 0xE0, the upper byte of the address
  // e000.
  EXPECT_THAT(out.str(), HasSubstr("[\"out\",965,224]"));           // e000: seq 0x14 = 0xE0

  // Nothing else in the options changes, so the step from 224 to 208 can come only from this
  // file's d000.
  options.registry_files = {dir + "qorsim_last.reg"};
  std::ostringstream last;
  ASSERT_EQ(RunProgram(options, last, err), kExitRan) << err.str();
  EXPECT_THAT(last.str(), HasSubstr("[\"out\",965,208]"));  // d000: seq 0x14 = 0xD0

  // This replaces the list, so the missing file is the only one given with --registry.
  options.registry_files = {dir + "qorsim_missing.reg"};
  // Fresh streams, because the message is compared whole and the output must be empty.
  std::ostringstream none, why;
  EXPECT_EQ(RunProgram(options, none, why), kExitUnreadable);
  EXPECT_EQ(why.str(),
            "qorsim: " + dir + "qorsim_missing.reg: cannot be read: No such file or directory\n");
  // An unreadable file stops the program before it prints any part of a run.
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace qormini::qorsim
