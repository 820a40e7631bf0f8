// The JSON trace: one line with the format's version and the machine as the scenario set it
// up, one line per event, then one line with the final state of the machine. docs/trace-format.md
// describes every field; docs/trace.schema.json is its schema.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {

// Raised when a field changes meaning or a field is removed; adding fields keeps it.
inline constexpr int kTraceFormatVersion = 1;

class JsonTraceWriter final : public RunObserver {
 public:
  explicit JsonTraceWriter(std::ostream& out) : out_(out) {}

  void OnStart(const Scenario& scenario, const Machine& machine) override;
  void OnEvent(const EventRecord& record, const Machine& machine) override;
  void OnClosingNotes(const std::vector<Note>& notes) override;
  void OnFinish(const Machine& machine) override;

 private:
  std::ostream& out_;
  std::string line_;  // the line being written, kept for its storage
  std::vector<Note> closing_notes_;
};

}  // namespace qormini::qorsim
