/*
 * Converts a linked 32-bit i386 ELF image, held in memory, into the bytes of an LE virtual device
 * module. MakeLeModule drives the work: the ELF reader supplies checked sections, these are
 * gathered into one code and one data object, absolute relocations become fixups, and one symbol
 * becomes the exported entry. Fixups and the export refer to objects by index, so the order of the
 * objects must not change once they are made. Page numbers have to be given to the objects before
 * the fixups are split by page. Each part is built in its own buffer, so that sizes and offsets
 * are known before the header is filled in. Input that cannot be represented ends in a WriteError,
 * with no partial result.
 */
#include "tools/lemodule/le_writer.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "sim/le_format.h"

namespace qormini::lemodule {
namespace {

using le::PutDword;
using le::PutWord;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The parts of the ELF file the module is made from, read with every bound checked.
class ElfFile {
 public:
  // Keeps a reference to the bytes, not a copy, so the vector must outlive this object.
  explicit ElfFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    header_ = Read<Elf32_Ehdr>(0, "the ELF header");
    // Only a linked executable will do: the code below takes section addresses and relocation
    // offsets as final addresses, which a relocatable object file does not have.
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 ||
        header_.e_ident[EI_CLASS] != ELFCLASS32 || header_.e_ident[EI_DATA] != ELFDATA2LSB ||
        header_.e_machine != EM_386 || header_.e_type != ET_EXEC) {
      throw WriteError("not a linked 32-bit little-endian i386 ELF file");
    }
    // The table is stepped through by the size of Elf32_Shdr, so a different entry size would
    // misread each section after the first.
    if (header_.e_shentsize != sizeof(Elf32_Shdr)) throw WriteError("unexpected section size");
    for (uint32_t i = 0; i < header_.e_shnum; ++i) {
      sections_.push_back(
          Read<Elf32_Shdr>(header_.e_shoff + i * sizeof(Elf32_Shdr), "the section table"));
    }
  }

  // Copies the value out instead of casting the pointer, because an offset in the file need not be
  // aligned for T.
  template <typename T>
  T Read(uint64_t offset, const char* what) const {
    if (offset + sizeof(T) > bytes_.size()) throw WriteError(std::string(what) + " is cut short");
    T value;
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  const Elf32_Shdr& Section(uint32_t index) const {
    if (index >= sections_.size()) throw WriteError("section " + std::to_string(index) + "?");
    return sections_[index];
  }
  const std::vector<Elf32_Shdr>& sections() const { return sections_; }
  const uint8_t* Contents(const Elf32_Shdr& s) const {
    // Added in 64 bits so that the sum cannot wrap: 0xFFFFFFF0 + 0x20 stays above any real file
    // size instead of becoming 0x10. Sections without file contents, such as .bss, must not be
    // passed here, as their size does not count bytes in the file.
    if (uint64_t{s.sh_offset} + s.sh_size > bytes_.size())
      throw WriteError("a section lies past the end of the file");
    return bytes_.data() + s.sh_offset;
  }
  Elf32_Sym Symbol(const Elf32_Shdr& table, uint32_t index) const {
    // Symbols are 16 bytes each, so a table of 32 bytes accepts index 0 and 1 and refuses 2.
    if ((index + 1) * sizeof(Elf32_Sym) > table.sh_size) throw WriteError("no such symbol");
    return Read<Elf32_Sym>(table.sh_offset + index * sizeof(Elf32_Sym), "the symbol table");
  }
  // Stops at the terminating zero or at the end of the string section, whichever comes first. An
  // offset beyond the section gives an empty name.
  std::string Name(const Elf32_Shdr& strings, uint32_t offset) const {
    const uint8_t* p = Contents(strings);
    std::string name;
    for (uint32_t i = offset; i < strings.sh_size && p[i]; ++i) name += static_cast<char>(p[i]);
    return name;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  Elf32_Ehdr header_;
  std::vector<Elf32_Shdr> sections_;
};

// A run of addresses that is loaded as one piece. `bytes` may be shorter than `size`; the
// difference is the .bss tail, which takes up no pages in the file.
struct Object {
  uint32_t base = 0;  // link address, on a page boundary
  uint32_t size = 0;  // virtual size, .bss included
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;  // the initialised part, from `base`
  uint32_t first_page = 0;     // in the page map, from 1
  uint32_t page_count = 0;

  // Comparing with the base first keeps the subtraction from wrapping, and no end address is
  // computed that could overflow. The end is excluded: base 0x1000 and size 0x200 hold 0x11FF but
  // not 0x1200.
  bool Holds(uint32_t address) const { return address >= base && address - base < size; }
};

// Object numbers count from 0 here, as indexes into the object vector; AppendFixup adds the 1 that
// the file format wants.
struct Fixup {
  uint32_t object;  // index of the source's object
  uint32_t offset;  // of the source in its object
  uint32_t target_object;
  uint32_t target_offset;
};

// Empty sections are left out so that their addresses cannot stretch an object. A .bss section
// counts as loaded.
bool IsLoaded(const Elf32_Shdr& s) {
  return (s.sh_flags & SHF_ALLOC) && s.sh_size > 0;
}

// The code object (executable sections) and the data object (the rest), in address order.
std::vector<Object> MakeObjects(const ElfFile& elf) {
  Object code{.flags = le::kReadable | le::kExecutable | le::kPreload | le::kBig};
  Object data{.flags = le::kReadable | le::kWritable | le::kPreload | le::kBig};
  // Index 0 is code and 1 is data. An empty optional means that no section of that kind has been
  // seen, which address 0 could not express.
  std::optional<uint32_t> starts[2], ends[2], initialised_ends[2];
  for (const Elf32_Shdr& s : elf.sections()) {
    if (!IsLoaded(s)) continue;
    int kind = (s.sh_flags & SHF_EXECINSTR) ? 0 : 1;
    starts[kind] = std::min(starts[kind].value_or(s.sh_addr), s.sh_addr);
    ends[kind] = std::max(ends[kind].value_or(0), s.sh_addr + s.sh_size);
    // .bss extends the virtual size but not the stored bytes. With .data at 0x3000 of 0x120 bytes
    // and .bss at 0x3120 of 0x400, the object has size 0x520 and 0x120 bytes.
    if (s.sh_type != SHT_NOBITS)
      initialised_ends[kind] = std::max(initialised_ends[kind].value_or(0), s.sh_addr + s.sh_size);
  }
  if (!starts[0] || !starts[1]) throw WriteError("the image needs both code and data sections");
  Object* objects[2] = {&code, &data};
  for (int kind = 0; kind < 2; ++kind) {
    Object& o = *objects[kind];
    o.base = *starts[kind];
    o.size = *ends[kind] - o.base;
    if (o.base % le::kPageBytes != 0)
      throw WriteError("the " + std::string(kind ? "data" : "code") + " starts at " + Hex(o.base) +
                       ", not on a page boundary");
    // Gaps between sections stay zero from this resize. A data object made up of .bss alone gets
    // no bytes at all.
    o.bytes.resize(initialised_ends[kind].value_or(o.base) - o.base);
  }
  // Two nonempty ranges overlap exactly when one of them holds the start of the other, so these
  // two tests are enough.
  if (code.Holds(data.base) || data.Holds(code.base))
    throw WriteError("the code and the data overlap");
  for (const Elf32_Shdr& s : elf.sections()) {
    if (!IsLoaded(s) || s.sh_type == SHT_NOBITS) continue;
    Object& o = (s.sh_flags & SHF_EXECINSTR) ? code : data;
    if (s.sh_addr < o.base || s.sh_addr + s.sh_size > o.base + o.bytes.size())
      throw WriteError("a section of " + Hex(s.sh_addr) + " lies outside its object");
    std::memcpy(&o.bytes[s.sh_addr - o.base], elf.Contents(s), s.sh_size);
  }
  std::vector<Object> ordered = {code, data};
  // The position in this order becomes the object's number in the module, so either code or data
  // may be object 1.
  std::sort(ordered.begin(), ordered.end(),
            [](const Object& a, const Object& b) { return a.base < b.base; });
  return ordered;
}

// At most one object can match, since MakeObjects refuses overlapping ones.
std::optional<uint32_t> ObjectHolding(const std::vector<Object>& objects, uint32_t address) {
  for (uint32_t i = 0; i < objects.size(); ++i) {
    if (objects[i].Holds(address)) return i;
  }
  return std::nullopt;
}

// The object a symbol's section belongs to, if the section is loaded.
std::optional<uint32_t> ObjectOfSymbol(const ElfFile& elf, const std::vector<Object>& objects,
                                       const Elf32_Sym& symbol) {
  // Undefined symbols and the reserved indexes, absolute symbols among them, name no real section
  // and so belong to no object.
  if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE) return std::nullopt;
  const Elf32_Shdr& section = elf.Section(symbol.st_shndx);
  if (!IsLoaded(section)) return std::nullopt;
  // Looks up the section's start and not the symbol's value, so a symbol that marks the end of its
  // section still gets the right object.
  return ObjectHolding(objects, section.sh_addr);
}

// A fixup for every R_386_32 in a loaded section whose symbol is not absolute. PC-relative
// references need none, as long as they stay within their object.
std::vector<Fixup> MakeFixups(const ElfFile& elf, const std::vector<Object>& objects) {
  std::vector<Fixup> fixups;
  for (const Elf32_Shdr& table : elf.sections()) {
    if (table.sh_type == SHT_RELA) throw WriteError("RELA relocations are not i386's");
    // sh_info names the section being patched. Relocations of sections that are not loaded, such
    // as debug data, have nothing to patch in the module.
    if (table.sh_type != SHT_REL || !IsLoaded(elf.Section(table.sh_info))) continue;
    const Elf32_Shdr& symbols = elf.Section(table.sh_link);
    for (uint32_t at = 0; at + sizeof(Elf32_Rel) <= table.sh_size; at += sizeof(Elf32_Rel)) {
      const auto rel = elf.Read<Elf32_Rel>(table.sh_offset + at, "a relocation table");
      const uint32_t type = ELF32_R_TYPE(rel.r_info);
      const Elf32_Sym symbol = elf.Symbol(symbols, ELF32_R_SYM(rel.r_info));
      const std::optional<uint32_t> source = ObjectHolding(objects, rel.r_offset);
      const std::string where = "the relocation at " + Hex(rel.r_offset);
      if (type == R_386_NONE) continue;
      // The whole four-byte field must lie in stored bytes. RecordsByPage depends on this: when a
      // field crosses a page boundary, the next page is sure to exist in the same object.
      if (!source || rel.r_offset + 4 - objects[*source].base > objects[*source].bytes.size())
        throw WriteError(where + " is not in the initialised part of an object");
      const std::optional<uint32_t> symbol_object = ObjectOfSymbol(elf, objects, symbol);
      if (type == R_386_PC32 || type == R_386_PLT32) {
        // Objects may be loaded at unrelated addresses, so a distance stays right only if both
        // ends are in the same object. An absolute or undefined symbol has no object and is
        // refused here too.
        if (symbol_object != source)
          throw WriteError(where + " is PC-relative from one object to another");
        continue;
      }
      if (type != R_386_32) throw WriteError(where + " is of type " + std::to_string(type));
      if (symbol.st_shndx == SHN_ABS) continue;  // a number, not an address
      const Object& o = objects[*source];
      // The linker has already stored symbol plus addend in the field, so the value is the final
      // link address and the addend need not be worked out.
      const uint32_t value = le::Dword(&o.bytes[rel.r_offset - o.base]);
      std::optional<uint32_t> target = ObjectHolding(objects, value);
      // An address just past the end of its object (the end of an array) is its object's too.
      if (!target && symbol_object &&
          value == objects[*symbol_object].base + objects[*symbol_object].size)
        target = symbol_object;
      // The symbol decides which object is meant. An address with an offset that lands in the
      // other object would move with the wrong one after loading, so it is refused.
      if (!target || target != symbol_object)
        throw WriteError(where + " holds " + Hex(value) + ", outside its symbol's object");
      // Both offsets are relative to their object's base: a field holding 0x3010 with its object
      // at 0x3000 gets target offset 0x10.
      fixups.push_back({*source, rel.r_offset - o.base, *target, value - objects[*target].base});
    }
  }
  // RecordsByPage appends in this order, so a record carried over from the previous page comes
  // before the page's own records.
  std::sort(fixups.begin(), fixups.end(), [](const Fixup& a, const Fixup& b) {
    return a.object != b.object ? a.object < b.object : a.offset < b.offset;
  });
  return fixups;
}

struct Export {
  uint32_t object;
  uint32_t offset;
};

// Takes the first symbol with the name and looks no further. The size is compared with the
// expected one, so a symbol of another layout under that name is refused.
Export FindExport(const ElfFile& elf, const std::vector<Object>& objects,
                  const ModuleNames& names) {
  for (const Elf32_Shdr& table : elf.sections()) {
    if (table.sh_type != SHT_SYMTAB) continue;
    const Elf32_Shdr& strings = elf.Section(table.sh_link);
    for (uint32_t i = 0; (i + 1) * sizeof(Elf32_Sym) <= table.sh_size; ++i) {
      const Elf32_Sym symbol = elf.Symbol(table, i);
      if (elf.Name(strings, symbol.st_name) != names.exported) continue;
      std::optional<uint32_t> object = ObjectOfSymbol(elf, objects, symbol);
      if (!object) throw WriteError(names.exported + " is not in an object");
      if (symbol.st_size != names.exported_size)
        throw WriteError(names.exported + " is " + std::to_string(symbol.st_size) + " bytes, not " +
                         std::to_string(names.exported_size));
      return {*object, symbol.st_value - objects[*object].base};
    }
  }
  throw WriteError("no symbol " + names.exported);
}

// A DOS program that says what the file is and ends, in front of the LE header.
std::vector<uint8_t> DosStub(uint32_t le_header_offset) {
  // The code is 14 bytes long, so the message right after it starts at 0x0E, the address loaded
  // into dx. push cs and pop ds make that address relative to the code.
  static constexpr uint8_t kCode[] = {
      0x0E,              // push cs
      0x1F,              // pop ds
      0xBA, 0x0E, 0x00,  // mov dx, message
      0xB4, 0x09,        // mov ah, 9 (print to '$')
      0xCD, 0x21,        // int 0x21
      0xB8, 0x01, 0x4C,  // mov ax, 0x4C01 (end, status 1)
      0xCD, 0x21,        // int 0x21
  };
  static constexpr char kMessage[] = "This is a 32-bit virtual device for the host.\r\n$";
  std::vector<uint8_t> stub(le::kMzHeaderSize);
  stub.insert(stub.end(), std::begin(kCode), std::end(kCode));
  stub.insert(stub.end(), kMessage, kMessage + sizeof kMessage - 1);
  // Pads with zeros up to the LE header, but would also cut a stub that is too long. With 64 bytes
  // of header, 14 of code and 48 of message it reaches 126 of the 128 available, so the message
  // can grow by two bytes at most.
  stub.resize(le_header_offset);
  uint8_t* h = stub.data();
  h[0] = 'M';
  h[1] = 'Z';
  // For a stub of 128 bytes this gives 128 on the last page and a page count of 1.
  PutWord(h + 0x02, static_cast<uint16_t>(stub.size() % 512));          // bytes on the last page
  PutWord(h + 0x04, static_cast<uint16_t>((stub.size() + 511) / 512));  // pages
  PutWord(h + 0x08, le::kMzHeaderSize / 16);                            // header paragraphs
  PutWord(h + 0x0C, 0xFFFF);                                            // most memory
  PutWord(h + 0x10, 0x00B8);                                            // SP
  PutWord(h + 0x18, le::kMzHeaderSize);  // relocations at 0x40: a new-format file
  PutDword(h + le::kMzNewHeaderField, le_header_offset);
  return stub;
}

// Writes a length byte, the text without a terminator, then the ordinal with its low byte first.
// An empty name is refused because a zero length byte ends the table, and 255 is the most the
// length byte can hold.
void AppendName(std::vector<uint8_t>& table, const std::string& name, uint16_t ordinal) {
  if (name.empty() || name.size() > 255) throw WriteError("a name of 1 to 255 bytes: " + name);
  table.push_back(static_cast<uint8_t>(name.size()));
  table.insert(table.end(), name.begin(), name.end());
  table.push_back(static_cast<uint8_t>(ordinal));
  table.push_back(static_cast<uint8_t>(ordinal >> 8));
}

void AppendDword(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  PutDword(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// The source offset is stored as a signed 16-bit number, low byte first: -2 becomes 0xFE 0xFF.
// Each record takes 9 bytes.
void AppendFixup(std::vector<uint8_t>& records, int32_t source, const Fixup& f) {
  records.push_back(le::kSourceOffset32);
  records.push_back(le::kTargetInternal | le::kTarget32);
  records.push_back(static_cast<uint8_t>(source));
  records.push_back(static_cast<uint8_t>(source >> 8));
  records.push_back(static_cast<uint8_t>(f.target_object + 1));
  AppendDword(records, f.target_offset);
}

// Each page's records, in the page's order: a fixup that runs into the next page is listed
// there too, at a negative offset, so that the loader patches each page from its own records.
std::vector<std::vector<uint8_t>> RecordsByPage(const std::vector<Object>& objects,
                                                const std::vector<Fixup>& fixups,
                                                uint32_t page_count) {
  std::vector<std::vector<uint8_t>> pages(page_count);
  for (const Fixup& f : fixups) {
    const Object& o = objects[f.object];
    // first_page counts from 1 while the vector counts from 0. MakeLeModule must have numbered the
    // pages by now.
    uint32_t page = o.first_page - 1 + f.offset / le::kPageBytes;
    int32_t in_page = static_cast<int32_t>(f.offset % le::kPageBytes);
    AppendFixup(pages[page], in_page, f);
    // With pages of 4096 bytes, a field at offset 4094 has two bytes on each page. It is listed at
    // 4094 here and at -2 on the next page.
    if (in_page + 4 > static_cast<int32_t>(le::kPageBytes))
      AppendFixup(pages[page + 1], in_page - static_cast<int32_t>(le::kPageBytes), f);
  }
  return pages;
}

}  // namespace

std::vector<uint8_t> MakeLeModule(const std::vector<uint8_t>& elf_bytes, const ModuleNames& names) {
  const ElfFile elf(elf_bytes);
  std::vector<Object> objects = MakeObjects(elf);
  const std::vector<Fixup> fixups = MakeFixups(elf, objects);
  const Export exported = FindExport(elf, objects, names);

  uint32_t page_count = 0;
  // Pages are numbered through all objects without a break, and only stored bytes count. An object
  // with .bss alone gets a page count of 0.
  for (Object& o : objects) {
    o.first_page = page_count + 1;
    o.page_count = static_cast<uint32_t>((o.bytes.size() + le::kPageBytes - 1) / le::kPageBytes);
    page_count += o.page_count;
  }
  if (page_count == 0) throw WriteError("the image has no bytes");

  // The loader section: objects, page map, names and entries, one after another.
  std::vector<uint8_t> loader;
  for (const Object& o : objects) {
    uint8_t row[le::kObjectRowSize] = {};
    PutDword(row + le::object::kVirtualSize, o.size);
    PutDword(row + le::object::kLinkBase, o.base);
    PutDword(row + le::object::kFlags, o.flags);
    PutDword(row + le::object::kFirstPage, o.first_page);
    PutDword(row + le::object::kPageCount, o.page_count);
    loader.insert(loader.end(), row, row + sizeof row);
  }
  const uint32_t page_map = static_cast<uint32_t>(loader.size());
  for (uint32_t page = 1; page <= page_count; ++page) {
    // The page number is written high byte first, unlike the other numbers in the module: page 1
    // is 00 00 01. Each page maps to the file page with the same number.
    loader.insert(loader.end(), {static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 8),
                                 static_cast<uint8_t>(page), le::kPageLegal});
  }
  const uint32_t resident_names = static_cast<uint32_t>(loader.size());
  // The module's own name comes first, with ordinal 0. The exported name has ordinal 1, which
  // refers to the single entry written below.
  AppendName(loader, names.module, 0);
  AppendName(loader, names.exported, 1);
  loader.push_back(0);
  const uint32_t entry_table = static_cast<uint32_t>(loader.size());
  // One bundle with one 32-bit entry: count, type, object number as a 16-bit value, flags, then
  // the offset. The zero byte that follows ends the table.
  loader.insert(loader.end(), {1, le::kBundle32, static_cast<uint8_t>(exported.object + 1), 0,
                               le::kEntryExported | le::kEntrySharedData});
  AppendDword(loader, exported.offset);
  loader.push_back(0);

  // The fixup section: where each page's records start, then the records.
  std::vector<uint8_t> page_table, records;
  for (const std::vector<uint8_t>& page : RecordsByPage(objects, fixups, page_count)) {
    AppendDword(page_table, static_cast<uint32_t>(records.size()));
    records.insert(records.end(), page.begin(), page.end());
  }
  // One entry more than there are pages, so that the last page's records have an end as well. A
  // page without fixups has the same start as the page after it.
  AppendDword(page_table, static_cast<uint32_t>(records.size()));

  const uint32_t le_offset = 0x80;
  const uint32_t object_table = le::kHeaderSize;
  // These offsets count from the LE header, in the order in which the parts are appended at the
  // end. data_pages counts from the start of the file, which is why le_offset is added.
  const uint32_t fixup_pages = object_table + static_cast<uint32_t>(loader.size());
  const uint32_t fixup_records = fixup_pages + static_cast<uint32_t>(page_table.size());
  const uint32_t imports = fixup_records + static_cast<uint32_t>(records.size());
  const uint32_t data_pages = le_offset + imports;

  std::vector<uint8_t> pages;
  for (const Object& o : objects) {
    pages.insert(pages.end(), o.bytes.begin(), o.bytes.end());
    // Rounds up with zeros so that the next object starts on a page boundary in the file.
    pages.resize((pages.size() + le::kPageBytes - 1) / le::kPageBytes * le::kPageBytes);
  }
  // If the last object is .bss alone, the final stored page belongs to the first one. The check
  // for zero pages above guarantees that one of them has pages.
  const Object& last = objects.back().page_count ? objects.back() : objects.front();
  uint32_t last_page_bytes = static_cast<uint32_t>(last.bytes.size() % le::kPageBytes);
  // A remainder of 0 means that the last page is full, not empty.
  if (last_page_bytes == 0) last_page_bytes = le::kPageBytes;
  // The last page is stored without its padding: an object of 0x1234 bytes leaves 0x234 bytes in
  // it.
  pages.resize(pages.size() - (le::kPageBytes - last_page_bytes));
  std::vector<uint8_t> non_resident;
  AppendName(non_resident, names.description, 0);
  non_resident.push_back(0);

  // The rest of the header starts as zero, so a field that is not set below is written as 0.
  uint8_t h[le::kHeaderSize] = {'L', 'E'};
  namespace f = le::header;
  PutWord(h + f::kCpu, le::kCpu386);
  PutWord(h + f::kOsType, le::kOsWindows386);
  PutDword(h + f::kModuleFlags, le::kVirtualDevice);
  PutDword(h + f::kPageCount, page_count);
  PutDword(h + f::kPageSize, le::kPageBytes);
  PutDword(h + f::kLastPageBytes, last_page_bytes);
  PutDword(h + f::kFixupSectionSize, imports - fixup_pages);
  PutDword(h + f::kLoaderSectionSize, fixup_pages - object_table);
  PutDword(h + f::kObjectTable, object_table);
  PutDword(h + f::kObjectCount, static_cast<uint32_t>(objects.size()));
  PutDword(h + f::kObjectPageMap, object_table + page_map);
  // There are no resources, so this table gets the same offset as the names that follow it and is
  // empty. The two import tables below likewise share one offset at the end of the fixup records.
  PutDword(h + f::kResourceTable, object_table + resident_names);
  PutDword(h + f::kResidentNames, object_table + resident_names);
  PutDword(h + f::kEntryTable, object_table + entry_table);
  PutDword(h + f::kFixupPageTable, fixup_pages);
  PutDword(h + f::kFixupRecordTable, fixup_records);
  PutDword(h + f::kImportModules, imports);
  PutDword(h + f::kImportProcedures, imports);
  PutDword(h + f::kDataPages, data_pages);
  PutDword(h + f::kPreloadPageCount, page_count);
  // Counted from the start of the file, like the data pages, and not from the LE header.
  PutDword(h + f::kNonResidentNames, data_pages + static_cast<uint32_t>(pages.size()));
  PutDword(h + f::kNonResidentNamesSize, static_cast<uint32_t>(non_resident.size()));

  std::vector<uint8_t> file = DosStub(le_offset);
  // The order must match the offsets computed above. The header goes in just before the loader
  // section, directly after the stub, which puts it at le_offset.
  for (const auto* part : {&loader, &page_table, &records, &pages, &non_resident}) {
    if (part == &loader) file.insert(file.end(), h, h + sizeof h);
    file.insert(file.end(), part->begin(), part->end());
  }
  return file;
}

}  // namespace qormini::lemodule
