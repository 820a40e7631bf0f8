// The slots of the host's mini-driver dispatch table that initialisation fills. Every other
// slot keeps what the host put there.
#pragma once

#include "driver/host/entries.h"

namespace qormini {

// Pairs an index in the host's table with the entry whose address InstallDispatchEntries stores
// there.
struct DispatchSlot {
  uint8_t slot;
  EntryId entry;
};

// The count is checked before the first slot is written, so a refused table stays untouched. The
// highest slot below is 42, well inside 49 entries; a slot of 49 or more would need a larger
// minimum.
inline constexpr uint32_t kMinimumDispatchEntries = 49;

// No slot appears twice, so the order of rows does not matter, while one entry may serve several
// slots, as 32 and 33 do.
inline constexpr DispatchSlot kDispatchSlots[] = {
    {0, EntryId::kOnDisplayDriverRegistered},
    {1, EntryId::kGetSaveAreaBank},
    {2, EntryId::kSelectSaveAreaBank},
    {3, EntryId::kRestoreBank},
    {4, EntryId::kBeforeVgaMode},
    {5, EntryId::kAfterVgaMode},
    {6, EntryId::kBeforeHiResMode},
    {7, EntryId::kAfterHiResMode},
    {8, EntryId::kSaveVmRegisters},
    {9, EntryId::kRestoreVmRegisters},
    {11, EntryId::kNoOpEntry},
    {12, EntryId::kNoOpEntry},
    {13, EntryId::kDeclineEntry},
    {14, EntryId::kDeclineEntry},
    {15, EntryId::kNoOpEntry},
    {16, EntryId::kCrtcReadHook},
    {17, EntryId::kCrtcWriteHook},
    {22, EntryId::kSelectLatchBank},
    {23, EntryId::kRestoreLatchBank},
    {26, EntryId::kOnDisplayDriverDisabling},
    {28, EntryId::kPrepareModeTiming},
    {32, EntryId::kGetCurrentBank},
    {33, EntryId::kGetCurrentBank},
    {36, EntryId::kGetVideoMemorySize},
    {37, EntryId::kGetBankGeometry},
    {42, EntryId::kGetChipId},
};

}  // namespace qormini
