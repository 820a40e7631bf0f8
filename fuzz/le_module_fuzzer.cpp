// Fuzz target: module files for the loader. The input is read twice: whole, as a module file,
// and as changes to the built qor.vxd (three bytes each: an offset, most significant byte first,
// and the byte to put there), which reach the tables past the headers. The loader must load the
// file or refuse it with one line naming the file; a crash, a hang, a refusal of another kind or
// a loaded module whose descriptor or objects lie elsewhere than placed aborts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "i386_image.h"
#include "sim/le_module.h"

namespace {

using namespace qormini::sim;

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void Load(std::span<const uint8_t> bytes, const ObjectBases& bases) {
  try {
    const LeModule module = LoadLeModule(bytes, "input.vxd", bases);
    if (module.objects.size() != bases.size()) Fail("the objects are not those placed");
    for (size_t i = 0; i < bases.size(); ++i) {
      const LoadedObject& o = module.objects[i];
      if (o.base != bases[i] || o.bytes.size() < o.size || o.bytes.size() % 4096 != 0)
        Fail("object " + std::to_string(i + 1) + " is not as placed");
    }
    const LoadedObject& holder = module.objects.at(module.descriptor_object - 1);
    if (module.descriptor != holder.base + module.descriptor_offset ||
        module.descriptor_offset + 80 > holder.size)
      Fail("the descriptor lies outside its object");
  } catch (const LeModuleError& e) {
    const std::string line = e.what();
    if (line.rfind("input.vxd: ", 0) != 0 || line.find('\n') != std::string::npos)
      Fail("a refusal that is not one line naming the file: " + line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Load({data, size}, kDefaultPlacement);
  std::vector<uint8_t> module(std::begin(qormini::sim::i386_image::kModule),
                              std::end(qormini::sim::i386_image::kModule));
  for (size_t i = 0; i + 3 <= size; i += 3) {
    module[(size_t{data[i]} << 8 | data[i + 1]) % module.size()] = data[i + 2];
  }
  Load(module, kDefaultPlacement);
  Load(module, kFarReversedPlacement);
  return 0;
}
