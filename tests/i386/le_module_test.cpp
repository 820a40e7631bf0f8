// The module file as the loader meets it: the built qor.vxd loads at any placement, and a file
// changed in one place is refused in one line that names the file, the table and the fault.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "driver/binding/descriptor.h"
#include "i386_image.h"
#include "sim/le_format.h"
#include "sim/le_module.h"

namespace qormini::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The built module, with the file offsets of its tables read from its header.
struct BuiltModule {
  // Each instance copies the embedded array, so a test can damage its own file without touching
  // the one another test reads.
  std::vector<uint8_t> bytes{std::begin(i386_image::kModule), std::end(i386_image::kModule)};
  // Initialised from `bytes`, so it has to stay declared after it. It is read once: a row that
  // overwrites the field at 0x3C changes what the loader sees, while the helpers here keep using
  // the real header's place.
  uint32_t header = le::Dword(&bytes[le::kMzNewHeaderField]);

  uint32_t Field(uint32_t field) const { return le::Dword(&bytes[header + field]); }
  // Most table fields count from the LE header, so the header's offset is added. The data pages
  // count from the start of the file, which is why their field is used through Field alone.
  uint32_t Table(uint32_t field) const { return header + Field(field); }
  // Objects are numbered from 1, as in the module's own messages: object 2 is the row one
  // kObjectRowSize into the table.
  uint32_t ObjectRow(uint32_t object) const {
    return Table(le::header::kObjectTable) + (object - 1) * le::kObjectRowSize;
  }
  // The first fixup record of the module's first page (the code's, which has some).
  uint32_t FirstFixup() const {
    // The first entry of the fixup page table is an offset into the record table, not into the
    // file, so both parts are needed.
    return Table(le::header::kFixupRecordTable) +
           le::Dword(&bytes[Table(le::header::kFixupPageTable)]);
  }
  uint32_t EntryTable() const { return Table(le::header::kEntryTable); }
  // Where the descriptor's bytes lie among the data pages.
  uint32_t DescriptorInFile() const {
    // The module has one bundle with one entry: byte 0 is the count, byte 1 the bundle's kind, the
    // word at 2 the object, and the dword at 5 the offset in that object. The rows below damage
    // the same positions.
    const uint32_t object = le::Word(&bytes[EntryTable() + 2]);
    const uint32_t offset = le::Dword(&bytes[EntryTable() + 5]);
    const uint32_t first_page = le::Dword(&bytes[ObjectRow(object) + le::object::kFirstPage]);
    // A page map row takes 4 bytes, and page numbers start at 1, so the object's first page is row
    // first_page - 1.
    const uint8_t* row = &bytes[Table(le::header::kObjectPageMap) + (first_page - 1) * 4];
    // Unlike the rest of the file, this number is stored high byte first: the bytes 0, 0, 3 mean
    // data page 3. The row that names data page 99 therefore changes byte 2 of a row.
    const uint32_t number = row[0] << 16 | row[1] << 8 | row[2];
    // Adding the offset to the first page's position is right while the descriptor lies in that
    // page, or in pages that follow it consecutively in the file.
    return Field(le::header::kDataPages) + (number - 1) * le::kPageBytes + offset;
  }
  // `at` is an offset in the file, not in the LE header, and it is not checked against the size of
  // `bytes`.
  void PutDword(uint32_t at, uint32_t value) { le::PutDword(&bytes[at], value); }
  void PutWord(uint32_t at, uint16_t value) { le::PutWord(&bytes[at], value); }
};

// Gives the loader's message as a string, so that the tables of bad files and bad placements can
// compare text. Only LeModuleError counts as a refusal; another exception leaves the helper and
// fails the test.
std::string Refusal(const std::vector<uint8_t>& bytes, const ObjectBases& bases) {
  try {
    LoadLeModule(bytes, "qor.vxd", bases);
  } catch (const LeModuleError& e) {
    return e.what();
  }
  // No expected message starts like this, so a bad file that loads fails the comparison and shows
  // why.
  return "(loaded)";
}

TEST(LeModule, TheBuiltModuleNamesItselfAndItsExport) {
  const BuiltModule built;
  const LeModule module = LoadLeModule(built.bytes, "qor.vxd");
  EXPECT_EQ(module.name, kModuleName);
  EXPECT_EQ(module.description, kModuleDescription);
  EXPECT_EQ(module.export_name, "QORMINI_DDB");
  ASSERT_EQ(module.objects.size(), 2u);
  // Both bits are masked and compared together, so the code must be executable and not writable,
  // and the next line asks the reverse of the data.
  EXPECT_EQ(module.objects[0].flags & (le::kExecutable | le::kWritable), le::kExecutable);
  EXPECT_EQ(module.objects[1].flags & (le::kExecutable | le::kWritable), le::kWritable);
  // A lower bound, not the exact count, so ordinary changes to the driver do not break it; a
  // module that lost most of its fixups still fails.
  EXPECT_GT(module.fixup_count, 100u);
}

// Wherever the objects go, the descriptor is found by its export and names the control
// procedure where that object went, and every address of the module moves with its object.
TEST(LeModule, PlacesTheObjectsWhereTheCallerSays) {
  const BuiltModule built;
  // The reference load. Only its fixup count is used, to show that the number of fixups does not
  // depend on the placement.
  const LeModule linked =
      LoadLeModule(built.bytes, "qor.vxd", {i386_image::kImageStart, i386_image::kDescriptor});
  // The last placement puts the data 0x80000 below the code. The distance between the objects
  // differs from the linked one, so a fixup that moved an address by the wrong object's shift
  // would show.
  for (const ObjectBases& bases :
       {kDefaultPlacement, kFarReversedPlacement, ObjectBases{0x00200000, 0x00180000}}) {
    SCOPED_TRACE(bases[0]);
    const LeModule module = LoadLeModule(built.bytes, "qor.vxd", bases);
    EXPECT_EQ(module.objects[0].base, bases[0]);
    EXPECT_EQ(module.objects[1].base, bases[1]);
    EXPECT_EQ(module.descriptor, bases[1] + module.descriptor_offset);
    DeviceDescriptor ddb;
    // Copied out because the object is a plain byte vector, which promises no alignment for the
    // structure.
    std::memcpy(&ddb, &module.objects[1].bytes[module.descriptor_offset], sizeof ddb);
    // The entry address is the one from linking; Placed moves it by the shift of the object that
    // holds it. The descriptor's field gets the same value only if the loader applied its fixup.
    EXPECT_EQ(ddb.ControlProcedure, module.Placed(i386_image::kEntryAddresses[0]));
    EXPECT_EQ(module.fixup_count, linked.fixup_count);
  }
}

// A file that cannot be opened gives an empty vector, so callers check the size before they read
// from it.
std::vector<uint8_t> FileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Placed where it was linked, every fixup puts back the value the linker wrote: the objects are
// the linked sections byte for byte, so each fixup names the right object and offset.
TEST(LeModule, AtTheLinkAddressTheObjectsAreTheLinkedSections) {
  const std::vector<uint8_t> elf = FileBytes(QORMINI_I386_ELF);
  ASSERT_GE(elf.size(), sizeof(Elf32_Ehdr));
  Elf32_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  // This load only tells where each object was linked; the second one puts the objects there.
  // Taking the addresses from the module keeps the test free of fixed numbers.
  const LeModule probe = LoadLeModule(BuiltModule().bytes, "qor.vxd");
  ObjectBases linked;
  for (const LoadedObject& o : probe.objects) linked.push_back(o.link_base);
  const LeModule module = LoadLeModule(BuiltModule().bytes, "qor.vxd", linked);
  size_t compared = 0;
  for (uint32_t i = 0; i < header.e_shnum; ++i) {
    Elf32_Shdr section;
    // Checked for the whole row, hence i + 1, before the copy below reads it.
    ASSERT_LE(header.e_shoff + (i + 1) * sizeof section, elf.size());
    std::memcpy(&section, &elf[header.e_shoff + i * sizeof section], sizeof section);
    // Sections that are not loaded, such as symbols and relocations, have no place in an object,
    // and a NOBITS section has no bytes in the ELF file to compare with.
    if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS || !section.sh_size)
      continue;
    SCOPED_TRACE(section.sh_addr);
    // The objects lie at their link addresses here, so a section's address can be looked up
    // directly.
    const auto holder =
        std::find_if(module.objects.begin(), module.objects.end(),
                     [&](const LoadedObject& o) { return o.Holds(section.sh_addr); });
    ASSERT_NE(holder, module.objects.end());
    // The section's end must also lie within the object's bytes, or the comparison below would
    // read past them. With an object at 0x100000, a section at 0x100200 of 0x300 bytes needs at
    // least 0x500.
    ASSERT_LE(section.sh_addr - holder->link_base + section.sh_size, holder->bytes.size());
    EXPECT_EQ(std::memcmp(&holder->bytes[section.sh_addr - holder->link_base],
                          &elf[section.sh_offset], section.sh_size),
              0);
    compared += section.sh_size;
  }
  // Without a minimum, the test would also pass if the loop had skipped every section.
  EXPECT_GT(compared, 9000u);  // .text, .ddb, .rodata and .data
}

// One damaged file and its expected refusal: `what` labels the row in a failure, `table` must
// follow the file name exactly, and `fault` may stand anywhere in the rest of the message.
struct Malformed {
  const char* what;
  std::function<void(BuiltModule&)> change;
  const char* table;
  const char* fault;
};

// Each row changes the built file in one place.
const Malformed kMalformed[] = {
    {"wrong DOS magic", [](BuiltModule& m) { m.bytes[1] = 'X'; }, "DOS header",
     "no \"MZ\" signature"},
    {"LE header past the end", [](BuiltModule& m) { m.PutDword(0x3C, 0x7FFFFFF0); }, "LE header",
     "past the end of the file"},
    {"wrong LE magic", [](BuiltModule& m) { m.bytes[m.header + 1] = 'X'; }, "LE header",
     "no \"LE\" signature"},
    {"big-endian", [](BuiltModule& m) { m.bytes[m.header + le::header::kByteOrder] = 1; },
     "LE header", "not little-endian"},
    {"a 286 module", [](BuiltModule& m) { m.PutWord(m.header + le::header::kCpu, 1); }, "LE header",
     "CPU type 1"},
    {"another OS's", [](BuiltModule& m) { m.PutWord(m.header + le::header::kOsType, 1); },
     "LE header", "OS type 1"},
    {"a program, not a device",
     [](BuiltModule& m) { m.PutDword(m.header + le::header::kModuleFlags, 0); }, "LE header",
     "module flags 0x0"},
    {"pages of 512 bytes",
     [](BuiltModule& m) { m.PutDword(m.header + le::header::kPageSize, 512); }, "LE header",
     "page size 512"},
    {"no objects", [](BuiltModule& m) { m.PutDword(m.header + le::header::kObjectCount, 0); },
     "object table", "0 objects"},
    {"truncated in the data pages",
     [](BuiltModule& m) { m.bytes.resize(m.Field(le::header::kDataPages) + 100); }, "data pages",
     "past the end of the file"},
    {"truncated in the non-resident names",
     [](BuiltModule& m) { m.bytes.resize(m.bytes.size() - 4); }, "non-resident-name table",
     "past the end of the file"},
    {"an object with more pages than bytes",
     [](BuiltModule& m) { m.PutDword(m.ObjectRow(2) + le::object::kPageCount, 5); }, "object table",
     "object 2 has 5 pages"},
    {"an object's pages past the module's",
     [](BuiltModule& m) { m.PutDword(m.ObjectRow(2) + le::object::kFirstPage, 9); }, "object table",
     "object 2's pages 9.."},
    {"a page past the data pages",
     [](BuiltModule& m) { m.bytes[m.Table(le::header::kObjectPageMap) + 2] = 99; },
     "object page map", "page 1 names data page 99"},
    {"a fixup's records out of order",
     [](BuiltModule& m) { m.PutDword(m.Table(le::header::kFixupPageTable) + 4, 0x7FFFFFFF); },
     "fixup page table", "page 1's records"},
    {"a fixup outside its page", [](BuiltModule& m) { m.PutWord(m.FirstFixup() + 2, 0x7FF0); },
     "fixup record table", "lies outside its page or object"},
    {"a fixup to an object that does not exist",
     [](BuiltModule& m) { m.bytes[m.FirstFixup() + 4] = 9; }, "fixup record table",
     "target object 9 does not exist"},
    {"a fixup to outside its object",
     [](BuiltModule& m) { m.PutDword(m.FirstFixup() + 5, 0x00100000); }, "fixup record table",
     "target 0x100000 lies outside object"},
    {"a fixup of a 16-bit selector", [](BuiltModule& m) { m.bytes[m.FirstFixup()] = 0x02; },
     "fixup record table", "source kind 0x2"},
    {"an import", [](BuiltModule& m) { m.bytes[m.FirstFixup() + 1] |= 0x01; }, "fixup record table",
     "not an internal reference"},
    {"the export under another name",
     [](BuiltModule& m) {
       // Steps over the length byte and "QOR" (1 + 3), its ordinal (2) and the next length byte
       // (1), then 10 characters into "QORMINI_DDB", to its final B. The name keeps its length, so
       // only the name is wrong.
       m.bytes[m.Table(le::header::kResidentNames) + 1 + 3 + 2 + 1 + 10] = 'X';
     },
     "resident-name table", "ordinal 1 is named \"QORMINI_DDX\""},
    {"no ordinal 1", [](BuiltModule& m) { m.bytes[m.EntryTable()] = 0; }, "entry table",
     "no ordinal 1"},
    {"a second entry", [](BuiltModule& m) { m.bytes[m.EntryTable()] = 2; }, "entry table",
     "an entry of ordinal 2"},
    {"an entry in a 16-bit bundle", [](BuiltModule& m) { m.bytes[m.EntryTable() + 1] = 1; },
     "entry table", "a bundle of kind 1"},
    {"the descriptor cut off by its object's end",
     [](BuiltModule& m) {
       // The first dword of an object's row is its size. An offset 40 short of it leaves 40 bytes
       // where the descriptor needs 80.
       m.PutDword(m.EntryTable() + 5, le::Dword(&m.bytes[m.ObjectRow(2)]) - 40);
     },
     "entry table", "does not hold 80 bytes"},
    {"a descriptor of the wrong size",
     [](BuiltModule& m) { m.PutDword(m.DescriptorInFile() + 64, 81); }, "device descriptor",
     "gives its size as 81, not 80"},
    {"a descriptor without its tag",
     [](BuiltModule& m) { m.PutDword(m.DescriptorInFile() + 60, 0); }, "device descriptor",
     "its tags"},
    {"the data page's fixups dropped (its records end where they start)",
     [](BuiltModule& m) {
       // The table has one entry more than there are pages: each gives where a page's records
       // start, and the last where they all end. Copying the last page's start over that end
       // leaves the page no records, so the descriptor's control procedure keeps an address that
       // was never moved.
       const uint32_t table = m.Table(le::header::kFixupPageTable);
       const uint32_t pages = m.Field(le::header::kPageCount);
       m.PutDword(table + pages * 4, le::Dword(&m.bytes[table + (pages - 1) * 4]));
     },
     "device descriptor", "is not in an executable object"},
    {"a description that has no end",
     [](BuiltModule& m) { m.PutDword(m.header + le::header::kNonResidentNamesSize, 8); },
     "non-resident-name table", "a name runs past"},
};

TEST(LeModule, AMalformedModuleIsRefusedInOneLineThatNamesTheTable) {
  for (const Malformed& c : kMalformed) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row, so one row's damage cannot cause the next row's refusal.
    BuiltModule m;
    c.change(m);
    const std::string refusal = Refusal(m.bytes, kDefaultPlacement);
    // The colon after the table's name makes the match exact: a fault reported under another table
    // fails even if its text fits.
    EXPECT_THAT(refusal, StartsWith(std::string("qor.vxd: ") + c.table + ": "));
    EXPECT_THAT(refusal, HasSubstr(c.fault));
    EXPECT_EQ(refusal.find('\n'), std::string::npos);
  }
}

TEST(LeModule, APlacementTheObjectsCannotTakeIsRefused) {
  // The rows are: too few addresses, a base 0x10 past a page boundary, data placed 0x1000 after
  // code that is longer than that, and code that would run past the end of the 32-bit address
  // space.
  const struct {
    ObjectBases bases;
    const char* fault;
  } kCases[] = {
      {{0x00A00000}, "1 addresses for 2 objects"},
      {{0x00A00010, 0x00830000}, "object 1 cannot go at 0xA00010"},
      {{0x00A00000, 0x00A01000}, "objects 1 and 2 overlap"},
      {{0xFFFFF000, 0x00830000}, "object 1 cannot go at 0xFFFFF000"},
  };
  const BuiltModule built;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    // Compared whole, unlike the malformed files, since these messages depend only on the
    // addresses given and the number of objects.
    EXPECT_EQ(Refusal(built.bytes, c.bases), std::string("qor.vxd: placement: ") + c.fault);
  }
}

// Another reader of the format: Debian's winedump (wine64-tools) must find in the built file
// what the host's loader looks for.
std::string Winedump(const std::string& file) {
  // The program's name and place differ between installations; the first one that exists and
  // succeeds is used.
  for (const char* program : {"winedump", "winedump-stable", "/usr/lib/wine/winedump"}) {
    // `command -v` goes first so that a missing program ends the command with a failure and no
    // output, instead of a shell error that could pass for a dump.
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1 && " +
                                program + " " + file + " 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[4096];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
      // The status covers the lookup and the program itself. On a failure the text is dropped and
      // the next name is tried.
      if (pclose(pipe) == 0) return text;
    }
  }
  // Empty means that no reader was usable, which the test below takes as a reason to skip.
  return "";
}

TEST(LeModuleFile, WinedumpReadsTheHeadersNamesAndObjects) {
  const std::string dump = Winedump(QORMINI_I386_MODULE);
  if (dump.empty()) GTEST_SKIP() << "no winedump (scripts/setup installs wine64-tools)";
  // Sizes, and the data's link base apart from its page alignment, are left as patterns because
  // they move as the driver grows; the code's base, the flags and the names are fixed.
  const std::regex kExpected[] = {
      std::regex(R"(Magic:\s+454c \(LE\))"),
      std::regex(R"(CPU type:\s+Intel 80386)"),
      std::regex(R"(Target operating system:\s+Windows 386)"),
      std::regex(R"(Module type flags:\s+00038000)"),
      std::regex(R"(Memory page size:\s+4096)"),
      std::regex(R"(Object table entries:\s+2\n)"),
      // The code, then the data: number, link base, size, flags, then the flags by name.
      std::regex(R"(0001 00100000 [0-9a-f]{8} 00002045 [^\n]*\n\s+Readable\n\s+Executable\n)"
                 R"(\s+Preloaded\n\s+Use 32\n)"),
      std::regex(R"(0002 00[0-9a-f]{3}000 [0-9a-f]{8} 00002043 [^\n]*\n\s+Readable\n\s+Writable\n)"
                 R"(\s+Preloaded\n\s+Use 32\n)"),
      std::regex(R"(Resident name table:\n\s+0: QOR\n\s+1: QORMINI_DDB\n\n)"),
      std::regex(R"(Non-resident name table:\n\s+0: DOS386 QOR Device  \(Version 4\.0\)\n\n)"),
  };
  for (const std::regex& expected : kExpected) {
    EXPECT_TRUE(std::regex_search(dump, expected)) << dump;
    if (::testing::Test::HasFailure()) return;  // one dump is enough to read
  }
}

TEST(LeModule, AFileThatCannotBeReadIsRefused) {
  // A missing file gives the same exception type as a malformed one, so a caller needs only one
  // handler for both.
  EXPECT_THROW(LoadLeModuleFile("/nonexistent/qor.vxd"), LeModuleError);
}

}  // namespace
}  // namespace qormini::sim
