// A controller and a host on which qorsim asks the driver's own routines what they make of some
// registers or some state (where the syncs lie, which bank a call records), so that no rule of
// the driver is written a second time here. One pair serves the whole program: the writers ask
// on every event, and building a controller and a host takes several allocations.
#pragma once

#include "driver/host/device.h"
#include "sim/controller.h"
#include "sim/host.h"

namespace qormini::qorsim {

// A device over `state` whose controller holds `regs` and has logged nothing. Only for routines
// that call no service of the host, which every question shares.
inline Device ScratchDevice(DeviceState& state, const sim::ControllerRegisters& regs = {}) {
  static sim::SimController controller;
  static sim::SimHost host;
  controller.regs() = regs;
  controller.ClearLog();
  return Device{state, controller, host};
}

}  // namespace qormini::qorsim
