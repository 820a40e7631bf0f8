// Replays a scenario on a simulated machine and hands each event's record to an observer (the
// JSON trace writer or the human report).
//
// The driver module comes from a factory, so the same scenario can run on the driver compiled
// for this machine (the default) or on another build of it:
//
//   Machine machine(scenario, NativeModuleFactory());
//   RunScenario(scenario, machine, observer);
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host.h"
#include "sim/module.h"
#include "tools/qorsim/scenario.h"

namespace qormini::qorsim {

inline constexpr uint32_t kBlockSize = 50;  // the driver's register block in a control block
using Block = std::array<uint8_t, kBlockSize>;

using ModuleFactory =
    std::function<std::unique_ptr<sim::DriverModule>(sim::SimController&, sim::SimHost&)>;

// The driver core built for this machine.
ModuleFactory NativeModuleFactory();
// The i386 image of the driver core, on an emulated processor.
ModuleFactory I386ModuleFactory();
// The same, counting the instructions the driver executes in every call.
ModuleFactory CountingI386ModuleFactory();

// The controller, the host and the driver loaded into it, set up as a scenario says.
class Machine {
 public:
  Machine(const Scenario& scenario, const ModuleFactory& factory);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  sim::SimController& controller() { return controller_; }
  const sim::SimController& controller() const { return controller_; }
  sim::SimHost& host() { return host_; }
  const sim::SimHost& host() const { return host_; }
  sim::DriverModule& module() { return *module_; }
  const DeviceState& state() const { return module_->State(); }

  // Where the driver's block lies in every control block: VmBlockOffset once initialisation
  // reserved it, the host's answer (cb_offset) before.
  uint32_t BlockOffset() const;
  // The block of each VM of the scenario, in the order of `vms`.
  std::vector<Block> Blocks() const;
  // The block of one VM; zero when the host keeps none for it.
  Block BlockOf(VmHandle vm) const;

 private:
  sim::SimController controller_;
  sim::SimHost host_;
  std::unique_ptr<sim::DriverModule> module_;
};

// A VM's block before and after an event that reached it.
struct BlockChange {
  VmHandle vm = 0;
  Block before{};
  Block after{};
};

// What one event did.
struct EventRecord {
  size_t number = 0;
  const Event* event = nullptr;
  bool is_call = false;  // control, slot and trap events call the driver (or the host default)
  std::string entry;     // who answered a call: "DeviceInit", "GetSaveAreaBank", "host default"
  Registers regs_in;
  Registers regs_out;
  std::vector<sim::PortAccess> io;
  std::vector<sim::HostCall> host;
  std::vector<sim::DefaultTrapAccess> default_traps;  // accesses the host's own handler took
  std::optional<uint64_t> instructions;  // the driver executed, where the build counts them

  sim::ControllerRegisters before;
  sim::ControllerRegisters after;
  DeviceState state_before;
  DeviceState state_after;
  // The blocks the driver reached during the event, in the order first reached; no other block
  // can have changed.
  std::vector<BlockChange> blocks;
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnEvent(const EventRecord& record, const Machine& machine) = 0;
  virtual void OnFinish(const Machine& machine) = 0;
};

void RunScenario(const Scenario& scenario, Machine& machine, RunObserver& observer);

}  // namespace qormini::qorsim
