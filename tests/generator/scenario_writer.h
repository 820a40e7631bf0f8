// A scenario (sim/scenario.h, the model qorsim replays) written out as the scenario file that
// qorsim reads, so that a generated scenario can be handed to any build of the driver as a file,
// and named in one line in failure reports.
#pragma once

#include <string>

#include "sim/scenario.h"

namespace qormini::sim {

// One line naming the event, as failure reports show it ("slot 9 ebx=0x2000 ...").
std::string Describe(const Event& event);

// The scenario as a qorsim scenario file.
std::string ToToml(const Scenario& scenario);

}  // namespace qormini::sim
