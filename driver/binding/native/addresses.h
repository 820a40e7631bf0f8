// Entry addresses of the native build: tokens that the simulated host stores in its dispatch
// table and hands back to the adapter. They are never executed.
#pragma once

#include "driver/host/entries.h"

namespace qormini {

inline constexpr CodeAddress kFirstNativeEntryAddress = 0x00C00000;
inline constexpr CodeAddress kNativeEntryStride = 0x10;

// The entry at an address, if there is one.
bool EntryAt(CodeAddress address, EntryId* id);

constexpr CodeAddress NativeAddressOf(EntryId id) {
  return kFirstNativeEntryAddress + kNativeEntryStride * static_cast<CodeAddress>(id);
}

}  // namespace qormini
