// The host boundary: each entry's routine, and the adapter that every build makes for it from
// the entry's row of kEntryConventions. The adapter reads the routine's arguments from the
// host's registers, calls it with plain values, and writes its results and the carry back.
#pragma once

#include "driver/banking/banking.h"
#include "driver/binding/conventions.h"
#include "driver/host/device.h"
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
// them): each names its fields alike. A register no convention names does not compile.
template <HostRegister kReg, typename Frame>
constexpr uint32_t& RegisterOf(Frame& frame) {
  if constexpr (kReg == HostRegister::kEax) {
    return frame.eax;
  } else if constexpr (kReg == HostRegister::kEbx) {
    return frame.ebx;
  } else if constexpr (kReg == HostRegister::kEcx) {
    return frame.ecx;
  } else if constexpr (kReg == HostRegister::kEdx) {
    return frame.edx;
  } else if constexpr (kReg == HostRegister::kEsi) {
    return frame.esi;
  } else {
    static_assert(kReg == HostRegister::kEdi, "a register no entry convention names");
    return frame.edi;
  }
}

// Calls the routine with the registers its row reads, in order.
template <typename Binding, typename Frame>
auto CallRoutine(Device& d, Frame& frame) {
  constexpr const HostRegister(&in)[kMaxEntryRegisters] = Binding::convention.reads;
  constexpr auto routine = Binding::routine;
  if constexpr (CountOf(in) == 0) {
    return routine(d);
  } else if constexpr (CountOf(in) == 1) {
    return routine(d, RegisterOf<in[0]>(frame));
  } else if constexpr (CountOf(in) == 2) {
    return routine(d, RegisterOf<in[0]>(frame), RegisterOf<in[1]>(frame));
  } else {
    return routine(d, RegisterOf<in[0]>(frame), RegisterOf<in[1]>(frame), RegisterOf<in[2]>(frame));
  }
}

// Writes the routine's result into the registers its row writes: a single value, or the
// fields of a record in order.
template <typename Binding, typename Frame, typename Result>
void WriteResults(Frame& frame, const Result& result) {
  constexpr const HostRegister(&out)[kMaxEntryRegisters] = Binding::convention.writes;
  if constexpr (CountOf(out) == 1) {
    RegisterOf<out[0]>(frame) = result;
  } else if constexpr (CountOf(out) == 2) {
    const auto& [first, second] = result;
    RegisterOf<out[0]>(frame) = first;
    RegisterOf<out[1]>(frame) = second;
  } else if constexpr (CountOf(out) == 3) {
    const auto& [first, second, third] = result;
    RegisterOf<out[0]>(frame) = first;
    RegisterOf<out[1]>(frame) = second;
    RegisterOf<out[2]>(frame) = third;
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
