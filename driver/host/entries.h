// The driver's entry points and the host's register convention for each: the one table from
// which every build makes its adapters, and from which reports and references read them.
#pragma once

#include "driver/host/registers.h"
#include "driver/state/types.h"

namespace qormini {

enum class EntryId : uint8_t {
  kControlProcedure,
  kMiscOutputTrap,
  kOnDisplayDriverRegistered,
  kGetSaveAreaBank,
  kSelectSaveAreaBank,
  kRestoreBank,
  kBeforeVgaMode,
  kAfterVgaMode,
  kBeforeHiResMode,
  kAfterHiResMode,
  kSaveVmRegisters,
  kRestoreVmRegisters,
  kNoOpEntry,
  kDeclineEntry,
  kCrtcReadHook,
  kCrtcWriteHook,
  kSelectLatchBank,
  kRestoreLatchBank,
  kOnDisplayDriverDisabling,
  kPrepareModeTiming,
  kGetCurrentBank,
  kGetVideoMemorySize,
  kGetBankGeometry,
  kGetChipId,
  kCount
};
inline constexpr size_t kEntryCount = static_cast<size_t>(EntryId::kCount);

// A general register of the host's convention.
enum class HostRegister : uint8_t { kNone, kEax, kEbx, kEcx, kEdx, kEsi, kEdi };

// The carry flag as an entry returns it.
enum class CarryOut : uint8_t {
  kKept,  // as it came: the host reads none
  kClear,
  kSet,             // an answered query
  kClearOnSuccess,  // clear when the routine succeeds, set when it refuses
  kHandedOn,        // as the previous handler of the port left it, with every register
};

inline constexpr size_t kMaxEntryRegisters = 3;

struct EntryConvention {
  EntryId id;
  const char* name;                         // of the routine behind the entry, as reports show it
  HostRegister reads[kMaxEntryRegisters];   // the routine's arguments, in order
  HostRegister writes[kMaxEntryRegisters];  // the routine's results, in order
  CarryOut carry;
};

// One row per entry, in the order of EntryId. Registers an entry neither writes nor hands on
// come back as they came. The host reads no flag but the carry: an entry whose carry is kept or
// handed on gives every flag back as it came, one that sets or clears it may change the others.
// clang-format off
inline constexpr EntryConvention kEntryConventions[] = {
  {EntryId::kControlProcedure, "ControlProcedure",
   {HostRegister::kEax, HostRegister::kEbx}, {}, CarryOut::kClearOnSuccess},
  {EntryId::kMiscOutputTrap, "MiscOutputTrap",
   {HostRegister::kEbx, HostRegister::kEcx, HostRegister::kEax}, {}, CarryOut::kHandedOn},
  {EntryId::kOnDisplayDriverRegistered, "OnDisplayDriverRegistered", {}, {}, CarryOut::kClear},
  {EntryId::kGetSaveAreaBank, "GetSaveAreaBank",
   {HostRegister::kEcx}, {HostRegister::kEax, HostRegister::kEdx, HostRegister::kEcx},
   CarryOut::kClear},
  {EntryId::kSelectSaveAreaBank, "SelectSaveAreaBank", {}, {}, CarryOut::kKept},
  {EntryId::kRestoreBank, "RestoreBank", {}, {}, CarryOut::kKept},
  {EntryId::kBeforeVgaMode, "BeforeVgaMode", {}, {}, CarryOut::kKept},
  {EntryId::kAfterVgaMode, "AfterVgaMode", {HostRegister::kEbx}, {}, CarryOut::kKept},
  {EntryId::kBeforeHiResMode, "BeforeHiResMode", {}, {}, CarryOut::kClear},
  {EntryId::kAfterHiResMode, "AfterHiResMode", {}, {}, CarryOut::kClear},
  {EntryId::kSaveVmRegisters, "SaveVmRegisters", {HostRegister::kEbx}, {}, CarryOut::kKept},
  {EntryId::kRestoreVmRegisters, "RestoreVmRegisters",
   {HostRegister::kEbx, HostRegister::kEcx, HostRegister::kEsi}, {}, CarryOut::kKept},
  {EntryId::kNoOpEntry, "NoOpEntry", {}, {}, CarryOut::kKept},
  {EntryId::kDeclineEntry, "DeclineEntry", {}, {}, CarryOut::kClear},
  {EntryId::kCrtcReadHook, "CrtcReadHook", {}, {}, CarryOut::kClear},
  {EntryId::kCrtcWriteHook, "CrtcWriteHook", {}, {}, CarryOut::kClear},
  {EntryId::kSelectLatchBank, "SelectLatchBank", {}, {}, CarryOut::kKept},
  {EntryId::kRestoreLatchBank, "RestoreLatchBank", {}, {}, CarryOut::kKept},
  {EntryId::kOnDisplayDriverDisabling, "OnDisplayDriverDisabling", {}, {}, CarryOut::kClear},
  {EntryId::kPrepareModeTiming, "PrepareModeTiming", {}, {}, CarryOut::kKept},
  {EntryId::kGetCurrentBank, "GetCurrentBank", {}, {HostRegister::kEdx}, CarryOut::kSet},
  {EntryId::kGetVideoMemorySize, "GetVideoMemorySize", {}, {HostRegister::kEcx}, CarryOut::kSet},
  {EntryId::kGetBankGeometry, "GetBankGeometry",
   {}, {HostRegister::kEdx, HostRegister::kEax}, CarryOut::kSet},
  {EntryId::kGetChipId, "GetChipId", {}, {HostRegister::kEax}, CarryOut::kKept},
};
// clang-format on

constexpr bool EntryConventionsInOrder() {
  if (sizeof(kEntryConventions) / sizeof(kEntryConventions[0]) != kEntryCount) return false;
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (static_cast<size_t>(kEntryConventions[i].id) != i) return false;
  }
  return true;
}
static_assert(EntryConventionsInOrder(), "one row per entry, in the order of EntryId");

constexpr const EntryConvention& ConventionOf(EntryId id) {
  return kEntryConventions[static_cast<size_t>(id)];
}

constexpr const char* EntryName(EntryId id) {
  return ConventionOf(id).name;
}

// How many of a row's registers are named.
constexpr size_t CountOf(const HostRegister (&registers)[kMaxEntryRegisters]) {
  size_t n = 0;
  while (n < kMaxEntryRegisters && registers[n] != HostRegister::kNone) ++n;
  return n;
}

// Where the host finds an entry. Defined per build.
CodeAddress AddressOf(EntryId id);

}  // namespace qormini
