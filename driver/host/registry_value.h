// The one way the driver queries a registry value: into the shared 16-byte buffer, with only
// its first byte cleared beforehand.
#pragma once

#include "driver/host/device.h"

namespace qormini {

// True when the host returned the value; the buffer and size then hold it.
bool QueryRegistryValue(Device& d, RegistryKey key, const char* name);

// The buffer read as text: up to its first zero, never beyond its 16 bytes.
struct BufferText {
  const char* text;
  size_t length;
};
BufferText ValueText(const DeviceState& state);

}  // namespace qormini
