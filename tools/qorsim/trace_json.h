// The JSON trace: one line per event, then one line with the final state of the machine.
#pragma once

#include <ostream>

#include "tools/qorsim/runner.h"

namespace qormini::qorsim {

class JsonTraceWriter final : public RunObserver {
 public:
  explicit JsonTraceWriter(std::ostream& out) : out_(out) {}

  void OnEvent(const EventRecord& record, const Machine& machine) override;
  void OnFinish(const Machine& machine) override;

 private:
  std::ostream& out_;
};

}  // namespace qormini::qorsim
