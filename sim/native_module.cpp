#include "sim/native_module.h"

#include "driver/host/native/addresses.h"
#include "driver/host/native/boundary.h"

namespace qormini::sim {

void NativeModule::Call(CodeAddress address, Registers& regs) {
  EntryId id;
  if (EntryAt(address, &id)) CallEntry(device_, id, regs);
}

const DeviceDescriptor& NativeModule::Descriptor() {
  return QORMINI_DDB;
}

const char* NativeModule::EntryNameAt(CodeAddress address) {
  EntryId id;
  return EntryAt(address, &id) ? EntryName(id) : nullptr;
}

}  // namespace qormini::sim
