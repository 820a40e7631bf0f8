// ReadScenario turns the TOML text of a scenario file into a scenario (sim/scenario.h, the model
// the tests generate as well), or into the one message that tells the user why it cannot be read.
//
//   ScenarioResult result = ReadScenario(text, "examples/banking.toml");
//   if (!result.scenario) std::cerr << result.error << "\n";  // "file:line: key '...': ..."
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/scenario.h"

namespace qormini::qorsim {

using sim::Event;
using sim::Scenario;

struct ScenarioResult {
  std::optional<Scenario> scenario;
  std::string error;  // one line naming the file, the line and the key, when unreadable
};

// Reads a scenario from its text. Never throws: any input gives a scenario or an error.
ScenarioResult ReadScenario(std::string_view text, std::string_view file_name) noexcept;

}  // namespace qormini::qorsim
