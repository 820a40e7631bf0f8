// The placements of the module's objects that the i386 suites run the driver at: a fixup the
// module lacks or gets wrong shows at one of them as a fault or as a different trace.
#pragma once

#include <memory>

#include "sim/emulated_module.h"
#include "sim/le_module.h"

namespace qormini::sim {

struct Placement {
  const char* name;
  ObjectBases bases;

  std::shared_ptr<const LeModule> Module() const { return EmulatedModule::EmbeddedModule(bases); }
};

// Where the module file says its objects were linked.
inline ObjectBases LinkPlacement() {
  ObjectBases bases;
  for (const LoadedObject& o : EmulatedModule::EmbeddedModule()->objects)
    bases.push_back(o.link_base);
  return bases;
}

inline const Placement kPlacements[] = {
    {"apart, the data first", kDefaultPlacement},
    {"far, the data first", kFarReversedPlacement},
    {"as linked", LinkPlacement()},
};

}  // namespace qormini::sim
