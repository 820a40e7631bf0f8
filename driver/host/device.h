// What every routine of the driver works with: its state, the controller and the host.
#pragma once

#include "driver/host/host_services.h"
#include "driver/hw/port_io.h"
#include "driver/state/device_state.h"

namespace qormini {

struct Device {
  DeviceState& state;
  PortIo& io;
  HostServices& host;
};

}  // namespace qormini
