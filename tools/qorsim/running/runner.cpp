/*
 * Plays a scenario's events one at a time on a simulated machine and hands the observer a record
 * of each. RunScenario takes the registers and driver state, clears the logs, lets Run act on the
 * event's type, then gathers the logs, the new state and the blocks reached. Notes are taken last,
 * because they read the finished record. One NoteTaker serves the whole scenario, so the closing
 * notes know what earlier events read.
 */
#include "tools/qorsim/running/runner.h"

#include <algorithm>

#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "tools/qorsim/running/notes.h"

namespace qormini::qorsim {
namespace {

// Reads runs_init, so the caller must set that first. Initialisation goes by its own name even
// though it has an entry id; an empty id means the host's default answered.
void Answered(EventRecord& record, std::optional<EntryId> id) {
  record.entry_id = id;
  record.entry = record.runs_init ? kDeviceInitName : id ? EntryName(*id) : kHostDefaultName;
}

// Port accesses and host calls merged in the order they happened: each call knows how many
// accesses came before it.
std::vector<Step> InOrder(const std::vector<sim::PortAccess>& io,
                          const std::vector<sim::HostCall>& host) {
  std::vector<Step> order;
  order.reserve(io.size() + host.size());
  size_t next_io = 0;
  for (size_t call = 0; call < host.size(); ++call) {
    // With three accesses and one call that had two before it, the order is access 0, access 1,
    // the call, access 2. The size check keeps a count beyond the log from running past its end.
    for (; next_io < host[call].port_accesses_before && next_io < io.size(); ++next_io) {
      order.push_back({Step::Kind::kPortAccess, next_io});
    }
    order.push_back({Step::Kind::kHostCall, call});
  }
  for (; next_io < io.size(); ++next_io) order.push_back({Step::Kind::kPortAccess, next_io});
  return order;
}

// Runs one event: a call fills the entry that answered and the registers in and out; the others
// change the machine from outside the driver.
void Run(const Event& ev, Machine& machine, EventRecord& record) {
  sim::SimHost& host = machine.host();
  VmHandle system_vm = host.config().system_vm;
  std::visit(
      sim::Overloaded{
          [&](const sim::ControlEvent& e) {
            // Worked out before the message is sent, since the driver's state can change during
            // the call. Once it is initialised, another init message counts as an ordinary control
            // call.
            record.runs_init =
                (e.message == kMsgDeviceInit || e.message == kMsgDynamicDeviceInit) &&
                !machine.state().Initialised;
            Answered(record, EntryId::kControlProcedure);
            VmHandle vm = e.ebx.value_or(system_vm);
            record.regs_in = Registers{.eax = e.message, .ebx = vm, .carry = true};
            record.regs_out = host.SendControlMessage(e.message, vm);
            if (record.runs_init) record.init_outcome = machine.module().LoadOutcome();
          },
          [&](const sim::SlotEvent& e) {
            // Looked up before the call, so the record names what the slot held when the call was
            // made.
            Answered(record, machine.module().EntryAt(host.SlotEntry(e.slot)));
            record.regs_in = e.regs;
            record.regs_out = host.CallSlot(e.slot, e.regs);
          },
          [&](const sim::TrapEvent& e) {
            Answered(record, machine.module().EntryAt(host.PortHandler(kMiscOutputWritePort)));
            VmHandle vm = e.vm.value_or(system_vm);
            record.regs_in =
                Registers{.eax = e.al, .ebx = vm, .ecx = e.output ? 4u : 0u, .carry = true};
            record.regs_out = host.TrapMiscOutput(vm, e.output, e.al);
          },
          [&](const sim::PokeEvent& e) { sim::ApplyPoke(e, machine.controller().regs()); },
          [&](const sim::DisplayInfoEvent& e) { sim::ApplyDisplayInfo(e, host.config().display); },
          [&](const sim::RegistryEvent& e) { sim::ApplyRegistry(e.keys, host.registry()); },
      },
      ev);
}

// The blocks the host handed to the driver during the event, as they were and as they are.
std::vector<ReachedBlock> ReachedBlocks(const Machine& machine) {
  const sim::SimHost& host = machine.host();
  const size_t at = machine.BlockOffset() - host.config().cb_offset;
  std::vector<ReachedBlock> changes;
  for (const sim::SimHost::ReachedBlock& reached : host.reached_blocks()) {
    ReachedBlock change{.vm = reached.vm, .after = machine.BlockOf(reached.vm)};
    // `at` is the block's place within the host's snapshot: a block offset of 0x120 and a
    // cb_offset of 0x100 give 0x20. When the snapshot is too short to hold the block, `before`
    // keeps its initial value.
    if (at + kBlockSize <= reached.before.size()) {
      std::copy_n(reached.before.begin() + static_cast<ptrdiff_t>(at), kBlockSize,
                  change.before.begin());
    }
    changes.push_back(change);
  }
  return changes;
}

}  // namespace

void RunScenario(const Scenario& scenario, Machine& machine, RunObserver& observer) {
  observer.OnStart(scenario, machine);
  NoteTaker notes(scenario);
  for (size_t i = 0; i < scenario.events.size(); ++i) {
    const Event& ev = scenario.events[i];
    EventRecord record;
    record.number = i;
    // Points into the scenario, which must outlive the record.
    record.event = &ev;
    record.before = machine.controller().regs();
    record.state_before = machine.state();
    // Marks where this event's entries will begin, so ClearLog must leave this list alone. With 5
    // entries now and 7 after the event, the last two are copied.
    size_t default_traps = machine.host().default_trap_accesses().size();
    machine.controller().ClearLog();
    machine.host().ClearLog();

    record.is_call = sim::IsCall(ev);
    // Empty when the module keeps no count; record.instructions then stays as it was initialised.
    std::optional<uint64_t> instructions = machine.module().InstructionsExecuted();
    Run(ev, machine, record);
    if (record.is_call) {
      if (instructions) {
        record.instructions = *machine.module().InstructionsExecuted() - *instructions;
      }
      record.io = machine.controller().log();
      record.host = machine.host().log();
      record.order = InOrder(record.io, record.host);
      const auto& traps = machine.host().default_trap_accesses();
      record.default_traps.assign(traps.begin() + static_cast<ptrdiff_t>(default_traps),
                                  traps.end());
    }

    record.after = machine.controller().regs();
    record.state_after = machine.state();
    record.blocks = ReachedBlocks(machine);
    record.notes = notes.Take(record, machine);
    // The record lasts only for this turn of the loop, so an observer has to copy what it wants to
    // keep.
    observer.OnEvent(record, machine);
  }
  observer.OnClosingNotes(notes.Unread(machine));
  observer.OnFinish(machine);
}

}  // namespace qormini::qorsim
