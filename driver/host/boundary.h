// The host boundary: each entry's routine, and the adapter that every build makes for it from
// the entry's row of kEntryConventions. The adapter reads the routine's arguments from the
// host's registers, calls it with plain values, and writes its results and the carry back.
#pragma once

#include "driver/banking/banking.h"
#include "driver/host/device.h"
#include "driver/host/entries.h"
#include "driver/init/control_procedure.h"
#include "driver/timing/refresh.h"
#include "driver/vmstate/mode_transitions.h"
#include "driver/vmstate/vm_registers.h"

namespace qormini {

template <EntryId kId, auto kRoutine>
struct EntryBinding {
  static constexpr EntryId id = kId;
  static constexpr const EntryConvention& convention = ConventionOf(kId);
  static constexpr auto routine = kRoutine;
};

template <typename... Bindings>
struct EntryList {
  static constexpr EntryId ids[] = {Bindings::id...};
};

// The routine behind each entry, in the order of EntryId.
using EntryRoutines =
    EntryList<EntryBinding<EntryId::kControlProcedure, ControlProcedure>,
              EntryBinding<EntryId::kMiscOutputTrap, RecordMiscOutput>,
              EntryBinding<EntryId::kOnDisplayDriverRegistered, OnDisplayDriverRegistered>,
              EntryBinding<EntryId::kGetSaveAreaBank, GetSaveAreaBank>,
              EntryBinding<EntryId::kSelectSaveAreaBank, SelectSaveAreaBank>,
              EntryBinding<EntryId::kRestoreBank, RestoreBank>,
              EntryBinding<EntryId::kBeforeVgaMode, BeforeVgaMode>,
              EntryBinding<EntryId::kAfterVgaMode, AfterVgaMode>,
              EntryBinding<EntryId::kBeforeHiResMode, BeforeHiResMode>,
              EntryBinding<EntryId::kAfterHiResMode, AfterHiResMode>,
              EntryBinding<EntryId::kSaveVmRegisters, SaveVmRegisters>,
              EntryBinding<EntryId::kRestoreVmRegisters, RestoreVmRegisters>,
              EntryBinding<EntryId::kNoOpEntry, NoOpEntry>,
              EntryBinding<EntryId::kDeclineEntry, DeclineEntry>,
              EntryBinding<EntryId::kCrtcReadHook, CrtcReadHook>,
              EntryBinding<EntryId::kCrtcWriteHook, CrtcWriteHook>,
              EntryBinding<EntryId::kSelectLatchBank, SelectLatchBank>,
              EntryBinding<EntryId::kRestoreLatchBank, RestoreLatchBank>,
              EntryBinding<EntryId::kOnDisplayDriverDisabling, OnDisplayDriverDisabling>,
              EntryBinding<EntryId::kPrepareModeTiming, PrepareModeTiming>,
              EntryBinding<EntryId::kGetCurrentBank, GetCurrentBank>,
              EntryBinding<EntryId::kGetVideoMemorySize, GetVideoMemorySize>,
              EntryBinding<EntryId::kGetBankGeometry, GetBankGeometry>,
              EntryBinding<EntryId::kGetChipId, GetChipId>>;

constexpr bool RoutinesInOrder() {
  if (sizeof(EntryRoutines::ids) / sizeof(EntryRoutines::ids[0]) != kEntryCount) return false;
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (static_cast<size_t>(EntryRoutines::ids[i]) != i) return false;
  }
  return true;
}
static_assert(RoutinesInOrder(), "one routine per entry, in the order of EntryId");

// A host register in a record of them (Registers, or the registers as the image's thunk pushed
// them): each names its fields alike.
template <typename Frame>
constexpr uint32_t& RegisterOf(Frame& frame, HostRegister reg) {
  switch (reg) {
    case HostRegister::kEax:
      return frame.eax;
    case HostRegister::kEbx:
      return frame.ebx;
    case HostRegister::kEcx:
      return frame.ecx;
    case HostRegister::kEdx:
      return frame.edx;
    case HostRegister::kEsi:
      return frame.esi;
    case HostRegister::kNone:
    case HostRegister::kEdi:
      break;
  }
  return frame.edi;
}

// Calls the routine with the registers its row reads, in order.
template <typename Binding, typename Frame>
auto CallRoutine(Device& d, Frame& frame) {
  constexpr const HostRegister(&in)[kMaxEntryRegisters] = Binding::convention.reads;
  constexpr auto routine = Binding::routine;
  if constexpr (CountOf(in) == 0) {
    return routine(d);
  } else if constexpr (CountOf(in) == 1) {
    return routine(d, RegisterOf(frame, in[0]));
  } else if constexpr (CountOf(in) == 2) {
    return routine(d, RegisterOf(frame, in[0]), RegisterOf(frame, in[1]));
  } else {
    return routine(d, RegisterOf(frame, in[0]), RegisterOf(frame, in[1]), RegisterOf(frame, in[2]));
  }
}

// Writes the routine's result into the registers its row writes: a single value, or the
// fields of a record in order.
template <typename Binding, typename Frame, typename Result>
void WriteResults(Frame& frame, const Result& result) {
  constexpr const HostRegister(&out)[kMaxEntryRegisters] = Binding::convention.writes;
  if constexpr (CountOf(out) == 1) {
    RegisterOf(frame, out[0]) = result;
  } else if constexpr (CountOf(out) == 2) {
    const auto& [first, second] = result;
    RegisterOf(frame, out[0]) = first;
    RegisterOf(frame, out[1]) = second;
  } else if constexpr (CountOf(out) == 3) {
    const auto& [first, second, third] = result;
    RegisterOf(frame, out[0]) = first;
    RegisterOf(frame, out[1]) = second;
    RegisterOf(frame, out[2]) = third;
  }
}

// Runs an entry on a record of the host's registers. Handing an access on to the previous
// handler is left to the caller, which each build makes its own way. `SetCarry(frame, bool)`
// is the build's.
template <typename Binding, typename Frame>
void AdaptEntry(Device& d, Frame& frame) {
  constexpr CarryOut carry = Binding::convention.carry;
  if constexpr (carry == CarryOut::kClearOnSuccess) {
    SetCarry(frame, !CallRoutine<Binding>(d, frame));
  } else if constexpr (CountOf(Binding::convention.writes) == 0) {
    CallRoutine<Binding>(d, frame);
  } else {
    WriteResults<Binding>(frame, CallRoutine<Binding>(d, frame));
  }
  if constexpr (carry == CarryOut::kClear) SetCarry(frame, false);
  if constexpr (carry == CarryOut::kSet) SetCarry(frame, true);
}

}  // namespace qormini
