// Scalar types shared by the whole driver core. Every width is fixed so that the same records
// have the same layout in the native build and in the 32-bit image.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace qormini {

using VmHandle = uint32_t;     // a VM's handle, also the address of its control block
using CodeAddress = uint32_t;  // an entry point as the host stores it (dispatch slot, trap)
using RegistryKey = uint32_t;  // a registry key handle or root

// Byte helpers: the core links against no runtime library.
constexpr void CopyBytes(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

constexpr void FillBytes(void* to, uint8_t value, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < count; ++i) d[i] = value;
}

// Length of a zero-terminated text, looking at no more than `limit` bytes.
constexpr size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

}  // namespace qormini
