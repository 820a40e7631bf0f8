// Asking the driver itself: a fresh simulated machine per question, the driver loaded into it,
// a desktop mode set through slot 28, and what the driver then did read from the controller,
// the host's log and the driver's state. The tools that answer questions (rates, advise) take
// the rates, refresh bits and centering moves they report from asking this way. They read the
// driver's refresh tables only for the heights the rows name (`TableHeights`, mode_survey.h),
// which choose the modes they ask about.
//
//   ModeProbe probe(MachineFor(0xA8, 2), NativeModuleFactory());
//   ModeSetResult result = probe.SetMode({.x = 1024, .y = 768, .bpp = 16, .ceiling = 75});
//   result.state.CurrentMode.RefreshRate;  // 75
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/host/entries.h"
#include "driver/hw/registers.h"

#include "sim/scenario_file.h"
#include "tools/qorsim/running/runner.h"

namespace qormini::qorsim {

// A desktop mode as the host describes it, with the monitor's refresh ceiling.
using DesktopMode = sim::DisplayDescription;

// The controller and registry of a machine before the driver loads: a chip and a memory size,
// or a scenario's.
struct MachineSetup {
  sim::ControllerRegisters controller;
  std::vector<sim::RegistryKeyValues> registry;
};

// A controller that identifies as `chip` with `memory_mb` of video memory, as a scenario's
// `chip` and `memory_mb` shorthands set it up.
MachineSetup MachineFor(uint8_t chip, unsigned memory_mb);

// The sequencer registers a mode set programs the refresh rate into, as the driver writes them.
inline constexpr uint8_t kRefreshRegisters[] = {IndexOf(kSeq1A), IndexOf(kSeq1B), IndexOf(kSeq1E)};

struct ModeSetResult {
  sim::ControllerRegisters after;   // the controller after the mode set
  DeviceState state;                // the driver's state after it
  bool refresh_written = false;     // the mode set wrote the refresh registers
  std::vector<sim::HostCall> host;  // the host services the mode set called, in order
};

class ModeProbe {
 public:
  ModeProbe(MachineSetup setup, ModuleFactory factory)
      : setup_(std::move(setup)), factory_(std::move(factory)) {}

  // Loads the driver into a fresh machine and sets `mode` (slot 28).
  ModeSetResult SetMode(const DesktopMode& mode) const;

  // The same, then the display driver registers (slot 0), which runs the centering sequence
  // once; and once more, so that the second measurement shows where the first one moved the
  // sync. Returns the state after each of the two.
  struct Centered {
    ModeSetResult mode_set;
    DeviceState first;   // Measured*: the sync positions as the mode set left them
    DeviceState second;  // Measured*: the positions after the first centering
  };
  Centered SetModeAndCenter(const DesktopMode& mode) const;

  MachineSetup& setup() { return setup_; }
  const MachineSetup& setup() const { return setup_; }
  const ModuleFactory& factory() const { return factory_; }

 private:
  std::unique_ptr<Machine> Load(const DesktopMode& mode) const;
  ModeSetResult RunModeSet(Machine& machine) const;

  MachineSetup setup_;
  ModuleFactory factory_;
};

// The dispatch slot that the driver fills with `entry`.
uint32_t SlotOf(EntryId entry);

}  // namespace qormini::qorsim
