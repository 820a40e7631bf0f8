// Register dumps: the sequencer and CRTC register files as 16x16 hex grids, the way
// register-dump tools print a device, at the start of a run and at its end. At the end the
// cells that changed carry a '*', and the index ports and the miscellaneous output stand
// beside the grids:
//
//   CRTC (0x3D4/0x3D5), end
//        0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f
//   00: 5f 4f 50 82 80* 95 ...                           index 0x3D4 = 0x00
#pragma once

#include <ostream>
#include <string>

#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {

// The grids of one register file; `before` marks the cells that differ from it.
std::string RegisterGrids(const sim::ControllerRegisters& regs, const char* when,
                          const sim::ControllerRegisters* before = nullptr, bool colour = false);

// Prints the grids at the start (Begin) and at the end of a run (OnFinish).
class RegisterDump final : public RunObserver {
 public:
  RegisterDump(std::ostream& out, bool colour) : out_(out), colour_(colour) {}

  void Begin(const sim::ControllerRegisters& start);
  void OnEvent(const EventRecord&, const Machine&) override {}
  void OnFinish(const Machine& machine) override;

 private:
  std::ostream& out_;
  bool colour_;
  sim::ControllerRegisters start_;
};

}  // namespace qormini::qorsim
