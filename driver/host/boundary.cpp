// The host-boundary adapter: each entry's inputs taken from the host's registers, its outputs
// and carry written back, around a routine that works with plain values.
#include "driver/banking/banking.h"
#include "driver/host/entries.h"
#include "driver/init/control_procedure.h"
#include "driver/timing/refresh.h"
#include "driver/vmstate/mode_transitions.h"
#include "driver/vmstate/vm_registers.h"

namespace qormini {
namespace {

using Thunk = void (*)(Device&, Registers&);

// Carry conventions of the host contract.
template <void (*Routine)(Device&)>
void CarryNone(Device& d, Registers&) {
  // The routine is given only the device, so the host's registers and carry go back as they came.
  Routine(d);
}

template <void (*Routine)(Device&)>
void CarryClear(Device& d, Registers& regs) {
  Routine(d);
  // The carry is the one register field changed here, whatever the routine did.
  regs.carry = false;
}

void ControlProcedureThunk(Device& d, Registers& regs) {
  // A true result means success, which the host reads as a clear carry, hence the negation.
  regs.carry = !ControlProcedure(d, regs.eax, regs.ebx);
}

// ECX is both argument and result: the routine has its value before answer.start replaces it. The
// bank goes back in EAX and the size in EDX.
void GetSaveAreaBankThunk(Device& d, Registers& regs) {
  SaveAreaBankAnswer answer = GetSaveAreaBank(d, regs.ecx);
  regs.eax = answer.bank;
  regs.edx = answer.size;
  regs.ecx = answer.start;
  regs.carry = false;
}

// Needs its own thunk because the routine takes EBX as well as the device; the carry stays as it
// came.
void AfterVgaModeThunk(Device& d, Registers& regs) {
  AfterVgaMode(d, regs.ebx);
}
void SaveVmRegistersThunk(Device& d, Registers& regs) {
  SaveVmRegisters(d, regs.ebx);
}
// The arguments are EBX, ECX and ESI in that order, and nothing is written back.
void RestoreVmRegistersThunk(Device& d, Registers& regs) {
  RestoreVmRegisters(d, regs.ebx, regs.ecx, regs.esi);
}

// The set carry tells the host that the query was answered; registers other than EDX are kept.
void GetCurrentBankThunk(Device& d, Registers& regs) {
  regs.edx = GetCurrentBank(d);
  regs.carry = true;
}

void GetVideoMemorySizeThunk(Device& d, Registers& regs) {
  regs.ecx = GetVideoMemorySize(d);
  regs.carry = true;
}

// The first field goes to EDX and the second to EAX, so the order of these assignments follows the
// record, not the register names.
void GetBankGeometryThunk(Device& d, Registers& regs) {
  BankGeometry geometry = GetBankGeometry(d);
  regs.edx = geometry.bank_size;
  regs.eax = geometry.second;
  regs.carry = true;
}

// Unlike the three queries above, this one leaves the carry as it came, so the host can learn
// nothing from it.
void GetChipIdThunk(Device& d, Registers& regs) {
  regs.eax = GetChipId(d);
}

// The id serves only the order check below; lookups go by position. A routine that already has the
// Thunk signature, as MiscOutputTrap does, stands in its row without a wrapper.
struct EntryInfo {
  EntryId id;
  const char* name;
  Thunk thunk;
};

// One row per entry, in the order of EntryId.
constexpr EntryInfo kEntries[] = {
    {EntryId::kControlProcedure, "ControlProcedure", ControlProcedureThunk},
    {EntryId::kMiscOutputTrap, "MiscOutputTrap", MiscOutputTrap},
    {EntryId::kOnDisplayDriverRegistered, "OnDisplayDriverRegistered",
     CarryClear<OnDisplayDriverRegistered>},
    {EntryId::kGetSaveAreaBank, "GetSaveAreaBank", GetSaveAreaBankThunk},
    {EntryId::kSelectSaveAreaBank, "SelectSaveAreaBank", CarryNone<SelectSaveAreaBank>},
    {EntryId::kRestoreBank, "RestoreBank", CarryNone<RestoreBank>},
    {EntryId::kBeforeVgaMode, "BeforeVgaMode", CarryNone<BeforeVgaMode>},
    {EntryId::kAfterVgaMode, "AfterVgaMode", AfterVgaModeThunk},
    {EntryId::kBeforeHiResMode, "BeforeHiResMode", CarryClear<BeforeHiResMode>},
    {EntryId::kAfterHiResMode, "AfterHiResMode", CarryClear<AfterHiResMode>},
    {EntryId::kSaveVmRegisters, "SaveVmRegisters", SaveVmRegistersThunk},
    {EntryId::kRestoreVmRegisters, "RestoreVmRegisters", RestoreVmRegistersThunk},
    {EntryId::kNoOpEntry, "NoOpEntry", CarryNone<NoOpEntry>},
    {EntryId::kDeclineEntry, "DeclineEntry", CarryClear<DeclineEntry>},
    {EntryId::kCrtcReadHook, "CrtcReadHook", CarryClear<CrtcReadHook>},
    {EntryId::kCrtcWriteHook, "CrtcWriteHook", CarryClear<CrtcWriteHook>},
    {EntryId::kSelectLatchBank, "SelectLatchBank", CarryNone<SelectLatchBank>},
    {EntryId::kRestoreLatchBank, "RestoreLatchBank", CarryNone<RestoreLatchBank>},
    {EntryId::kOnDisplayDriverDisabling, "OnDisplayDriverDisabling",
     CarryClear<OnDisplayDriverDisabling>},
    {EntryId::kPrepareModeTiming, "PrepareModeTiming", CarryNone<PrepareModeTiming>},
    {EntryId::kGetCurrentBank, "GetCurrentBank", GetCurrentBankThunk},
    {EntryId::kGetVideoMemorySize, "GetVideoMemorySize", GetVideoMemorySizeThunk},
    {EntryId::kGetBankGeometry, "GetBankGeometry", GetBankGeometryThunk},
    {EntryId::kGetChipId, "GetChipId", GetChipIdThunk},
};
// The array takes its size from its rows, so a forgotten row would go unnoticed without this
// check.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kEntryCount);

// Proves at compile time that an id can be used as an index: with rows 4 and 5 swapped,
// kEntries[4].id would be 5 and the build would stop.
constexpr bool EntriesInOrder() {
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (static_cast<size_t>(kEntries[i].id) != i) return false;
  }
  return true;
}
static_assert(EntriesInOrder(), "kEntries rows must follow the order of EntryId");

}  // namespace

// The id must be below kCount, which itself would index one past the last row.
const char* EntryName(EntryId id) {
  return kEntries[static_cast<size_t>(id)].name;
}

// The record is changed in place: the caller reads the results and the carry from the same regs it
// passed in.
void CallEntry(Device& d, EntryId id, Registers& regs) {
  kEntries[static_cast<size_t>(id)].thunk(d, regs);
}

}  // namespace qormini
