/*
 * Resolves the code addresses the host calls to driver entries and runs them on the module's own
 * device; Call ignores an address without an entry.
 */
#include "sim/native_module.h"

#include "driver/binding/native/addresses.h"
#include "driver/binding/native/boundary.h"

namespace qormini::sim {

void NativeModule::Call(CodeAddress address, Registers& regs) {
  EntryId id;
  // Qualified because the member EntryAt hides the free function of that name.
  if (qormini::EntryAt(address, &id)) CallEntry(device_, id, regs);
}

const DeviceDescriptor& NativeModule::Descriptor() {
  return QORMINI_DDB;
}

std::optional<EntryId> NativeModule::EntryAt(CodeAddress address) {
  EntryId id;
  if (!qormini::EntryAt(address, &id)) return std::nullopt;
  return id;
}

}  // namespace qormini::sim
