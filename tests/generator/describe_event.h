// Events named in one line for failure reports, as a scenario file writes them.
#pragma once

#include <string>

#include "sim/scenario.h"

namespace qormini::sim {

// One line naming the event, as failure reports show it ("slot = 9 eax = 0x0 ebx = 0x2000 ...").
std::string Describe(const Event& event);

}  // namespace qormini::sim
