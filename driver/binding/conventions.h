// The host's register convention for each of the driver's entries: the one table from which
// every build makes its adapters, and from which references read them.
#pragma once

#include "driver/host/entries.h"
#include "driver/host/registers.h"

namespace qormini {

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
  HostRegister reads[kMaxEntryRegisters];   // the routine's arguments, in order
  HostRegister writes[kMaxEntryRegisters];  // the routine's results, in order
  CarryOut carry;
};

// One row per entry, in the order of EntryId. Registers an entry neither writes nor hands on
// come back as they came. The host reads no flag but the carry: an entry whose carry is kept or
// handed on gives every flag back as it came, one that sets or clears it may change the others.
// clang-format off
inline constexpr EntryConvention kEntryConventions[] = {
  {EntryId::kControlProcedure,
   {HostRegister::kEax, HostRegister::kEbx}, {}, CarryOut::kClearOnSuccess},
  {EntryId::kMiscOutputTrap,
   {HostRegister::kEbx, HostRegister::kEcx, HostRegister::kEax}, {}, CarryOut::kHandedOn},
  {EntryId::kOnDisplayDriverRegistered, {}, {}, CarryOut::kClear},
  {EntryId::kGetSaveAreaBank,
   {HostRegister::kEcx}, {HostRegister::kEax, HostRegister::kEdx, HostRegister::kEcx},
   CarryOut::kClear},
  {EntryId::kSelectSaveAreaBank, {}, {}, CarryOut::kKept},
  {EntryId::kRestoreBank, {}, {}, CarryOut::kKept},
  {EntryId::kBeforeVgaMode, {}, {}, CarryOut::kKept},
  {EntryId::kAfterVgaMode, {HostRegister::kEbx}, {}, CarryOut::kKept},
  {EntryId::kBeforeHiResMode, {}, {}, CarryOut::kClear},
  {EntryId::kAfterHiResMode, {}, {}, CarryOut::kClear},
  {EntryId::kSaveVmRegisters, {HostRegister::kEbx}, {}, CarryOut::kKept},
  {EntryId::kRestoreVmRegisters,
   {HostRegister::kEbx, HostRegister::kEcx, HostRegister::kEsi}, {}, CarryOut::kKept},
  {EntryId::kNoOpEntry, {}, {}, CarryOut::kKept},
  {EntryId::kDeclineEntry, {}, {}, CarryOut::kClear},
  {EntryId::kCrtcReadHook, {}, {}, CarryOut::kClear},
  {EntryId::kCrtcWriteHook, {}, {}, CarryOut::kClear},
  {EntryId::kSelectLatchBank, {}, {}, CarryOut::kKept},
  {EntryId::kRestoreLatchBank, {}, {}, CarryOut::kKept},
  {EntryId::kOnDisplayDriverDisabling, {}, {}, CarryOut::kClear},
  {EntryId::kPrepareModeTiming, {}, {}, CarryOut::kKept},
  {EntryId::kGetCurrentBank, {}, {HostRegister::kEdx}, CarryOut::kSet},
  {EntryId::kGetVideoMemorySize, {}, {HostRegister::kEcx}, CarryOut::kSet},
  {EntryId::kGetBankGeometry, {}, {HostRegister::kEdx, HostRegister::kEax}, CarryOut::kSet},
  {EntryId::kGetChipId, {}, {HostRegister::kEax}, CarryOut::kKept},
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

// How many of a row's registers are named.
constexpr size_t CountOf(const HostRegister (&registers)[kMaxEntryRegisters]) {
  size_t n = 0;
  while (n < kMaxEntryRegisters && registers[n] != HostRegister::kNone) ++n;
  return n;
}

}  // namespace qormini
