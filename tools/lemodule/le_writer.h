// Turns the linked i386 image (an ELF file linked with its relocations kept, -Wl,-q) into the
// linear-executable module the host loads: a DOS stub, the LE header, an object for the code
// and one for the data, the name and entry tables, a fixup for every absolute address the
// objects hold, and the pages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qormini::lemodule {

// Why an image cannot become a module; the text says what in the image is wrong.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModuleNames {
  std::string module;       // resident-name table, ordinal 0
  std::string description;  // non-resident-name table, ordinal 0
  std::string exported;     // the symbol exported as ordinal 1 (the device descriptor)
  uint32_t exported_size;   // its size in bytes, checked against the symbol's
};

std::vector<uint8_t> MakeLeModule(const std::vector<uint8_t>& elf, const ModuleNames& names);

}  // namespace qormini::lemodule
