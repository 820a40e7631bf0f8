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

#include "driver/host/entries.h"
#include "driver/vmstate/vm_registers.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/machine.h"
#include "sim/scenario.h"

namespace qormini::qorsim {

using sim::Event;
using sim::Scenario;

// The machine a scenario runs on, and the builds of the driver it can load (sim/machine.h).
using Block = sim::VmBlock;
inline constexpr uint32_t kBlockSize = sim::kVmBlockSize;
using sim::CountingI386ModuleFactory;
using sim::I386ModuleFactory;
using sim::Machine;
using sim::ModuleFactory;
using sim::NativeModuleFactory;

// One step of an event: a port access or a host call, in the order they happened.
struct Step {
  enum class Kind : uint8_t { kPortAccess, kHostCall };
  Kind kind;
  size_t index;  // into EventRecord::io or EventRecord::host
};

// Something the driver read but could not use as its writer most likely meant. The driver says
// nothing about it; the simulator, which sees every call, explains.
struct Note {
  std::string kind;  // a stable name: "value_too_long", "centering_field", ... (notes.h)
  std::string key;   // the registry key's whole path, or "" when no key is concerned
  std::string name;  // the registry value's name, or ""
  std::string text;  // one sentence for a person, naming the value and what the driver made of it
};

// A VM's block before and after an event that reached it.
struct ReachedBlock {
  VmHandle vm = 0;
  Block before{};
  Block after{};
};

// What one event did.
struct EventRecord {
  size_t number = 0;
  const Event* event = nullptr;
  bool is_call = false;  // control, slot and trap events call the driver (or the host default)
  // Who answered a call: the driver's entry, or none when the host's own code did.
  std::optional<EntryId> entry_id;
  bool runs_init = false;                   // a control message that ran DeviceInit
  std::optional<InitOutcome> init_outcome;  // what DeviceInit said of it, when it ran
  std::string entry;  // the answer's name: "DeviceInit", "GetSaveAreaBank", kHostDefaultName
  Registers regs_in;
  Registers regs_out;
  std::vector<sim::PortAccess> io;
  std::vector<sim::HostCall> host;
  std::vector<Step> order;  // every entry of io and host once, in the order they happened
  std::vector<sim::DefaultTrapAccess> default_traps;  // accesses the host's own handler took
  std::optional<uint64_t> instructions;  // the driver executed, where the build counts them

  sim::ControllerRegisters before;
  sim::ControllerRegisters after;
  DeviceState state_before;
  DeviceState state_after;
  // The blocks the driver reached during the event, in the order first reached; no other block
  // can have changed.
  std::vector<ReachedBlock> blocks;

  std::vector<Note> notes;
};

inline constexpr const char* kHostDefaultName = "host default";

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before the first event, with the machine as the scenario set it up.
  virtual void OnStart(const Scenario& /*scenario*/, const Machine& /*machine*/) {}
  virtual void OnEvent(const EventRecord& record, const Machine& machine) = 0;
  // After the last event: what the scenario set up that the driver never read.
  virtual void OnClosingNotes(const std::vector<Note>& /*notes*/) {}
  virtual void OnFinish(const Machine& machine) = 0;
};

// Hands every event to several observers, in the order they were added.
class RunObservers final : public RunObserver {
 public:
  void Add(RunObserver& observer) { observers_.push_back(&observer); }
  void OnStart(const Scenario& scenario, const Machine& machine) override {
    for (RunObserver* observer : observers_) observer->OnStart(scenario, machine);
  }
  void OnEvent(const EventRecord& record, const Machine& machine) override {
    for (RunObserver* observer : observers_) observer->OnEvent(record, machine);
  }
  void OnClosingNotes(const std::vector<Note>& notes) override {
    for (RunObserver* observer : observers_) observer->OnClosingNotes(notes);
  }
  void OnFinish(const Machine& machine) override {
    for (RunObserver* observer : observers_) observer->OnFinish(machine);
  }

 private:
  std::vector<RunObserver*> observers_;
};

void RunScenario(const Scenario& scenario, Machine& machine, RunObserver& observer);

}  // namespace qormini::qorsim
