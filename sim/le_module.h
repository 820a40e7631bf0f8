// Loads the driver's module file (linear-executable, "LE") as the host does: checks the DOS and
// LE headers and the bounds of every table, places each object at an address the caller
// chooses, applies every fixup, and finds the one export (ordinal 1, QORMINI_DDB, the device
// descriptor), which must be the 80-byte record with its tags.
//
// A module that is not one is refused with LeModuleError: one line that names the file, the
// table and what is wrong in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qormini::sim {

class LeModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where each object goes, in the order of the object table. Empty: kDefaultPlacement.
using ObjectBases = std::vector<uint32_t>;

// Away from the link address (0x00100000), the code and the data apart, the data first: a
// fixup the module lacks shows as a fault or as different behaviour.
inline const ObjectBases kDefaultPlacement = {0x00A00000, 0x00830000};
// Far from it, at the top of the address space, the data below the code.
inline const ObjectBases kFarReversedPlacement = {0xE7FF0000, 0x6A5F0000};

struct LoadedObject {
  uint32_t link_base = 0;      // as linked (the object table's relocation base)
  uint32_t base = 0;           // as placed
  uint32_t size = 0;           // virtual size
  uint32_t flags = 0;          // the object table's
  std::vector<uint8_t> bytes;  // whole pages, fixed up; past the file's pages, zero

  bool Holds(uint32_t link_address) const {
    return link_address >= link_base && link_address - link_base < size;
  }
};

struct LeModule {
  std::string file;
  std::string name;         // the resident-name table's first
  std::string description;  // the non-resident-name table's first
  std::string export_name;  // the resident name of ordinal 1
  std::vector<LoadedObject> objects;
  uint32_t descriptor = 0;         // ordinal 1, as placed
  uint32_t descriptor_object = 0;  // its object, from 1
  uint32_t descriptor_offset = 0;  // in that object
  size_t fixup_count = 0;          // records applied

  // Where a link address of the module's lies once placed; nothing outside every object.
  std::optional<uint32_t> Placed(uint32_t link_address) const;
};

// `file` names the module in every message. The bases must be page-aligned, one per object,
// the objects not overlapping.
LeModule LoadLeModule(std::span<const uint8_t> bytes, const std::string& file,
                      const ObjectBases& bases = kDefaultPlacement);

// Reads the file whole and loads it; a file that cannot be read is refused the same way.
LeModule LoadLeModuleFile(const std::string& path, const ObjectBases& bases = kDefaultPlacement);

// "code 0x00A00000, data 0x00830000" (an executable object is code).
std::string DescribePlacement(const LeModule& module);

}  // namespace qormini::sim
