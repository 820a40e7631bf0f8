/*
 * Queries registry values into the device state's single buffer and views it as text, which the
 * next query overwrites.
 */
#include "driver/host/registry_value.h"

namespace qormini {

bool QueryRegistryValue(Device& d, RegistryKey key, const char* name) {
  RegistryValue& value = d.state.Value;
  // The host replaces the size, so each query must restore the capacity first.
  value.Size = RegistryValue::kCapacity;
  value.Buffer[0] = 0;
  return d.host._RegQueryValueEx(key, name, 0, &value.Type, value.Buffer, &value.Size) ==
         kRegSuccess;
}

BufferText ValueText(const DeviceState& state) {
  const char* text = reinterpret_cast<const char*>(state.Value.Buffer);
  return {text, BoundedLength(text, RegistryValue::kCapacity)};
}

}  // namespace qormini
