// The human report: one line per event naming the routine that answered and what it did, the
// registers and state it changed, notes on what the driver read but could not use, and a summary
// of where the machine ended. With `trace` it also lists every port access and host call,
// decoded, in the order they happened.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qorsim/running/runner.h"
#include "tools/qorsim/running/scratch_machine.h"

namespace qormini::qorsim {

struct ReportOptions {
  bool trace = false;       // every port access and host call
  bool colour = false;      // ANSI colours, for a terminal
  std::string module;       // the header's line on the module file the driver runs from, if any
  bool event_notes = true;  // the notes under each event (the page draws them itself)
};

// How far the lines under an event are indented.
inline constexpr size_t kDetailIndent = 6;
// The line of a note under its event, without the indent: "note: ..." and its text.
std::string NoteDetail(const Note& note);

// "QOR, "DOS386 ...", from qor.vxd: code 0x00A00000, data 0x00830000" for a driver that runs
// from a module file (the i386 build), as the loader read and placed it; empty for the native.
std::string DescribeModule(sim::DriverModule& module);

class HumanReport final : public RunObserver {
 public:
  HumanReport(std::ostream& out, ReportOptions options) : out_(out), options_(options) {}

  // The header: what the scenario sets up before anything runs.
  void Begin(const std::string& title, const Scenario& scenario);
  void OnEvent(const EventRecord& record, const Machine& machine) override;
  void OnClosingNotes(const std::vector<Note>& notes) override;
  void OnFinish(const Machine& machine) override;

 private:
  std::string Paint(const char* code, const std::string& text) const;
  // One line under an event, indented and painted (code nullptr: in the plain colour).
  void Detail(const char* code, std::string_view text);
  void Trace(const EventRecord& record);

  std::ostream& out_;
  ReportOptions options_;
  ScratchMachine scratch_;
  bool save_area_bank_recorded_ = false;  // some GetSaveAreaBank recorded the bank it answered
};

}  // namespace qormini::qorsim
