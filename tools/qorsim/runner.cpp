/*
 * Drives a simulated driver through a list of events and captures the machine before and after
 * each one. Machine owns the controller, host and module. RunScenario sends control, slot and trap
 * events through Call into the host, and the rest through Apply, which edits controller registers,
 * display configuration or registry directly. The machine is not reset between events, so each
 * starts from what its predecessors left. Log clearing and the before snapshots must precede the
 * event, and the after snapshots must follow it.
 */
#include "tools/qorsim/runner.h"

#include <algorithm>

#include "driver/hw/registers.h"
#include "sim/emulated_module.h"
#include "sim/native_module.h"

namespace qormini::qorsim {
namespace {

constexpr uint32_t kMsgDeviceInit = 1;
constexpr uint32_t kMsgDynamicDeviceInit = 27;
constexpr const char* kHostDefault = "host default";

void ApplyRegistry(sim::Registry& registry, const std::vector<RegistryKeySetup>& keys) {
  for (const RegistryKeySetup& key : keys) {
    registry.DeclareKey(key.path);
    for (const RegistryKeySetup::Value& value : key.values) {
      registry.SetValue(key.path, value.name, value.data);
    }
  }
}

void Poke(sim::ControllerRegisters& regs, const Event& ev) {
  switch (ev.target) {
    case PokeTarget::kSeq:
      regs.seq[ev.index] = ev.value;
      break;
    case PokeTarget::kCrtc:
      regs.crtc[ev.index] = ev.value;
      break;
    case PokeTarget::kMisc:
      regs.misc = ev.value;
      break;
    case PokeTarget::kSeqIndex:
      regs.seq_index = ev.value;
      break;
    case PokeTarget::kCrtcIndex:
      regs.crtc_index = ev.value;
      break;
  }
}

// The name of the driver routine at `address`, or "host default" for the host's own code.
std::string EntryAt(sim::DriverModule& module, CodeAddress address) {
  const char* name = module.EntryNameAt(address);
  return name ? name : kHostDefault;
}

// Runs one call event; fills the entry's name and the registers in and out.
void Call(const Event& ev, Machine& machine, EventRecord& record) {
  sim::SimHost& host = machine.host();
  switch (ev.kind) {
    case EventKind::kControl: {
      // Decided before the message is sent, because the call itself may set Initialised. Message 1
      // or 27 is labelled DeviceInit while that flag is clear; once it is set, the same number is
      // labelled ControlProcedure.
      bool runs_init = (ev.number == kMsgDeviceInit || ev.number == kMsgDynamicDeviceInit) &&
                       !machine.state().Initialised;
      record.entry = runs_init ? "DeviceInit" : "ControlProcedure";
      VmHandle vm = ev.vm.value_or(host.config().system_vm);
      // The host is given just the message number and VM, so these incoming registers are built
      // for the record; changing them alters the trace, not the call.
      record.regs_in = Registers{.eax = ev.number, .ebx = vm, .carry = true};
      record.regs_out = host.SendControlMessage(ev.number, vm);
      break;
    }
    case EventKind::kSlot:
      record.entry = EntryAt(machine.module(), host.SlotEntry(ev.number));
      record.regs_in = ev.regs;
      record.regs_out = host.CallSlot(ev.number, ev.regs);
      break;
    default: {  // trap
      record.entry = EntryAt(machine.module(), host.PortHandler(kMiscOutputWritePort));
      VmHandle vm = ev.vm.value_or(host.config().system_vm);
      record.regs_in =
          Registers{.eax = ev.al, .ebx = vm, .ecx = ev.output ? 4u : 0u, .carry = true};
      record.regs_out = host.TrapMiscOutput(vm, ev.output, ev.al);
      break;
    }
  }
}

void Apply(const Event& ev, Machine& machine) {
  switch (ev.kind) {
    case EventKind::kPoke:
      Poke(machine.controller().regs(), ev);
      break;
    case EventKind::kDisplayInfo:
      ev.display.ApplyTo(machine.host().config().display);
      break;
    default:  // registry
      ApplyRegistry(machine.host().registry(), ev.registry);
      break;
  }
}

// The blocks the host handed to the driver during the event, as they were and as they are.
std::vector<BlockChange> ReachedBlocks(const Machine& machine) {
  const sim::SimHost& host = machine.host();
  // BlockOffset() counts from the start of the control block, while the saved image is indexed
  // from cb_offset, hence the subtraction. It is read after the event, so an offset reserved
  // during the event applies to both images.
  const size_t at = machine.BlockOffset() - host.config().cb_offset;
  std::vector<BlockChange> changes;
  for (const sim::SimHost::ReachedBlock& reached : host.reached_blocks()) {
    BlockChange change{.vm = reached.vm, .after = machine.BlockOf(reached.vm)};
    // An image too short for the whole block leaves `before` zero. With 50-byte blocks, a 60-byte
    // image is enough when `at` is 10 but not when it is 11.
    if (at + kBlockSize <= reached.before.size()) {
      std::copy_n(reached.before.begin() + static_cast<ptrdiff_t>(at), kBlockSize,
                  change.before.begin());
    }
    changes.push_back(change);
  }
  return changes;
}

}  // namespace

ModuleFactory NativeModuleFactory() {
  return [](sim::SimController& controller, sim::SimHost& host) {
    return std::make_unique<sim::NativeModule>(controller, host);
  };
}

ModuleFactory I386ModuleFactory() {
  return [](sim::SimController& controller, sim::SimHost& host) {
    return std::make_unique<sim::EmulatedModule>(controller, host);
  };
}

ModuleFactory CountingI386ModuleFactory() {
  return [](sim::SimController& controller, sim::SimHost& host) {
    auto module = std::make_unique<sim::EmulatedModule>(controller, host);
    module->CountInstructions(true);
    return module;
  };
}

// The controller registers and registry are filled before the factory runs, so a module can see
// the scenario's setup from its construction on. The host gets a plain pointer while module_ keeps
// ownership; being declared last, module_ is destroyed before the controller and host that its
// factory received by reference.
Machine::Machine(const Scenario& scenario, const ModuleFactory& factory) : host_(scenario.host) {
  controller_.regs() = scenario.controller;
  ApplyRegistry(host_.registry(), scenario.registry);
  module_ = factory(controller_, host_);
  host_.Attach(module_.get());
}

uint32_t Machine::BlockOffset() const {
  uint32_t reserved = state().VmBlockOffset;
  return reserved ? reserved : host_.config().cb_offset;
}

Block Machine::BlockOf(VmHandle vm) const {
  Block block{};
  std::vector<uint8_t> bytes = host_.ControlBlockBytes(vm, BlockOffset(), kBlockSize);
  // Copies the smaller of the two lengths, so a short or empty answer leaves the remaining bytes
  // zero from the initialiser.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kBlockSize), block.begin());
  return block;
}

std::vector<Block> Machine::Blocks() const {
  std::vector<Block> blocks;
  blocks.reserve(host_.config().vms.size());
  for (VmHandle vm : host_.config().vms) blocks.push_back(BlockOf(vm));
  return blocks;
}

void RunScenario(const Scenario& scenario, Machine& machine, RunObserver& observer) {
  for (size_t i = 0; i < scenario.events.size(); ++i) {
    const Event& ev = scenario.events[i];
    EventRecord record;
    record.number = i;
    // Points into the scenario's own event list, so a record kept by an observer is usable only
    // while that list lives.
    record.event = &ev;
    record.before = machine.controller().regs();
    record.state_before = machine.state();
    size_t default_traps = machine.host().default_trap_accesses().size();
    machine.controller().ClearLog();
    machine.host().ClearLog();

    record.is_call = ev.kind == EventKind::kControl || ev.kind == EventKind::kSlot ||
                     ev.kind == EventKind::kTrap;
    if (record.is_call) {
      // The call's share is the difference of two readings: 1000 before and 1250 after gives 250.
      // A module that returns no count here leaves the record's field empty.
      std::optional<uint64_t> instructions = machine.module().InstructionsExecuted();
      Call(ev, machine, record);
      if (instructions)
        record.instructions = *machine.module().InstructionsExecuted() - *instructions;
      record.io = machine.controller().log();
      record.host = machine.host().log();
      const auto& traps = machine.host().default_trap_accesses();
      record.default_traps.assign(traps.begin() + static_cast<ptrdiff_t>(default_traps),
                                  traps.end());
    } else {
      Apply(ev, machine);
    }

    record.after = machine.controller().regs();
    record.state_after = machine.state();
    record.blocks = ReachedBlocks(machine);
    observer.OnEvent(record, machine);
  }
  observer.OnFinish(machine);
}

}  // namespace qormini::qorsim
