// The driver's entries: their ids, their names as reports show them, and where the host finds
// each. What the host passes an entry and what it gets back is the binding's
// (driver/binding/conventions.h).
#pragma once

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

// The routine behind each entry, as reports show it, in the order of EntryId.
inline constexpr const char* kEntryNames[] = {
    "ControlProcedure",
    "MiscOutputTrap",
    "OnDisplayDriverRegistered",
    "GetSaveAreaBank",
    "SelectSaveAreaBank",
    "RestoreBank",
    "BeforeVgaMode",
    "AfterVgaMode",
    "BeforeHiResMode",
    "AfterHiResMode",
    "SaveVmRegisters",
    "RestoreVmRegisters",
    "NoOpEntry",
    "DeclineEntry",
    "CrtcReadHook",
    "CrtcWriteHook",
    "SelectLatchBank",
    "RestoreLatchBank",
    "OnDisplayDriverDisabling",
    "PrepareModeTiming",
    "GetCurrentBank",
    "GetVideoMemorySize",
    "GetBankGeometry",
    "GetChipId",
};
static_assert(sizeof kEntryNames / sizeof kEntryNames[0] == kEntryCount, "one name per entry");

constexpr const char* EntryName(EntryId id) {
  return kEntryNames[static_cast<size_t>(id)];
}

// Where the host finds an entry. Defined per build.
CodeAddress AddressOf(EntryId id);

}  // namespace qormini
