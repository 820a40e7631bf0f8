// A controller and a host on which qorsim asks the driver's own routines what they make of some
// registers or some state (where the syncs lie, which bank a call records), so that no rule of
// the driver is written a second time here. Building one takes several allocations, so each
// writer keeps one for its whole run and passes it to the questions it asks.
#pragma once

#include "driver/host/device.h"
#include "sim/controller.h"
#include "sim/host.h"

namespace qormini::qorsim {

class ScratchMachine {
 public:
  // A device over `state` whose controller holds `regs` and has logged nothing. Only for
  // routines that call no service of the host, which every question shares.
  Device DeviceOver(DeviceState& state, const sim::ControllerRegisters& regs = {}) {
    controller_.regs() = regs;
    controller_.ClearLog();
    return Device{state, controller_, host_};
  }

 private:
  sim::SimController controller_;
  sim::SimHost host_;
};

}  // namespace qormini::qorsim
