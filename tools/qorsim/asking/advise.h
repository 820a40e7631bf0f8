// `qorsim advise`: the registry file that moves a desktop mode's picture or forces its refresh
// rate, with what the driver will do in words. Every answer comes from running the driver (see
// mode_probe.h): the product key and the value names it reads, the centering value's name, the
// override values whose rate it decodes as the one asked for, and the largest vertical move it
// makes. Before a file is given, the driver runs with it on every mode of its refresh tables at
// the monitor's ceiling (mode_survey.h): a file that changes another mode is given only when
// the user allows it, and the override search prefers values that keep every other mode as
// the driver sets it by itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qorsim/running/mode_probe.h"
#include "tools/qorsim/running/mode_survey.h"

namespace qormini::qorsim {

struct AdviseRequest {
  MachineSetup setup;  // a chip and a memory size, or a scenario's controller and registry
  DesktopMode mode;
  int right = 0;                  // character clocks to move the picture right; negative: left
  int down = 0;                   // lines to move the picture down; negative: up
  std::optional<uint16_t> hsync;  // the sync starts the mode has; measured when absent
  std::optional<uint16_t> vsync;
  bool sync_from_controller = false;  // the setup's controller holds the mode's timing
  std::optional<uint32_t> rate;       // Hz
  bool allow_other_modes = false;     // give a file that changes other modes too
  ModuleFactory module = NativeModuleFactory();
};

// Pixels in one character clock of a desktop mode's horizontal timing.
inline constexpr int kPixelsPerClock = 8;

enum class AdviceStatus : uint8_t {
  kGiven,            // the file does what was asked and nothing else (or what else was allowed)
  kRefused,          // the wish cannot be met, is met already, or the file would change nothing
  kOtherModesChange  // the file changes other modes and allow_other_modes is not set
};

struct Advice {
  AdviceStatus status = AdviceStatus::kRefused;
  std::vector<std::string> words;                // sentences for the user, in order
  std::vector<sim::RegistryKeyValues> registry;  // the file's keys and values; empty unless given
  std::vector<ModeChange> other_modes;  // modes other than the asked one that the file changes
};

Advice Advise(const AdviseRequest& request);

}  // namespace qormini::qorsim
