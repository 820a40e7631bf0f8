// The module writer on the linked image: it makes the very file the build embeds, and refuses an
// image it cannot express in the module, saying what in the image is wrong.
#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/binding/descriptor.h"
#include "i386_image.h"
#include "tools/lemodule/le_writer.h"

namespace qormini::lemodule {
namespace {

using ::testing::HasSubstr;

// The last value is the size the writer requires of the exported symbol; the row with a descriptor
// of 81 bytes depends on it.
const ModuleNames kNames{kModuleName, kModuleDescription, "QORMINI_DDB", sizeof(DeviceDescriptor)};

// The linked image, with what the rows below change in it found by its section table.
struct LinkedImage {
  std::vector<uint8_t> bytes;

  // A file that cannot be opened leaves `bytes` empty, and the first At then throws instead of
  // reading nothing.
  LinkedImage() {
    std::ifstream in(QORMINI_I386_ELF, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  template <typename T>
  T At(size_t offset) const {
    // Offsets come from the image's own headers, so they are checked before the copy. Throwing
    // ends the test, which a fatal gtest assertion cannot do from a function that returns a value.
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("past the image's end");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  template <typename T>
  void Put(size_t offset, const T& value) {
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("past the image's end");
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
  Elf32_Shdr Section(uint32_t index) const {
    const auto header = At<Elf32_Ehdr>(0);
    return At<Elf32_Shdr>(header.e_shoff + index * sizeof(Elf32_Shdr));
  }
  // The first section of `type` whose flags include `flags`.
  uint32_t Find(uint32_t type, uint32_t flags = 0) const {
    const auto header = At<Elf32_Ehdr>(0);
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
      const Elf32_Shdr s = Section(i);
      // Every bit of `flags` must be set, and other bits may be too; the default of 0 accepts any
      // section of the type.
      if (s.sh_type == type && (s.sh_flags & flags) == flags) return i;
    }
    ADD_FAILURE() << "no section of type " << type;
    // Index 0 is the ELF null section. The failure is already recorded, and the return only lets
    // the caller carry on.
    return 0;
  }
  // The file offset of the first relocation of the code.
  size_t CodeRelocation() const {
    const auto header = At<Elf32_Ehdr>(0);
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
      const Elf32_Shdr s = Section(i);
      // A relocation section's sh_info is the index of the section it applies to, so the test
      // looks at that section's flags, not at its own.
      if (s.sh_type == SHT_REL && (Section(s.sh_info).sh_flags & SHF_EXECINSTR)) return s.sh_offset;
    }
    ADD_FAILURE() << "no relocations of the code";
    return 0;
  }
  // Where the value of a relocation's source lies in the file.
  size_t SourceOf(size_t relocation) const {
    // In a linked image r_offset is an address, so it is turned into an offset in the code section
    // and then in the file: 0x100010, in a section at address 0x100000 and file offset 0x1000,
    // gives 0x1010. This holds for relocations of the first executable section only.
    const auto rel = At<Elf32_Rel>(relocation);
    const Elf32_Shdr code = Section(Find(SHT_PROGBITS, SHF_EXECINSTR));
    return code.sh_offset + (rel.r_offset - code.sh_addr);
  }
  // The file offset of the symbol table's row of `name`.
  size_t SymbolRow(const std::string& name) const {
    const Elf32_Shdr table = Section(Find(SHT_SYMTAB));
    // sh_link of a symbol table is the index of the string table that holds its names.
    const Elf32_Shdr strings = Section(table.sh_link);
    for (size_t row = table.sh_offset; row < table.sh_offset + table.sh_size;
         row += sizeof(Elf32_Sym)) {
      const auto symbol = At<Elf32_Sym>(row);
      if (name == reinterpret_cast<const char*>(&bytes.at(strings.sh_offset + symbol.st_name)))
        return row;
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
};

TEST(LeWriter, MakesTheModuleTheProgramsEmbed) {
  // Equality with the embedded bytes also means that the writer's output depends on nothing but
  // the image and the names.
  const std::vector<uint8_t> module = MakeLeModule(LinkedImage().bytes, kNames);
  EXPECT_EQ(module, std::vector<uint8_t>(std::begin(sim::i386_image::kModule),
                                         std::end(sim::i386_image::kModule)));
}

TEST(LeWriter, RefusesAnImageItCannotExpress) {
  const struct {
    const char* what;
    std::function<void(LinkedImage&)> change;
    const char* fault;
  } kCases[] = {
      {"not an ELF file", [](LinkedImage& m) { m.bytes[1] = 'X'; }, "not a linked 32-bit"},
      {"a relocation of another kind (R_386_16)",
       [](LinkedImage& m) {
         // Only the type is replaced and the symbol is kept, so the relocation's kind is the one
         // thing wrong. R_386_16 is 20, the number in the message.
         auto rel = m.At<Elf32_Rel>(m.CodeRelocation());
         rel.r_info = ELF32_R_INFO(ELF32_R_SYM(rel.r_info), R_386_16);
         m.Put(m.CodeRelocation(), rel);
       },
       "is of type 20"},
      {"a PC-relative reference from the code to the data",
       [](LinkedImage& m) {
         auto rel = m.At<Elf32_Rel>(m.CodeRelocation());
         // Within one object a PC-relative distance survives any placement; between two objects it
         // changes when they move apart. The row relies on the code's first relocation naming
         // something in the data.
         rel.r_info = ELF32_R_INFO(ELF32_R_SYM(rel.r_info), R_386_PC32);
         m.Put(m.CodeRelocation(), rel);
       },
       "is PC-relative from one object to another"},
      {"an address outside its symbol's object",
       [](LinkedImage& m) { m.Put<uint32_t>(m.SourceOf(m.CodeRelocation()), 0x00900000); },
       "holds 0x900000, outside its symbol's object"},
      {"a descriptor of 81 bytes",
       [](LinkedImage& m) {
         const size_t row = m.SymbolRow("QORMINI_DDB");
         auto symbol = m.At<Elf32_Sym>(row);
         // One byte more than the size in kNames. The row is written back whole, so the symbol's
         // name and address stay as linked.
         symbol.st_size = 81;
         m.Put(row, symbol);
       },
       "QORMINI_DDB is 81 bytes, not 80"},
      {"the section table cut off", [](LinkedImage& m) { m.bytes.resize(m.bytes.size() / 2); },
       "cut short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    LinkedImage image;
    c.change(image);
    try {
      MakeLeModule(image.bytes, kNames);
      // Reached only if nothing was thrown; without it, an image accepted by mistake would pass
      // unnoticed.
      ADD_FAILURE() << "the writer made a module";
    } catch (const WriteError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.fault));
    }
  }
  // Here the image is good and the request is wrong: no symbol has this name, and the writer must
  // refuse instead of making a module without its export.
  ModuleNames other = kNames;
  other.exported = "QORMINI_DDX";
  EXPECT_THROW(MakeLeModule(LinkedImage().bytes, other), WriteError);
}

}  // namespace
}  // namespace qormini::lemodule
