// A complete simulated machine: the controller, the host and the driver loaded into it. The
// driver comes from a factory, so the same machine can run the driver compiled for this machine
// (the default) or the i386 image on an emulated processor:
//
//   Machine machine;                                      // native, the host's defaults
//   Machine machine(scenario, I386ModuleFactory());       // set up as a scenario says
//
// qorsim's runner replays scenarios on it, the checker watches the driver on it, and the tests
// and benchmarks drive its entries directly.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "driver/state/device_state.h"
#include "driver/vmstate/vm_registers.h"
#include "sim/controller.h"
#include "sim/emulated_module.h"
#include "sim/host.h"
#include "sim/le_module.h"
#include "sim/module.h"
#include "sim/native_module.h"
#include "sim/scenario.h"

namespace qormini::sim {

// Builds the driver against the ports and the host services it is to use: the machine's own, or
// something that stands between (the checker watches every service this way).
using ModuleFactory = std::function<std::unique_ptr<DriverModule>(PortIo&, HostServices&)>;

// The driver core built for this machine.
ModuleFactory NativeModuleFactory();
// The i386 image of the driver core, on an emulated processor: the module file as `loaded` (by
// default the embedded qor.vxd at kDefaultPlacement).
ModuleFactory I386ModuleFactory(std::shared_ptr<const LeModule> loaded = nullptr);
// The same, counting the instructions the driver executes in every call.
ModuleFactory CountingI386ModuleFactory(std::shared_ptr<const LeModule> loaded = nullptr);

// The driver's block of one VM, inside that VM's control block.
inline constexpr uint32_t kVmBlockSize = kVmRegisterBlockSize;
using VmBlock = std::array<uint8_t, kVmBlockSize>;

class Machine {
 public:
  // A machine whose host is configured by `config`, the controller's registers all zero and the
  // registry empty.
  explicit Machine(HostConfig config = {}, const ModuleFactory& factory = NativeModuleFactory());
  // A machine set up as a scenario says: its controller, host and registry.
  Machine(const Scenario& scenario, const ModuleFactory& factory);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  SimController& controller() { return controller_; }
  const SimController& controller() const { return controller_; }
  SimHost& host() { return host_; }
  const SimHost& host() const { return host_; }
  // The driver as the host sees it, whichever build runs.
  DriverModule& module() { return *module_; }
  const DeviceState& state() const { return module_->State(); }
  // The driver's own state, to set up a test; under the emulator, changes reach the image
  // before its next call.
  DeviceState& mutable_state();

  // The build that runs, for tests that reach into it; each throws std::logic_error when
  // another build runs.
  NativeModule& native();
  EmulatedModule& emulated();
  // The native build's device, for tests of single routines.
  Device& device() { return native().device(); }

  void ClearLogs();

  // Where the driver's block lies in every control block: VmBlockOffset once initialisation
  // reserved it, the host's answer (cb_offset) before.
  uint32_t BlockOffset() const;
  // The block of each VM the host keeps, in the order of its configuration.
  std::vector<VmBlock> Blocks() const;
  // The block of one VM; zero when the host keeps none for it.
  VmBlock BlockOf(VmHandle vm) const;

 private:
  void Load(const ModuleFactory& factory);

  SimController controller_;
  SimHost host_;
  std::unique_ptr<DriverModule> module_;
  NativeModule* native_ = nullptr;
  EmulatedModule* emulated_ = nullptr;
};

}  // namespace qormini::sim
