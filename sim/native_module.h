// The driver core compiled for this machine, loaded into the simulated host.
#pragma once

#include "driver/host/device.h"
#include "sim/module.h"

namespace qormini::sim {

class NativeModule final : public DriverModule {
 public:
  NativeModule(PortIo& io, HostServices& host) : device_{state_, io, host} {}

  void Call(CodeAddress address, Registers& regs) override;
  const DeviceDescriptor& Descriptor() override;
  const DeviceState& State() override { return state_; }
  std::optional<EntryId> EntryAt(CodeAddress address) override;

  // Direct access for tests of single routines.
  Device& device() { return device_; }
  DeviceState& state() { return state_; }

 private:
  DeviceState state_;
  Device device_;
};

}  // namespace qormini::sim
