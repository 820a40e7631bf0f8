/*
 * Maps entry ids to the native build's address tokens and back.
 */
#include "driver/binding/native/addresses.h"

namespace qormini {

CodeAddress AddressOf(EntryId id) {
  return NativeAddressOf(id);
}

bool EntryAt(CodeAddress address, EntryId* id) {
  if (address < kFirstNativeEntryAddress) return false;
  CodeAddress offset = address - kFirstNativeEntryAddress;
  // 0x00C00030 gives entry 3; 0x00C00038 falls between two entries, and 0x00C00180 would be entry
  // 24, one past the last.
  if (offset % kNativeEntryStride != 0 || offset / kNativeEntryStride >= kEntryCount) return false;
  *id = static_cast<EntryId>(offset / kNativeEntryStride);
  return true;
}

}  // namespace qormini
