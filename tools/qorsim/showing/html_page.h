// `qorsim --html FILE`: one self-contained page of a run (no network, no external script or
// font): the report's line for every event with its changes and notes, the register grids at
// the start and the end, and an SVG drawing of the display timing per axis (total, display end,
// blanking and the sync pulse, from the standard CRTC timing registers) with the sync pulse
// before and after every call that moved it.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/showing/report.h"

namespace qormini::qorsim {

class HtmlPage final : public RunObserver {
 public:
  explicit HtmlPage(std::ostream& out)
      : out_(out), report_(text_, {.trace = false, .colour = false, .event_notes = false}) {}

  void Begin(const std::string& title, const Scenario& scenario);
  void OnEvent(const EventRecord& record, const Machine& machine) override;
  void OnFinish(const Machine& machine) override;  // writes the whole page

  // A moment at which the timing registers are drawn: the start, or a call that moved a sync
  // position (its registers before and after).
  struct TimingMoment {
    std::string label;
    int event = -1;  // -1: the start
    sim::ControllerRegisters before;
    sim::ControllerRegisters after;
  };

 private:
  std::ostream& out_;
  std::ostringstream text_;
  HumanReport report_;
  ScratchMachine scratch_;
  std::string title_;
  std::string header_;
  sim::ControllerRegisters start_;
  struct EventText {
    size_t number;
    std::string text;                // the report's lines of the event, its notes left out
    std::vector<std::string> notes;  // each note's line, from the event's record
  };
  std::vector<EventText> events_;
  std::vector<TimingMoment> moments_;
};

}  // namespace qormini::qorsim
