// The scenario file: ReadScenario turns its TOML text into a scenario (sim/scenario.h), or into
// the one message that tells the user why it cannot be read; WriteScenario writes a scenario (one
// the tests generated, say) as such a file, which any build of the driver can then replay.
//
//   ScenarioResult result = ReadScenario(text, "examples/banking.toml");
//   if (!result.scenario) std::cerr << result.error << "\n";  // "file:line: key '...': ..."
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scenario.h"

namespace qormini::sim {

struct ScenarioResult {
  std::optional<Scenario> scenario;
  std::string error;  // one line naming the file, the line and the key, when unreadable
};

// Reads a scenario from its text. Never throws: any input gives a scenario or an error.
ScenarioResult ReadScenario(std::string_view text, std::string_view file_name) noexcept;

// The scenario as a scenario file, which ReadScenario reads back to a scenario that replays the
// same.
std::string WriteScenario(const Scenario& scenario);
// The keys of one [[event]] table, a line each.
std::string WriteEvent(const Event& event);

}  // namespace qormini::sim
