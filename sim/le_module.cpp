/*
 * Turns the bytes of a linear-executable virtual device into objects placed at the caller's
 * addresses and finds the device descriptor it exports. The header gives counts and table offsets,
 * the object table sizes one buffer per object, the page map fills the buffers, and the fixups
 * patch in addresses computed from the bases. The name and entry tables then identify the export,
 * whose record is checked last, in the patched bytes. The stages share one vector of objects, and
 * later ones index it by sizes and page ranges that earlier ones checked. A broken rule throws
 * LeModuleError, so no partly loaded module is returned.
 */
#include "sim/le_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "driver/binding/descriptor.h"
#include "sim/le_format.h"

namespace qormini::sim {
namespace {

std::string Hex(uint64_t value) {
  // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The file as the loader reads it: every read is checked against the end of the file and
// refused with the table it was for.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, const std::string& file) : bytes_(bytes), file_(file) {}

  // Being noreturn, it lets callers go on as if the refused condition were false, and lets
  // functions such as CheckDescriptor end in a refusal without returning a value.
  [[noreturn]] void Refuse(const std::string& table, const std::string& what) const {
    throw LeModuleError(file_ + ": " + table + ": " + what);
  }
  void Need(uint64_t offset, uint64_t size, const std::string& table) const {
    // The size is compared with what remains after the offset, not added to the offset, so a huge
    // value cannot wrap around and pass. In a file of 0x100 bytes, 0x10 bytes at 0xF0 pass, while
    // 0x11 bytes there are refused.
    if (offset > bytes_.size() || size > bytes_.size() - offset)
      Refuse(table, Hex(size) + " bytes at " + Hex(offset) + " lie past the end of the file (" +
                        Hex(bytes_.size()) + " bytes)");
  }
  uint8_t Byte(uint64_t offset, const std::string& table) const {
    Need(offset, 1, table);
    return bytes_[offset];
  }
  uint16_t Word(uint64_t offset, const std::string& table) const {
    Need(offset, 2, table);
    return le::Word(&bytes_[offset]);
  }
  uint32_t Dword(uint64_t offset, const std::string& table) const {
    Need(offset, 4, table);
    return le::Dword(&bytes_[offset]);
  }
  // The pointer leads into the caller's bytes and is good for `size` bytes only; a caller that
  // reads further has to ask for more.
  const uint8_t* At(uint64_t offset, uint64_t size, const std::string& table) const {
    Need(offset, size, table);
    return bytes_.data() + offset;
  }

 private:
  std::span<const uint8_t> bytes_;
  // Held by reference, so the name passed to the constructor has to outlive the reader; a
  // temporary string would dangle.
  const std::string& file_;
};

constexpr char kMz[] = "DOS header";
constexpr char kHeader[] = "LE header";
constexpr char kObjects[] = "object table";
constexpr char kPageMap[] = "object page map";
constexpr char kPages[] = "data pages";
constexpr char kFixupPages[] = "fixup page table";
constexpr char kFixups[] = "fixup record table";
constexpr char kResident[] = "resident-name table";
constexpr char kNonResident[] = "non-resident-name table";
constexpr char kEntries[] = "entry table";
constexpr char kDescriptor[] = "device descriptor";
constexpr char kPlacement[] = "placement";
// Both caps are applied before an object's buffer is allocated, so corrupt counts or sizes cannot
// ask for more than 16 objects of 1 MiB each. The small count also keeps the pairwise overlap test
// in ReadObjects cheap.
constexpr uint32_t kMaxObjects = 16;
constexpr uint32_t kMaxObjectSize = 1 << 20;  // far more than the driver needs
constexpr char kExportName[] = "QORMINI_DDB";

// Rounds up to whole pages: 0x1001 gives 0x2000, while 0x1000 and 0 stay as they are. It works in
// 64 bits so that an address near 4 GiB does not wrap.
constexpr uint64_t PageUp(uint64_t a) {
  return (a + le::kPageBytes - 1) / le::kPageBytes * le::kPageBytes;
}

// The header values that later stages need again, already checked by ReadHeader; the offsets of
// the other tables are read when a stage asks for them.
struct Header {
  uint32_t at = 0;  // file offset of "LE"
  uint32_t page_count = 0;
  uint32_t last_page_bytes = 0;
  uint32_t object_count = 0;
  uint32_t data_pages = 0;

  // A table's file offset, from its field (which counts from the header).
  uint64_t Table(const Reader& r, uint32_t field) const {
    // The sum is made in 64 bits, so a large field gives an offset past the end, which the next
    // read refuses, instead of wrapping back into the file.
    return uint64_t{at} + r.Dword(at + field, kHeader);
  }
};

Header ReadHeader(const Reader& r) {
  // Words are read low byte first, so the first letter of a signature is the low byte of the
  // number it is compared with.
  if (r.Word(0, kMz) != ('M' | 'Z' << 8)) r.Refuse(kMz, "no \"MZ\" signature");
  Header h;
  h.at = r.Dword(le::kMzNewHeaderField, kMz);
  // Checks the whole header at once, so a file cut short inside it is refused here whichever field
  // is missing.
  r.Need(h.at, le::kHeaderSize, kHeader);
  namespace f = le::header;
  if (r.Word(h.at, kHeader) != ('L' | 'E' << 8)) r.Refuse(kHeader, "no \"LE\" signature");
  if (r.Byte(h.at + f::kByteOrder, kHeader) != 0 || r.Byte(h.at + f::kWordOrder, kHeader) != 0)
    r.Refuse(kHeader, "not little-endian");
  if (uint16_t cpu = r.Word(h.at + f::kCpu, kHeader); cpu != le::kCpu386)
    r.Refuse(kHeader, "CPU type " + std::to_string(cpu) + ", not an 80386 (2)");
  if (uint16_t os = r.Word(h.at + f::kOsType, kHeader); os != le::kOsWindows386)
    r.Refuse(kHeader, "OS type " + std::to_string(os) + ", not a 32-bit virtual device's (4)");
  if (uint32_t flags = r.Dword(h.at + f::kModuleFlags, kHeader);
      (flags & le::kModuleTypeMask) != le::kVirtualDevice)
    r.Refuse(kHeader, "module flags " + Hex(flags) + " are not a virtual device's");
  if (uint32_t size = r.Dword(h.at + f::kPageSize, kHeader); size != le::kPageBytes)
    r.Refuse(kHeader, "page size " + std::to_string(size) + ", not 4096");
  h.page_count = r.Dword(h.at + f::kPageCount, kHeader);
  h.last_page_bytes = r.Dword(h.at + f::kLastPageBytes, kHeader);
  if (h.page_count == 0) r.Refuse(kHeader, "no pages");
  // The last page's size is a count from 1 to 4096, so a module whose last page is full has to say
  // 4096, not 0.
  if (h.last_page_bytes == 0 || h.last_page_bytes > le::kPageBytes)
    r.Refuse(kHeader, "the last page has " + std::to_string(h.last_page_bytes) + " bytes");
  h.object_count = r.Dword(h.at + f::kObjectCount, kHeader);
  if (h.object_count == 0 || h.object_count > kMaxObjects)
    r.Refuse(kObjects, std::to_string(h.object_count) + " objects");
  h.data_pages = r.Dword(h.at + f::kDataPages, kHeader);
  // All data pages are full but the last: 3 pages with 0x200 bytes in the last need 0x2200 bytes.
  // The subtraction cannot wrap, because a page count of 0 was refused above.
  r.Need(h.data_pages, uint64_t{h.page_count - 1} * le::kPageBytes + h.last_page_bytes, kPages);
  return h;
}

// The part of an object's row that only loading needs: its run of consecutive rows in the page
// map. Rows and loaded objects share the same index.
struct ObjectRow {
  uint32_t first_page = 0;  // from 1
  uint32_t page_count = 0;
};

std::vector<ObjectRow> ReadObjects(const Reader& r, const Header& h, const ObjectBases& bases,
                                   std::vector<LoadedObject>& objects) {
  // Addresses are matched to objects by position, so there has to be exactly one for each object,
  // in table order.
  if (bases.size() != h.object_count)
    r.Refuse(kPlacement, std::to_string(bases.size()) + " addresses for " +
                             std::to_string(h.object_count) + " objects");
  const uint64_t table = h.Table(r, le::header::kObjectTable);
  std::vector<ObjectRow> rows;
  for (uint32_t i = 0; i < h.object_count; ++i) {
    const uint64_t row = table + uint64_t{i} * le::kObjectRowSize;
    const std::string which = "object " + std::to_string(i + 1);
    LoadedObject o;
    o.size = r.Dword(row + le::object::kVirtualSize, kObjects);
    o.link_base = r.Dword(row + le::object::kLinkBase, kObjects);
    o.flags = r.Dword(row + le::object::kFlags, kObjects);
    o.base = bases[i];
    ObjectRow pages{r.Dword(row + le::object::kFirstPage, kObjects),
                    r.Dword(row + le::object::kPageCount, kObjects)};
    // An object may end exactly at 4 GiB but not beyond, which keeps 32-bit link addresses inside
    // it from wrapping.
    if (o.size == 0 || o.size > kMaxObjectSize ||
        uint64_t{o.link_base} + o.size > (uint64_t{1} << 32))
      r.Refuse(kObjects, which + " has " + Hex(o.size) + " bytes at " + Hex(o.link_base));
    // An object may have fewer pages than its size spans, but not more. ReadPages relies on this:
    // with a size of 0x1800 at most two pages pass, so the last starts at 0x1000 and the size less
    // that offset stays positive.
    if (uint64_t{pages.page_count} * le::kPageBytes > PageUp(o.size))
      r.Refuse(kObjects, which + " has " + std::to_string(pages.page_count) +
                             " pages, more than its " + Hex(o.size) + " bytes");
    // An object without pages may have any first page, as nothing looks it up. Otherwise the run
    // has to lie within 1 to the page count: in a module of 5 pages, 3 pages from page 3 pass and
    // from page 4 do not.
    if (pages.page_count &&
        (pages.first_page == 0 || uint64_t{pages.first_page} + pages.page_count - 1 > h.page_count))
      r.Refuse(kObjects, which + "'s pages " + std::to_string(pages.first_page) +
                             ".. lie past the " + std::to_string(h.page_count) +
                             " pages of the module");
    // Bases have to be page-aligned, and the room up to the end of the object's last page, not
    // just its size, has to fit below 4 GiB.
    if (o.base % le::kPageBytes != 0 || uint64_t{o.base} + PageUp(o.size) > (uint64_t{1} << 32))
      r.Refuse(kPlacement, which + " cannot go at " + Hex(o.base));
    // The buffer is zero-filled and rounded up to whole pages, so what the file supplies no bytes
    // for reads as zero. From here `size` is the exact size and `bytes.size()` the rounded one.
    o.bytes.resize(PageUp(o.size));
    objects.push_back(std::move(o));
    rows.push_back(pages);
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const LoadedObject &a = objects[i], &b = objects[j];
      // Two ranges overlap when each starts before the other ends. The rounded sizes are used, so
      // two objects cannot share a page, while one may start right where the other ends.
      if (a.base < b.base + b.bytes.size() && b.base < a.base + a.bytes.size())
        r.Refuse(kPlacement,
                 "objects " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " overlap");
    }
  }
  return rows;
}

// Copies each object's pages, as the page map finds them among the data pages.
void ReadPages(const Reader& r, const Header& h, const std::vector<ObjectRow>& rows,
               std::vector<LoadedObject>& objects) {
  const uint64_t map = h.Table(r, le::header::kObjectPageMap);
  for (size_t i = 0; i < objects.size(); ++i) {
    for (uint32_t p = 0; p < rows[i].page_count; ++p) {
      const uint32_t page = rows[i].first_page + p;
      const uint8_t* row = r.At(map + uint64_t{page - 1} * le::kPageRowSize, 4, kPageMap);
      // Unlike the other numbers in the file this one is stored high byte first: the bytes 00 01
      // 02 name data page 0x102.
      const uint32_t number = uint32_t{row[0]} << 16 | uint32_t{row[1]} << 8 | row[2];
      const std::string which = "page " + std::to_string(page);
      if (row[3] != le::kPageLegal)
        r.Refuse(kPageMap, which + " is of kind " + std::to_string(row[3]));
      if (number == 0 || number > h.page_count)
        r.Refuse(kPageMap, which + " names data page " + std::to_string(number) + " of " +
                               std::to_string(h.page_count));
      // The short page is the last one among the data pages, so it is recognised by the number in
      // the map, not by its place in the object.
      uint32_t size = number == h.page_count ? h.last_page_bytes : le::kPageBytes;
      const uint64_t offset = uint64_t{p} * le::kPageBytes;
      // An object's last page may carry more bytes than the object has; the surplus is dropped.
      // With a size of 0x1800, the page at 0x1000 gives at most 0x800 bytes, and the rest of the
      // buffer stays zero.
      size = static_cast<uint32_t>(std::min<uint64_t>(size, objects[i].size - offset));
      const uint8_t* from =
          r.At(h.data_pages + uint64_t{number - 1} * le::kPageBytes, size, kPages);
      std::copy(from, from + size, objects[i].bytes.begin() + offset);
    }
  }
}

// The object and page of the module's page `page` (from 1).
struct PagePlace {
  // Counts from 0, as an index into the vectors, unlike the object numbers in fixups and entries,
  // which count from 1.
  size_t object;
  uint32_t offset;  // of the page in its object
};

std::optional<PagePlace> FindPage(const std::vector<ObjectRow>& rows, uint32_t page) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // The first comparison keeps the unsigned subtraction in the second from wrapping. A row
    // without pages matches nothing.
    if (page >= rows[i].first_page && page - rows[i].first_page < rows[i].page_count)
      return PagePlace{i, (page - rows[i].first_page) * le::kPageBytes};
  }
  return std::nullopt;
}

// Applies one page's records. A 32-bit source may run over into the next page or begin in the
// one before; only its bytes in this page are written, as the neighbour has a record of its own.
size_t ApplyPageFixups(const Reader& r, uint64_t at, uint64_t end, uint32_t page,
                       const PagePlace& place, std::vector<LoadedObject>& objects) {
  // Counts patched sources, not records: a list adds one for each of its sources, and a source
  // that straddles two pages counts once in each page's records.
  size_t count = 0;
  while (at < end) {
    const std::string which = "page " + std::to_string(page) + ", record at " + Hex(at);
    const uint8_t source = r.Byte(at, kFixups), target = r.Byte(at + 1, kFixups);
    if ((source & ~le::kSourceList) != le::kSourceOffset32)
      r.Refuse(kFixups, which + ": source kind " + Hex(source) + " is not a 32-bit offset");
    if ((target & le::kTargetKindMask) != le::kTargetInternal ||
        (target & ~(le::kTarget32 | le::kTargetObject16)) != 0)
      r.Refuse(kFixups, which + ": target flags " + Hex(target) + " are not an internal reference");
    // In a list record the byte after the flags is the number of sources, and their offsets follow
    // the target. Otherwise the single source offset, a word, stands in that place. `p` walks the
    // fields, whose widths depend on the target flags.
    const bool list = source & le::kSourceList;
    uint64_t p = at + 2;
    const uint32_t sources = list ? r.Byte(p, kFixups) : 1;
    p += list ? 1 : 2;
    uint32_t object = (target & le::kTargetObject16) ? r.Word(p, kFixups) : r.Byte(p, kFixups);
    p += (target & le::kTargetObject16) ? 2 : 1;
    uint32_t offset = (target & le::kTarget32) ? r.Dword(p, kFixups) : r.Word(p, kFixups);
    p += (target & le::kTarget32) ? 4 : 2;
    if (object == 0 || object > objects.size())
      r.Refuse(kFixups, which + ": target object " + std::to_string(object) + " does not exist");
    const LoadedObject& to = objects[object - 1];
    // An offset equal to the size is allowed, so a reference may point just past the object's end.
    if (offset > to.size)
      r.Refuse(kFixups, which + ": target " + Hex(offset) + " lies outside object " +
                            std::to_string(object) + " (" + Hex(to.size) + " bytes)");
    // The target's placed address replaces the four source bytes; whatever the page held there is
    // not added in.
    const uint32_t value = to.base + offset;
    LoadedObject& in = objects[place.object];
    for (uint32_t s = 0; s < sources; ++s) {
      // The offset is signed, because a source that began in the previous page is given as -1 to
      // -3 here. The cast turns the word 0xFFFE into -2.
      const int32_t in_page =
          static_cast<int16_t>(list ? r.Word(p + 2 * s, kFixups) : r.Word(at + 2, kFixups));
      const int64_t start = int64_t{place.offset} + in_page;
      // At least one of the four bytes has to fall in this page and all four in the object. An
      // offset of -2 therefore passes on an object's second page but not on its first, where the
      // start would be negative.
      if (in_page <= -4 || in_page >= static_cast<int32_t>(le::kPageBytes) || start < 0 ||
          start + 4 > in.size)
        r.Refuse(kFixups, which + ": source " + std::to_string(in_page) +
                              " lies outside its page or object");
      // Clips the four bytes to this page while keeping each one's place in the value. For the
      // value 0x00401234 at offset -2, only the upper two bytes are written, 0x40 and 0x00, at the
      // page's first two positions; the record at 4094 in the page before writes 0x34 and 0x12.
      for (int64_t b = std::max<int64_t>(start, place.offset);
           b < std::min<int64_t>(start + 4, place.offset + le::kPageBytes); ++b)
        in.bytes[b] = static_cast<uint8_t>(value >> (8 * (b - start)));
    }
    at = p + (list ? 2 * sources : 0);
    count += sources;
  }
  // The loop steps by whole records, so a last record that is too long leaves `at` beyond the end.
  // It has been applied by then, but the exception discards the objects.
  if (at != end)
    r.Refuse(kFixups, "page " + std::to_string(page) + ": a record runs past the page's records");
  return count;
}

// The fixup page table has one more entry than there are pages: page n's records run from entry
// n-1 to entry n, counted from 0, and the extra entry gives the size of the whole record table.
size_t ApplyFixups(const Reader& r, const Header& h, const std::vector<ObjectRow>& rows,
                   std::vector<LoadedObject>& objects) {
  const uint64_t pages = h.Table(r, le::header::kFixupPageTable);
  const uint64_t records = h.Table(r, le::header::kFixupRecordTable);
  const uint32_t records_size = r.Dword(pages + uint64_t{h.page_count} * 4, kFixupPages);
  r.Need(records, records_size, kFixups);
  size_t count = 0;
  for (uint32_t page = 1; page <= h.page_count; ++page) {
    const uint32_t begin = r.Dword(pages + uint64_t{page - 1} * 4, kFixupPages);
    const uint32_t end = r.Dword(pages + uint64_t{page} * 4, kFixupPages);
    if (begin > end || end > records_size)
      r.Refuse(kFixupPages, "page " + std::to_string(page) + "'s records " + Hex(begin) + ".." +
                                Hex(end) + " are out of order or past the table's " +
                                Hex(records_size) + " bytes");
    if (begin == end) continue;
    std::optional<PagePlace> place = FindPage(rows, page);
    // A page that no object uses may exist as long as it has no fixups, since there would be no
    // buffer to patch.
    if (!place) r.Refuse(kFixupPages, "page " + std::to_string(page) + " has fixups but no object");
    count += ApplyPageFixups(r, records + begin, records + end, page, *place, objects);
  }
  return count;
}

struct Name {
  std::string text;
  uint16_t ordinal;
};

// A name table: length, text, ordinal, until a length of 0, within `limit` of the file.
std::vector<Name> ReadNames(const Reader& r, uint64_t at, uint64_t limit, const char* table) {
  std::vector<Name> names;
  for (;;) {
    // The terminating zero has to lie before the limit too, so a table whose last name ends
    // exactly at the limit is refused.
    if (at >= limit) r.Refuse(table, "no end before " + Hex(limit));
    const uint8_t length = r.Byte(at, table);
    if (length == 0) return names;
    // An entry takes its length byte, the text and two bytes of ordinal: a name of 3 letters takes
    // 6 bytes.
    if (at + 1 + length + 2 > limit) r.Refuse(table, "a name runs past " + Hex(limit));
    const uint8_t* text = r.At(at + 1, length, table);
    names.push_back({std::string(text, text + length), r.Word(at + 1 + length, table)});
    at += 1 + length + 2;
  }
}

// Where an exported ordinal lies: its object, counted from 1, and its offset in that object,
// neither of them relocated yet.
struct Entry {
  uint32_t object;
  uint32_t offset;
};

// The entry table must hold ordinal 1 and nothing else.
Entry ReadEntry(const Reader& r, const Header& h, const std::vector<LoadedObject>& objects) {
  uint64_t at = h.Table(r, le::header::kEntryTable);
  uint32_t ordinal = 1;
  std::optional<Entry> first;
  for (;;) {
    const uint8_t count = r.Byte(at, kEntries);
    if (count == 0) break;
    const uint8_t kind = r.Byte(at + 1, kEntries);
    if (kind == le::kBundleUnused) {
      // An unused bundle is just its count and kind; it skips that many ordinals. One in front of
      // the first entry would push that entry past ordinal 1 and so have it refused, while one
      // after it does no harm.
      ordinal += count;
      at += 2;
      continue;
    }
    if (kind != le::kBundle32)
      r.Refuse(kEntries, "a bundle of kind " + std::to_string(kind) + ", not 32-bit");
    const uint32_t object = r.Word(at + 2, kEntries);
    at += 4;
    // Each entry is a flags byte and a 32-bit offset, five bytes in all; the flags are passed over
    // unread.
    for (uint32_t i = 0; i < count; ++i, ++ordinal, at += 5) {
      const uint32_t offset = r.Dword(at + 1, kEntries);
      if (ordinal != 1 || first)
        r.Refuse(kEntries, "an entry of ordinal " + std::to_string(ordinal) +
                               "; the module exports ordinal 1 alone");
      first = Entry{object, offset};
    }
  }
  if (!first) r.Refuse(kEntries, "no ordinal 1");
  if (first->object == 0 || first->object > objects.size())
    r.Refuse(kEntries,
             "ordinal 1 is in object " + std::to_string(first->object) + ", which does not exist");
  // Room for the whole record is checked here because CheckDescriptor copies it out without a
  // check of its own.
  if (uint64_t{first->offset} + sizeof(DeviceDescriptor) > objects[first->object - 1].size)
    r.Refuse(kEntries, "ordinal 1 at " + Hex(first->offset) + " does not hold " +
                           std::to_string(sizeof(DeviceDescriptor)) + " bytes of its object");
  return *first;
}

void ReadNameTables(const Reader& r, const Header& h, uint64_t file_size, LeModule& module) {
  const uint64_t resident = h.Table(r, le::header::kResidentNames);
  // No length is read for this table, so the end of the file is its limit; the non-resident table
  // below is bounded by its own size field.
  std::vector<Name> names = ReadNames(r, resident, file_size, kResident);
  if (names.empty() || names[0].ordinal != 0)
    r.Refuse(kResident, "the module's name (ordinal 0) is not first");
  module.name = names[0].text;
  for (const Name& name : names) {
    // If several names carry ordinal 1, the last one is kept and compared.
    if (name.ordinal == 1) module.export_name = name.text;
  }
  if (module.export_name != kExportName)
    r.Refuse(kResident, "ordinal 1 is named \"" + module.export_name + "\", not " + kExportName);
  // This field counts from the start of the file, so it is read directly and not through
  // Header::Table.
  const uint64_t non_resident = r.Dword(h.at + le::header::kNonResidentNames, kHeader);
  const uint32_t size = r.Dword(h.at + le::header::kNonResidentNamesSize, kHeader);
  r.Need(non_resident, size, kNonResident);
  names = ReadNames(r, non_resident, non_resident + size, kNonResident);
  if (names.empty() || names[0].ordinal != 0)
    r.Refuse(kNonResident, "the module's description (ordinal 0) is not first");
  module.description = names[0].text;
}

// The record must be the driver's descriptor: its size and tags, and a control procedure that
// the fixups placed in executable code.
void CheckDescriptor(const Reader& r, const LeModule& module) {
  const LoadedObject& o = module.objects[module.descriptor_object - 1];
  DeviceDescriptor ddb;
  // Copied out because the record may start at any byte offset, where reading it in place could be
  // misaligned.
  std::memcpy(&ddb, &o.bytes[module.descriptor_offset], sizeof ddb);
  const DeviceDescriptor expected = MakeDeviceDescriptor(0);
  if (ddb.Size != sizeof ddb)
    r.Refuse(kDescriptor, "gives its size as " + std::to_string(ddb.Size) + ", not " +
                              std::to_string(sizeof ddb));
  if (ddb.Tag != expected.Tag ||
      std::memcmp(ddb.ReservedTags, expected.ReservedTags, sizeof ddb.ReservedTags) != 0)
    r.Refuse(kDescriptor, "its tags are not the descriptor's");
  for (const LoadedObject& code : module.objects) {
    // A single unsigned comparison tests both ends: a procedure below the base wraps to a huge
    // difference and fails. With a base of 0x10000 and a size of 0x2000, addresses 0x10000 to
    // 0x11FFF pass.
    if ((code.flags & le::kExecutable) && ddb.ControlProcedure - code.base < code.size) return;
  }
  r.Refuse(kDescriptor, "the control procedure " + Hex(ddb.ControlProcedure) +
                            " is not in an executable object");
}

}  // namespace

// Keeps the address's distance from its object's link base: 0x2010 in an object linked at 0x2000
// and placed at 0x50000 gives 0x50010. An address that no object holds gives an empty result.
std::optional<uint32_t> LeModule::Placed(uint32_t link_address) const {
  for (const LoadedObject& o : objects) {
    if (o.Holds(link_address)) return o.base + (link_address - o.link_base);
  }
  return std::nullopt;
}

LeModule LoadLeModule(std::span<const uint8_t> bytes, const std::string& file,
                      const ObjectBases& bases) {
  const Reader r(bytes, file);
  const Header h = ReadHeader(r);
  LeModule module;
  module.file = file;
  const std::vector<ObjectRow> rows = ReadObjects(r, h, bases, module.objects);
  // Pages have to be copied before the fixups are applied, or the copy would overwrite the patched
  // addresses.
  ReadPages(r, h, rows, module.objects);
  module.fixup_count = ApplyFixups(r, h, rows, module.objects);
  ReadNameTables(r, h, bytes.size(), module);
  const Entry entry = ReadEntry(r, h, module.objects);
  module.descriptor_object = entry.object;
  module.descriptor_offset = entry.offset;
  // The entry's object number was checked by ReadEntry, so it can index the vector once 1 is taken
  // off.
  module.descriptor = module.objects[entry.object - 1].base + entry.offset;
  // Has to follow the fixups, since the control procedure is compared with the placed addresses of
  // the objects.
  CheckDescriptor(r, module);
  return module;
}

LeModule LoadLeModuleFile(const std::string& path, const ObjectBases& bases) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LeModuleError(path + ": cannot be read");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw LeModuleError(path + ": cannot be read");
  return LoadLeModule(bytes, path, bases);
}

// Lists the objects in table order, for example "code 0x00010000, data 0x00020000"; one without
// the executable flag is called data. A module without objects gives an empty text.
std::string DescribePlacement(const LeModule& module) {
  std::string text;
  for (const LoadedObject& o : module.objects) {
    char part[48];
    std::snprintf(part, sizeof part, "%s%s 0x%08X", text.empty() ? "" : ", ",
                  (o.flags & le::kExecutable) ? "code" : "data", o.base);
    text += part;
  }
  return text;
}

}  // namespace qormini::sim
