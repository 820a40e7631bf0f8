// The two library routines the compiler may call for copies and clears of records. Written as
// plain loops; this file is built without loop-to-call pattern recognition, which would turn
// them into calls to themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  auto* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
  return to;
}

extern "C" void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(value);
  return to;
}
