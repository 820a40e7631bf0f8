// Must not link: 64-bit division, which i386 code gets from libgcc (__udivdi3).
#include <stdint.h>
extern "C" uint64_t qormini_probe_divide(uint64_t a, uint64_t b) {
  return a / b;
}
