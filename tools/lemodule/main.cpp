// make_le_module IMAGE.elf OUT.vxd: writes the driver's module from its linked i386 image.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/binding/descriptor.h"
#include "tools/lemodule/le_writer.h"

namespace {

// Writes the bytes to a sibling file and renames it over `out`, so a failed write leaves an
// existing module as it was.
bool WriteThroughTemporary(const std::filesystem::path& out, const std::vector<uint8_t>& bytes) {
  std::filesystem::path temporary = out;
  // Appends to the name itself: OUT.vxd becomes OUT.vxd.tmp, in the same directory.
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed, so this one test covers them too; the scope
    // then closes the file before the rename.
    if (!file.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, out, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_le_module IMAGE.elf OUT.vxd\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open ends here; an empty file goes on to MakeLeModule with no bytes.
  if (!in.eof() && !in) {
    std::cerr << "make_le_module: cannot read " << argv[1] << "\n";
    return 1;
  }
  const qormini::lemodule::ModuleNames names{
      .module = qormini::kModuleName,
      .description = qormini::kModuleDescription,
      .exported = "QORMINI_DDB",
      .exported_size = sizeof(qormini::DeviceDescriptor),
  };
  try {
    // The module is built before the call begins, so a WriteError leaves the disk untouched.
    if (!WriteThroughTemporary(argv[2], qormini::lemodule::MakeLeModule(elf, names))) {
      std::cerr << "make_le_module: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const qormini::lemodule::WriteError& e) {
    std::cerr << "make_le_module: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
