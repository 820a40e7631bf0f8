/*
 * Turns one recorded event into the sentence that says what the call did. EntryEffect gathers the
 * record and the two machines into a Context and picks a function from kEffects by the entry that
 * answered, or takes HostDefaultEffect where no entry did. The functions work after the fact, from
 * the registers and state on either side of the call and from the logged host calls and port
 * accesses. Where those do not settle the matter, they ask the driver's own tables and predicates,
 * or run its code again on the scratch machine.
 */
#include "tools/qorsim/running/entry_effects.h"

#include <algorithm>

#include "driver/banking/banking.h"
#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "driver/init/dispatch_slots.h"
#include "driver/init/registry_config.h"
#include "driver/timing/refresh.h"
#include "driver/timing/refresh_overrides.h"
#include "driver/vmstate/mode_transitions.h"
#include "driver/vmstate/vm_registers.h"
#include "tools/qorsim/running/scratch_machine.h"
#include "tools/qorsim/running/state_fields.h"
#include "tools/qorsim/showing/access_decoding.h"
#include "tools/qorsim/showing/register_names.h"
#include "tools/qorsim/showing/text.h"

namespace qormini::qorsim {
namespace {

// What an effect function may look at. It holds references only, so it must not outlive the record
// and machines given to EntryEffect, which builds it for a single call.
struct Context {
  const EventRecord& r;
  const Machine& machine;
  ScratchMachine& scratch;
  const DeviceState& before;
  const DeviceState& after;

  // Asks the logged port accesses rather than comparing the register images, since the images look
  // the same when the driver writes a value that was already there.
  bool Wrote(SeqIndex index) const { return WroteRegister(r.io, true, IndexOf(index)); }
};

// Keeps overwriting the match, so the latest call wins; null if there was none. The pointer leads
// into the record's log and is good only as long as that log is.
const sim::HostCall* LastCall(const std::vector<sim::HostCall>& calls, sim::HostOp op) {
  const sim::HostCall* found = nullptr;
  for (const sim::HostCall& call : calls) {
    if (call.op == op) found = &call;
  }
  return found;
}

// Finds the first registry query for the value `name`. Null means that the driver never asked for
// it, which callers tell apart from a query that was made and failed.
const sim::HostCall* QueryOf(const std::vector<sim::HostCall>& calls, std::string_view name) {
  for (const sim::HostCall& call : calls) {
    if (call.op == sim::HostOp::kRegQueryValueEx && call.args[0].Text() == name) return &call;
  }
  return nullptr;
}

// The second half of the test keeps VM 0 from being called the system VM while SystemVm is still
// zero.
std::string VmName(VmHandle vm, const DeviceState& s) {
  if (vm == s.SystemVm && s.SystemVm) return Format("the system VM 0x%X", vm);
  return Format("VM 0x%X", vm);
}

// ---- Start-up -------------------------------------------------------------------------------

// Why start-up left the linear aperture alone.
std::string ApertureSkipped(const Context& c) {
  // The tests follow the order in which start-up can give up, and each text holds only because the
  // earlier tests failed. The bit is taken from the registers as they were before the call.
  if (!(c.r.before.seq[IndexOf(kSeq19)] & kSeq19LinearAperture)) return "(seq 0x19 bit 7 clear)";
  // Without a query for the value, start-up did not get as far as reading it, which is put down to
  // the missing product key.
  const sim::HostCall* query = QueryOf(c.r.host, kLinearAddressValueName);
  if (!query) return "(no product key in the registry)";
  if (query->result != 0) return "(no usable \"LinearAddress\" value)";
  return "(\"LinearAddress\" is not four hexadecimal digits)";
}

// A write to seq 0x14 is the sign that the aperture was programmed. Seq 0x14 is the high byte and
// 0x13 the low one, so 0x12 and 0x34 are shown as 1234.
std::string Loaded(const Context& c) {
  const DeviceState& s = c.after;
  const sim::ControllerRegisters& regs = c.r.after;
  std::string text = "loaded: " + ChipName(s.ChipId) + ", " + Size(s.VideoMemorySize) +
                     " of video memory, product key \"" + Printable(ProductKeyPath(s)) + "\"";
  if (!c.Wrote(kSeq14)) return text + ", linear aperture not programmed " + ApertureSkipped(c);
  uint8_t high = regs.seq[IndexOf(kSeq14)], low = regs.seq[IndexOf(kSeq13)];
  return text + Format(", linear aperture %02x%02x (seq 0x14 = 0x%02X, 0x13 = 0x%02X)", high, low,
                       high, low);
}

// The reason is the driver's own (DeviceInit's outcome); the figures come from the calls it made.
std::string Refused(const Context& c) {
  // The two cases that take figures from LastCall use its result without a null check: their
  // outcomes are taken to imply that the call is in the log.
  const std::vector<sim::HostCall>& calls = c.r.host;
  // A record without an outcome counts as kNotRun and ends at the general text below the switch.
  switch (c.r.init_outcome.value_or(InitOutcome::kNotRun)) {
    case InitOutcome::kWindowNotMapped:
      return Format("refused: the host could not map the VGA window at 0x%X",
                    LastCall(calls, sim::HostOp::kMapPhysToLinear)->args[0].number);
    case InitOutcome::kChipNotSupported: {
      // The whole register is shown beside the masked chip number, so that the bits outside
      // kCrtc50ChipId can be seen too.
      uint8_t reg = c.r.before.crtc[IndexOf(kCrtc50)];
      return "refused: chip " + Byte(reg & kCrtc50ChipId) +
             " not supported (crtc 0x50 = " + Byte(reg) + ")";
    }
    case InitOutcome::kNoControlBlockArea:
      return "refused: the host gave no control-block area (offset 0)";
    case InitOutcome::kDispatchTableTooSmall:
      return Format("refused: the dispatch table has %u entries, %u needed",
                    LastCall(calls, sim::HostOp::kGetMiniDispatchTable)->DispatchEntries(),
                    kMinimumDispatchEntries);
    case InitOutcome::kNotRun:
    case InitOutcome::kLoaded:
      break;
  }
  return "refused, for no reason the driver names";
}

// When the initialisation ran, the carry flag on return decides between refused and loaded.
// Otherwise the message number tells a repeated initialisation from a message the driver has no
// work for.
std::string ControlEffect(const Context& c) {
  if (c.r.runs_init) return c.r.regs_out.carry ? Refused(c) : Loaded(c);
  uint32_t message = std::get<sim::ControlEvent>(*c.r.event).message;
  // Tests the state before the call: only a driver that was loaded by then can ignore an
  // initialisation as a repeated one.
  if ((message == kMsgDeviceInit || message == kMsgDynamicDeviceInit) && c.before.Initialised) {
    return "already loaded: the repeated initialisation is ignored";
  }
  return Format("message %u: nothing to do, success", message);
}

// ---- Banks ----------------------------------------------------------------------------------

std::string SaveAreaBankEffect(const Context& c) {
  // The call takes the offset in ecx and answers with the bank in the low byte of eax, its start
  // in ecx and its size in edx.
  uint32_t offset = c.r.regs_in.ecx;
  const Registers& out = c.r.regs_out;
  auto bank = static_cast<uint8_t>(out.eax);
  std::string text;
  // The state after the call cannot settle this alone: the answered bank may equal the one
  // recorded earlier. RecordsSaveAreaBank therefore runs the call again from a state that holds a
  // different bank.
  if (RecordsSaveAreaBank(c.scratch, c.before, offset, bank)) {
    text = Format("save area above offset 0x%X: bank %u at 0x%X, %s", offset, bank, out.ecx,
                  Size(out.edx).c_str());
  } else {
    text = Format(
        "no whole bank left above offset 0x%X: answered bank %u with the offset as size and "
        "start, and recorded no save-area bank",
        offset, bank);
  }
  // Mentioned only on the call that turns banking on, so later calls do not repeat it.
  if (!c.before.BankingEnabled && c.after.BankingEnabled) text += "; banking now enabled";
  return text;
}

// Shared by the bank calls that touched no port. The wording fits only where an empty port log can
// mean nothing else, so callers rule out other reasons first.
std::string NotEnabled() {
  return "banking not enabled yet (no save-area bank asked for): nothing done";
}

// An empty port log means that the driver returned early. A bank saved before the call explains
// that first; otherwise banking was not enabled.
std::string SelectSaveAreaBankEffect(const Context& c) {
  if (c.r.io.empty()) {
    if (c.before.SavedBank != kNoSavedBank) {
      return Format("bank %u is saved already: nothing done", c.before.SavedBank);
    }
    return NotEnabled();
  }
  return Format("bank %u selected for reading and writing; bank %u saved for RestoreBank",
                c.after.SaveAreaBank, c.after.SavedBank);
}

// Tells three results apart: no port access means no bank was saved, a write to seq 0x15 means the
// bank was put back, and accesses without that write mean the driver looked and left the bank
// alone. The saved bank comes from the state before, as the call drops it.
std::string RestoreBankEffect(const Context& c) {
  if (c.r.io.empty()) return "no bank saved: nothing done";
  if (c.Wrote(kSeq15))
    return Format("bank %u put back for reading and writing", c.before.SavedBank);
  return Format(
      "the write bank is %u, no longer the save-area bank %u: left alone, saved bank dropped",
      c.r.before.seq[IndexOf(kSeq15)], c.before.SaveAreaBank);
}

// The selected bank is the save-area bank, as in SelectSaveAreaBank, but the bank it replaces is
// reported from SavedLatchBank, a field apart from SavedBank.
std::string SelectLatchBankEffect(const Context& c) {
  if (c.r.io.empty()) return NotEnabled();
  return Format("bank %u selected; bank %u kept for RestoreLatchBank", c.after.SaveAreaBank,
                c.after.SavedLatchBank);
}

std::string RestoreLatchBankEffect(const Context& c) {
  if (c.r.io.empty()) return NotEnabled();
  return Format(
      "bank %u, the latch bank saved (0 until SelectLatchBank saves one), selected for "
      "reading and writing",
      c.after.SavedLatchBank);
}

// The four queries from here to ChipIdEffect each report one output register: the current bank
// from edx, the memory size from ecx, the bank size from edx and the chip number from eax.
std::string CurrentBankEffect(const Context& c) {
  return Format("answered bank %u (the write bank, seq 0x15)", c.r.regs_out.edx);
}

std::string VideoMemorySizeEffect(const Context& c) {
  return "answered " + Size(c.r.regs_out.ecx) + Format(" (0x%X)", c.r.regs_out.ecx);
}

std::string BankGeometryEffect(const Context& c) {
  return "answered banks of " + Size(c.r.regs_out.edx);
}

std::string ChipIdEffect(const Context& c) {
  return Format("answered chip 0x%02X", c.r.regs_out.eax);
}

// ---- Centering and VM registers -------------------------------------------------------------

// What the centering sequence did to the sync positions.
std::string CenteringEffect(const Context& c) {
  // Measures both register images the same way on the scratch machine, so any difference comes
  // from the registers the call changed and not from the driver's stored measurements.
  SyncPositions from = MeasureSyncPositions(c.scratch, c.r.before);
  SyncPositions to = MeasureSyncPositions(c.scratch, c.r.after);
  std::string text;
  if (from.horizontal != to.horizontal) {
    text += Format("horizontal sync 0x%03X -> 0x%03X", from.horizontal, to.horizontal);
  }
  if (from.vertical != to.vertical) {
    // The leading comma appears only if the horizontal position moved as well.
    text += Format("%svertical sync 0x%03X -> 0x%03X", text.empty() ? "" : ", ", from.vertical,
                   to.vertical);
  }
  if (text.empty()) {
    text = Format("sync positions stay (horizontal 0x%03X, vertical 0x%03X)", to.horizontal,
                  to.vertical);
  }
  return "centering: " + text;
}

// Whether the host handed the driver the VM's block during the call: a save or a restore goes
// on once it has the block.
bool ReachedBlockOf(const Context& c, VmHandle vm) {
  return std::any_of(c.r.blocks.begin(), c.r.blocks.end(),
                     [vm](const ReachedBlock& block) { return block.vm == vm; });
}

// A block reached during the call proves the save went ahead. Failing that, the reasons are tried
// in turn, and a missing control block is what remains when none of them applies.
std::string SaveEffect(const Context& c) {
  VmHandle vm = c.r.regs_in.ebx;
  if (ReachedBlockOf(c, vm)) return "registers of " + VmName(vm, c.after) + " saved into its block";
  // Only the after-VGA-mode entry can pass over a VM this way. AfterVgaModeEffect shares this
  // function, hence the test of the entry.
  if (c.r.entry_id == EntryId::kAfterVgaMode && !SavesAfterVgaMode(c.before, vm)) {
    return "not saved: " + VmName(vm, c.after) + " is the second special VM";
  }
  if (!c.before.BankingEnabled) return "not saved: banking not enabled yet";
  return "nothing saved: " + VmName(vm, c.after) + " has no control block";
}

// The centering result comes first because it is reported whether or not the registers are
// restored. The reasons for not restoring are then tested in turn, and the last text is reached by
// elimination. Ebx names the VM whose block is meant; ecx and esi serve only RestoreNeeded.
std::string RestoreEffect(const Context& c) {
  VmHandle vm = c.r.regs_in.ebx, second = c.r.regs_in.ecx, third = c.r.regs_in.esi;
  std::string text = CenteringEffect(c) + "; ";
  if (ReachedBlockOf(c, vm)) return text + "block of " + VmName(vm, c.after) + " written back";
  if (!c.after.DisplayDriverActive) return text + "not restored: display driver not active";
  if (!c.after.BankingEnabled) return text + "not restored: banking not enabled yet";
  if (!RestoreNeeded(c.after, second, third)) {
    return text + "not needed: back to the system VM with no mode change under way";
  }
  return text + "nothing written: " + VmName(vm, c.after) + " has no control block";
}

// A non-empty default_traps shows that the access ended at the host's own handler; otherwise it
// went to the handler that was there before the driver's.
std::string TrapHandlerName(const Context& c) {
  return c.r.default_traps.empty() ? "the previous handler" : "the host's handler";
}

// A read is only passed on. A write is also kept in the VM's block, provided the VM has one, and
// is passed on in either case.
std::string TrapEffect(const Context& c) {
  const auto& ev = std::get<sim::TrapEvent>(*c.r.event);
  VmHandle vm = c.r.regs_in.ebx;
  std::string passed = "passed on to " + TrapHandlerName(c);
  if (!ev.output) return VmName(vm, c.after) + " read port 0x3C2: " + passed;
  std::string wrote = VmName(vm, c.after) + " wrote " + Byte(ev.al) + " to port 0x3C2: ";
  // Asks the machine as it stands when the sentence is built, not the record: no bytes back means
  // that the VM has no control block.
  if (c.machine.host().ControlBlockBytes(vm, c.machine.BlockOffset(), kBlockSize).empty()) {
    return wrote + "it has no control block, so nothing is kept; " + passed;
  }
  return wrote + "kept in its block, " + passed;
}

std::string OnDisplayDriverRegisteredEffect(const Context& c) {
  return "display driver registered: misc output " + Byte(c.after.RegisteredMiscOutput) +
         " recorded; " + CenteringEffect(c);
}

// The effects with an unnamed Context say the same whatever the call saw. They keep the parameter
// so that their type matches Effect and they fit into kEffects.
std::string BeforeVgaModeEffect(const Context&) {
  return "going to a VGA mode: extended features switched off";
}
std::string AfterVgaModeEffect(const Context& c) {
  return "VGA mode in place; " + SaveEffect(c);
}
std::string BeforeHiResModeEffect(const Context&) {
  return "going back to the desktop mode";
}
std::string AfterHiResModeEffect(const Context& c) {
  return "desktop mode back; " + CenteringEffect(c);
}
std::string DisablingEffect(const Context&) {
  return "display driver disabled: VM registers are not restored until the next save-area bank";
}
std::string NoOpEffect(const Context&) {
  return "nothing to do";
}
std::string DeclineEffect(const Context&) {
  return "declined: nothing to do";
}

// ---- Refresh --------------------------------------------------------------------------------

constexpr uint32_t kHighestLimit = RefreshLimit(UINT16_MAX);  // the highest ceiling a host gives

// A refresh rate of zero stands for no mode set having given one so far.
std::string RateLeft(const DeviceState& s) {
  return s.CurrentMode.RefreshRate ? Format("the rate stays %u Hz, left from the previous mode set",
                                            s.CurrentMode.RefreshRate)
                                   : std::string("no rate set yet");
}

// The lowest threshold of the refresh tables above `limit`, or 0 where none is. A row holds from
// its threshold up, so the row taken can change only where the limit reaches one.
uint32_t NextThreshold(uint32_t limit) {
  // Zero can mean "none found yet" because a threshold above an unsigned limit is at least 1. Both
  // families' tables are searched whichever chip is present; a threshold of the other family only
  // costs TableChoice one more lookup.
  uint32_t next = 0;
  auto consider = [&](const auto& table) {
    for (const RefreshRow& row : table) {
      if (row.at_least > limit && (!next || row.at_least < next)) next = row.at_least;
    }
  };
  consider(kFamily1RefreshTable);
  consider(kFamily2RefreshTable);
  return next;
}

// ": 14 Hz above the ceiling" for a rate above the monitor's ceiling, whatever row gave it.
std::string AboveTheCeiling(uint32_t rate, uint16_t ceiling) {
  // A rate equal to the ceiling adds nothing. The comparison also keeps the unsigned subtraction
  // from wrapping: 75 Hz at a ceiling of 60 gives 15.
  return rate > ceiling ? Format(": %u Hz above the ceiling", rate - ceiling) : std::string();
}

// The row that named a rate: the first the limit reaches, or one taken below some ceiling, or
// the only one.
std::string TableChoice(const DeviceState& s, const RefreshRow& row, uint32_t limit) {
  // A row with a threshold of its own was taken because the limit reached it, so the limit
  // explains the choice.
  if (row.at_least != kAnyCeiling) {
    return Format(
        "%u Hz, the first rate of the refresh table for this mode that the ceiling plus one "
        "(%u) reaches",
        row.rate, limit);
  }
  // The row holds at any ceiling, so the question is what would displace it. The loop climbs from
  // threshold to threshold until the driver's lookup takes another row. Rows are compared by
  // address, so two rows with equal contents still count as different.
  for (uint32_t higher = NextThreshold(limit); higher && higher <= kHighestLimit;
       higher = NextThreshold(higher)) {
    if (&RefreshRowFor(s, higher) == &row) continue;
    // The limit is the ceiling plus one, hence the step back. If another row is first taken at
    // limit 73, the text says "below 72 Hz": a ceiling of 71 gives 72 and falls short, while 72
    // gives 73.
    return Format(
        "%u Hz, the rate the refresh table takes for this mode when the ceiling is below %u Hz",
        row.rate, higher - 1);
  }
  return Format("%u Hz, the only rate the refresh table has for this mode", row.rate);
}

// Why the refresh table gave what it gave: the row taken at this ceiling and, for a row that
// holds whatever the ceiling, the lowest ceiling at which another row is taken.
std::string TableReason(const DeviceState& s, uint16_t ceiling) {
  uint32_t limit = RefreshLimit(ceiling);
  const RefreshRow& row = RefreshRowFor(s, limit);
  // The two cases without a rate differ in what reached the controller: kLeave means no register
  // write, while kUnchanged means the bits were written back as read. Both leave the earlier rate
  // in the state, which RateLeft reports.
  if (row.outcome == kLeave) {
    return "the refresh table leaves this mode alone: registers not written, " + RateLeft(s);
  }
  if (row.rate == kUnchanged) {
    return "no rate in the refresh table for this mode at this ceiling: refresh bits written "
           "back as read, " +
           RateLeft(s);
  }
  return TableChoice(s, row, limit) + AboveTheCeiling(row.rate, ceiling);
}

// Whether the mode's rate is one the table or the override gave in this call, rather than one
// left from an earlier mode.
bool RateIsThisModes(const DeviceState& s, uint16_t ceiling) {
  // With the registry override in force the table is not consulted, so the rate counts as this
  // mode's own. The test below must match the two cases in TableReason that leave the rate alone.
  if (!s.AutomaticRefresh) return true;
  const RefreshRow& row = RefreshRowFor(s, RefreshLimit(ceiling));
  return row.outcome != kLeave && row.rate != kUnchanged;
}

// Adds the outcome of the centering value's lookup, or nothing if the driver formed no name or
// never asked for it.
std::string CenteringLookup(const Context& c, uint16_t ceiling) {
  const DeviceState& s = c.after;
  const char* name = s.CenteringValueName;
  const sim::HostCall* query = QueryOf(c.r.host, name);
  if (!name[0] || !query) return "";
  std::string quoted = "\"" + Printable(name) + "\"";
  // The value is looked up under a name that goes with the rate. If this call gave no rate, the
  // name still follows the earlier one, and the reader is told so.
  if (!RateIsThisModes(s, ceiling) && s.CurrentMode.RefreshRate) {
    quoted += Format(" (its rate, %u Hz, is the one left from the previous mode set)",
                     s.CurrentMode.RefreshRate);
  }
  // Zero is success, and only then are the offsets the ones just read. The other two results leave
  // the earlier offsets in place, so no figures are shown.
  if (query->result == 0) {
    const CenteringCorrection& o = s.CenteringOffsets;
    return Format("; centering value %s read: base %d,%d shift %d,%d", quoted.c_str(),
                  o.HorizontalBase, o.VerticalBase, o.HorizontalShift, o.VerticalShift);
  }
  if (query->result == sim::kErrorMoreData) {
    return "; centering value " + quoted + " too long for the driver: offsets kept";
  }
  return "; no centering value " + quoted + ": offsets kept";
}

// Builds the sentence in the order the choice is made: mode and ceiling, then the override or the
// table row, then the centering value.
std::string RefreshEffect(const Context& c) {
  const ModeDescription& m = c.after.CurrentMode;
  const sim::HostCall* info = LastCall(c.r.host, sim::HostOp::kGetDisplayInfo);
  // The ceiling comes from the host's display information, so without that call there is nothing
  // to explain.
  if (!info) return "no effect";
  auto ceiling = static_cast<uint16_t>(info->RefreshCeiling());
  if (m.YResolution == 0) return Format("%ux0 has no lines: nothing to prepare", m.XResolution);
  std::string text = Format("%ux%u at %u bpp, monitor ceiling %u Hz: ", m.XResolution,
                            m.YResolution, m.BitsPerPixel, ceiling);
  if (!c.after.AutomaticRefresh) {
    const sim::HostCall* auto_select = QueryOf(c.r.host, kAutoSelectValueName);
    // The data is cut to data_size, the part that counts as the value. A question mark stands in
    // if the override is in force but this call's log holds no AutoSelect query.
    std::string value = auto_select
                            ? RegistryDataText({auto_select->data.begin(),
                                                auto_select->data.begin() + auto_select->data_size},
                                               auto_select->ValueType() == sim::kRegSz)
                            : "?";
    text += "registry override in force (AutoSelect = " + value +
            "), refresh registers from the registry";
    if (m.RefreshRate) text += Format(", which give %u Hz", m.RefreshRate);
  } else {
    text += TableReason(c.after, ceiling);
  }
  return text + CenteringLookup(c, ceiling);
}

// ---- By entry -------------------------------------------------------------------------------

using Effect = std::string (*)(const Context&);

// Ties a driver entry to the function that words its effect.
struct EffectRow {
  EntryId entry;
  Effect effect;
};

// Looked up by entry, so the order of rows is free, and several entries may share a function, as
// the declining ones do. A new EntryId needs a row here, or the count check below stops the build.
constexpr EffectRow kEffects[] = {
    {EntryId::kControlProcedure, ControlEffect},
    {EntryId::kMiscOutputTrap, TrapEffect},
    {EntryId::kOnDisplayDriverRegistered, OnDisplayDriverRegisteredEffect},
    {EntryId::kGetSaveAreaBank, SaveAreaBankEffect},
    {EntryId::kSelectSaveAreaBank, SelectSaveAreaBankEffect},
    {EntryId::kRestoreBank, RestoreBankEffect},
    {EntryId::kBeforeVgaMode, BeforeVgaModeEffect},
    {EntryId::kAfterVgaMode, AfterVgaModeEffect},
    {EntryId::kBeforeHiResMode, BeforeHiResModeEffect},
    {EntryId::kAfterHiResMode, AfterHiResModeEffect},
    {EntryId::kSaveVmRegisters, SaveEffect},
    {EntryId::kRestoreVmRegisters, RestoreEffect},
    {EntryId::kNoOpEntry, NoOpEffect},
    {EntryId::kDeclineEntry, DeclineEffect},
    {EntryId::kCrtcReadHook, DeclineEffect},
    {EntryId::kCrtcWriteHook, DeclineEffect},
    {EntryId::kSelectLatchBank, SelectLatchBankEffect},
    {EntryId::kRestoreLatchBank, RestoreLatchBankEffect},
    {EntryId::kOnDisplayDriverDisabling, DisablingEffect},
    {EntryId::kPrepareModeTiming, RefreshEffect},
    {EntryId::kGetCurrentBank, CurrentBankEffect},
    {EntryId::kGetVideoMemorySize, VideoMemorySizeEffect},
    {EntryId::kGetBankGeometry, BankGeometryEffect},
    {EntryId::kGetChipId, ChipIdEffect},
};
static_assert(std::size(kEffects) == kEntryCount, "every entry has its effect");

// The host's own code answered: a trap before the port was taken over, or a slot the driver
// did not fill.
std::string HostDefaultEffect(const Context& c) {
  // Traps are dealt with first, because the code below takes the event to be a slot call and
  // std::get throws for any other kind.
  if (std::holds_alternative<sim::TrapEvent>(*c.r.event)) {
    return "port 0x3C2 not taken over: the host's own handler took the access";
  }
  uint32_t slot = std::get<sim::SlotEvent>(*c.r.event).slot;
  uint32_t entries = c.machine.host().DispatchEntries();
  // Slots count from 0, so slot 28 is already beyond a 28-entry table. This is tested before the
  // driver's state, since such a slot has no entry whether or not the driver is loaded.
  if (slot >= entries) {
    return Format(
        "slot %u lies beyond the %u-entry dispatch table: the host's default entry did nothing",
        slot, entries);
  }
  if (!c.before.Initialised)
    return "the driver is not loaded: the host's default entry did nothing";
  return Format("slot %u is not one of the driver's: the host's default entry did nothing", slot);
}

}  // namespace

std::string ChipName(uint8_t chip) {
  return Format("chip 0x%02X (family %d)", chip, FamilyOf(chip) == ChipFamily::kSecond ? 2 : 1);
}

bool RecordsSaveAreaBank(ScratchMachine& scratch, const DeviceState& before, uint32_t offset,
                         uint8_t answered_bank) {
  // The call runs on a copy, so the recorded state stays as it was.
  DeviceState state = before;
  // Flipping the lowest bit gives a bank that is sure to differ from the answer. With an answer of
  // 3 the copy starts at 2: it ends at 3 if the call records the bank and stays at 2 if not.
  state.SaveAreaBank = static_cast<uint8_t>(answered_bank ^ 1);
  // The device works on the local copy, which is why the result can be read from `state`
  // afterwards.
  Device device = scratch.DeviceOver(state);
  GetSaveAreaBank(device, offset);
  return state.SaveAreaBank == answered_bank;
}

std::string EntryEffect(const EventRecord& record, const Machine& machine,
                        ScratchMachine& scratch) {
  Context c{record, machine, scratch, record.state_before, record.state_after};
  // No entry means that the driver did not answer, so the sentence describes the host's own code.
  if (!record.entry_id) return HostDefaultEffect(c);
  for (const EffectRow& row : kEffects) {
    if (row.entry == *record.entry_id) return row.effect(c);
  }
  return "";
}

}  // namespace qormini::qorsim
