/*
 * Puts an event's scenario-file text on one line, trimming the space its last newline turns into.
 */
#include "tests/generator/describe_event.h"

#include "sim/scenario_file.h"

namespace qormini::sim {

std::string Describe(const Event& event) {
  std::string text = WriteEvent(event);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace qormini::sim
