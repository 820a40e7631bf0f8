// A loaded driver as the simulated host sees it: code at addresses, and a state record.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/binding/descriptor.h"
#include "driver/host/entries.h"
#include "driver/host/registers.h"
#include "driver/init/init_outcome.h"
#include "driver/state/device_state.h"

namespace qormini::sim {

class DriverModule {
 public:
  virtual ~DriverModule() = default;

  // Runs the code at `address` with the host's registers.
  virtual void Call(CodeAddress address, Registers& regs) = 0;
  virtual const DeviceDescriptor& Descriptor() = 0;
  // The driver's state as it stands between calls.
  virtual const DeviceState& State() = 0;
  // What the driver's last DeviceInit made of the load, as the driver itself keeps it.
  InitOutcome LoadOutcome() { return LastInitOutcome(State()); }
  // The entry at `address`, or none when the address is not one of the driver's.
  virtual std::optional<EntryId> EntryAt(CodeAddress address) = 0;
  // How many instructions the driver has executed since counting began, for a build that counts
  // them (the i386 image, when asked); nothing for the others.
  virtual std::optional<uint64_t> InstructionsExecuted() const { return std::nullopt; }
};

}  // namespace qormini::sim
