/*
 * Answers questions about a mode by running the driver instead of modelling it. Each question gets
 * a fresh machine from Load, so no state carries over from one to the next. RunModeSet then calls
 * the mode-timing slot and copies out the registers, state and host log.
 */
#include "tools/qorsim/running/mode_probe.h"

#include <algorithm>

#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "driver/init/dispatch_slots.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {

MachineSetup MachineFor(uint8_t chip, unsigned memory_mb) {
  return {sim::ControllerFor(chip, memory_mb), {}};
}

// The entry must be one that kDispatchSlots lists, because the search result is used without a
// check for the end.
uint32_t SlotOf(EntryId entry) {
  const DispatchSlot* slot =
      std::find_if(std::begin(kDispatchSlots), std::end(kDispatchSlots),
                   [entry](const DispatchSlot& s) { return s.entry == entry; });
  return slot->slot;
}

std::unique_ptr<Machine> ModeProbe::Load(const DesktopMode& mode) const {
  Scenario scenario;
  scenario.controller = setup_.controller;
  scenario.registry = setup_.registry;
  scenario.host.display = mode;
  auto machine = std::make_unique<Machine>(scenario, factory_);
  machine->host().SendControlMessage(kMsgDeviceInit);
  return machine;
}

ModeSetResult ModeProbe::RunModeSet(Machine& machine) const {
  // Drops what loading the driver logged, so that the result and the search below see only the
  // mode set.
  machine.controller().ClearLog();
  machine.host().ClearLog();
  machine.host().CallSlot(SlotOf(EntryId::kPrepareModeTiming), Registers{.carry = true});
  ModeSetResult result{machine.controller().regs(), machine.state(), false, machine.host().log()};
  // The refresh registers are written together; a write of the first one shows them all.
  const std::vector<sim::PortAccess>& io = machine.controller().log();
  // Looks at neighbouring pairs: selecting index 0x1A, then writing the data port. Selecting the
  // register only to read it does not count. Writing the bound as i + 1 keeps an empty log from
  // wrapping the unsigned size.
  for (size_t i = 0; i + 1 < io.size(); ++i) {
    bool selects_1a = io[i].access == sim::Access::kOut && io[i].port == kSeqIndexPort &&
                      io[i].value == IndexOf(kSeq1A);
    bool writes = io[i + 1].access == sim::Access::kOut && io[i + 1].port == kSeqDataPort;
    if (selects_1a && writes) result.refresh_written = true;
  }
  return result;
}

ModeSetResult ModeProbe::SetMode(const DesktopMode& mode) const {
  return RunModeSet(*Load(mode));
}

ModeProbe::Centered ModeProbe::SetModeAndCenter(const DesktopMode& mode) const {
  std::unique_ptr<Machine> machine = Load(mode);
  Centered centered;
  centered.mode_set = RunModeSet(*machine);
  uint32_t registered = SlotOf(EntryId::kOnDisplayDriverRegistered);
  machine->host().CallSlot(registered, Registers{.carry = true});
  centered.first = machine->state();
  // Must run on the same machine: it measures the registers as the first call left them.
  machine->host().CallSlot(registered, Registers{.carry = true});
  centered.second = machine->state();
  return centered;
}

}  // namespace qormini::qorsim
