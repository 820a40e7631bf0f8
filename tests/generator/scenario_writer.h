// Events named in one line for failure reports. A scenario is written out as a scenario file by
// sim/scenario_file.h's WriteScenario, so that a generated scenario can be handed to any build of
// the driver as a file.
#pragma once

#include <string>

#include "sim/scenario.h"
#include "sim/scenario_file.h"

namespace qormini::sim {

// One line naming the event, as failure reports show it ("slot 9 ebx=0x2000 ...").
std::string Describe(const Event& event);

}  // namespace qormini::sim
