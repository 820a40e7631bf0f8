// The linear-executable ("LE") module format of the host's 32-bit virtual devices, as far as
// the module writer (tools/lemodule) and the loader (sim/le_module) use it. Every number in the
// file is little-endian. Offsets named "from the header" count from the "LE" signature; the
// others count from the start of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qormini::le {

// The DOS header in front: "MZ", and at 0x3C the file offset of the LE header.
inline constexpr uint32_t kMzNewHeaderField = 0x3C;
inline constexpr uint32_t kMzHeaderSize = 0x40;

// The LE header.
inline constexpr uint32_t kHeaderSize = 0xC4;
namespace header {
inline constexpr uint32_t kSignature = 0x00;  // "LE"
inline constexpr uint32_t kByteOrder = 0x02;  // byte, 0 little-endian
inline constexpr uint32_t kWordOrder = 0x03;  // byte, 0 little-endian
inline constexpr uint32_t kFormatLevel = 0x04;
inline constexpr uint32_t kCpu = 0x08;     // word
inline constexpr uint32_t kOsType = 0x0A;  // word
inline constexpr uint32_t kModuleVersion = 0x0C;
inline constexpr uint32_t kModuleFlags = 0x10;
inline constexpr uint32_t kPageCount = 0x14;
inline constexpr uint32_t kPageSize = 0x28;
inline constexpr uint32_t kLastPageBytes = 0x2C;
inline constexpr uint32_t kFixupSectionSize = 0x30;
inline constexpr uint32_t kLoaderSectionSize = 0x38;
inline constexpr uint32_t kObjectTable = 0x40;  // from the header
inline constexpr uint32_t kObjectCount = 0x44;
inline constexpr uint32_t kObjectPageMap = 0x48;  // from the header
inline constexpr uint32_t kIteratedPages = 0x4C;
inline constexpr uint32_t kResourceTable = 0x50;  // from the header
inline constexpr uint32_t kResourceCount = 0x54;
inline constexpr uint32_t kResidentNames = 0x58;  // from the header
inline constexpr uint32_t kEntryTable = 0x5C;     // from the header
inline constexpr uint32_t kDirectives = 0x60;
inline constexpr uint32_t kDirectiveCount = 0x64;
inline constexpr uint32_t kFixupPageTable = 0x68;    // from the header
inline constexpr uint32_t kFixupRecordTable = 0x6C;  // from the header
inline constexpr uint32_t kImportModules = 0x70;     // from the header
inline constexpr uint32_t kImportModuleCount = 0x74;
inline constexpr uint32_t kImportProcedures = 0x78;  // from the header
inline constexpr uint32_t kPageChecksums = 0x7C;
inline constexpr uint32_t kDataPages = 0x80;  // from the start of the file
inline constexpr uint32_t kPreloadPageCount = 0x84;
inline constexpr uint32_t kNonResidentNames = 0x88;  // from the start of the file
inline constexpr uint32_t kNonResidentNamesSize = 0x8C;
inline constexpr uint32_t kAutoDataObject = 0x94;
}  // namespace header

inline constexpr uint16_t kCpu386 = 2;
inline constexpr uint16_t kOsWindows386 = 4;  // a 32-bit virtual device of the host
inline constexpr uint32_t kPageBytes = 4096;
// The module-type bits of the flags, and their value for a virtual device.
inline constexpr uint32_t kModuleTypeMask = 0x00038000;
inline constexpr uint32_t kVirtualDevice = 0x00038000;

// An object table row: 24 bytes.
inline constexpr uint32_t kObjectRowSize = 24;
namespace object {
inline constexpr uint32_t kVirtualSize = 0;
inline constexpr uint32_t kLinkBase = 4;  // the address the object was linked at
inline constexpr uint32_t kFlags = 8;
inline constexpr uint32_t kFirstPage = 12;  // index in the page map, from 1
inline constexpr uint32_t kPageCount = 16;
}  // namespace object
inline constexpr uint32_t kReadable = 0x0001;
inline constexpr uint32_t kWritable = 0x0002;
inline constexpr uint32_t kExecutable = 0x0004;
inline constexpr uint32_t kPreload = 0x0040;
inline constexpr uint32_t kBig = 0x2000;  // 32-bit code and addressing

// A page map row: the page's number among the data pages (from 1) in three bytes, most
// significant first, then its kind.
inline constexpr uint32_t kPageRowSize = 4;
inline constexpr uint8_t kPageLegal = 0;

// An entry table bundle: count, kind; a 32-bit bundle then names its object (a word) and holds
// `count` entries of a flags byte and a 32-bit offset. A count of 0 ends the table.
inline constexpr uint8_t kBundleUnused = 0;
inline constexpr uint8_t kBundle32 = 3;
inline constexpr uint8_t kEntryExported = 0x01;
inline constexpr uint8_t kEntrySharedData = 0x02;

// A fixup record: source kind, target flags, the source's offset in its page (a signed word),
// then for an internal reference the target object (a byte) and its offset (a dword with
// kTarget32).
inline constexpr uint8_t kSourceOffset32 = 0x07;
inline constexpr uint8_t kSourceKindMask = 0x0F;
inline constexpr uint8_t kSourceList = 0x20;
inline constexpr uint8_t kTargetInternal = 0x00;
inline constexpr uint8_t kTargetKindMask = 0x03;
inline constexpr uint8_t kTarget32 = 0x10;
inline constexpr uint8_t kTargetObject16 = 0x40;
inline constexpr uint32_t kFixupRecordSize = 9;

inline uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t Dword(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutWord(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutDword(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qormini::le
