// `qorsim advise`: the registry file that moves a desktop mode's picture or forces its refresh
// rate, with what the driver will do in words. Every answer comes from running the driver (see
// mode_probe.h): the product key and the value names it reads, the centering value's name, the
// override values whose rate it decodes as the one asked for (searched over candidates near the
// registers it programs by itself), and the largest vertical move it makes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qorsim/mode_probe.h"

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
  ModuleFactory module = NativeModuleFactory();
};

struct Advice {
  std::vector<std::string> words;          // sentences for the user, in order
  std::vector<RegistryKeySetup> registry;  // the file's keys and values; empty: nothing to write
};

Advice Advise(const AdviseRequest& request);

}  // namespace qormini::qorsim
