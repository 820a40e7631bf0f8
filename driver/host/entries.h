// The driver's entry points as the host knows them: by address. Each build decides what an
// address is (a token in the native build, the real code address in the 32-bit image).
#pragma once

#include "driver/host/device.h"
#include "driver/host/registers.h"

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

// Name of the routine behind an entry, as reports show it.
const char* EntryName(EntryId id);

// Runs an entry with the host's registers: reads its inputs from them and writes back its
// outputs and carry as the host contract of the entry says.
void CallEntry(Device& d, EntryId id, Registers& regs);

// Where the host finds an entry, and the reverse. Defined per build.
CodeAddress AddressOf(EntryId id);
bool EntryAt(CodeAddress address, EntryId* id);

}  // namespace qormini
