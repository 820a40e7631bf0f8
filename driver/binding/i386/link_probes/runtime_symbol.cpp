// Must not link: 64-bit division, which i386 code gets from libgcc (__udivdi3). Kept (used)
// although nothing calls it, as the image is optimised as a whole.
#include <stdint.h>
extern "C" [[gnu::used]] uint64_t qormini_probe_divide(uint64_t a, uint64_t b) {
  return a / b;
}
