// The host's register convention: what a caller puts in the general registers and the carry
// flag, and what it finds there afterwards.
#pragma once

#include "driver/state/types.h"

namespace qormini {

struct Registers {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  uint32_t esi = 0;
  uint32_t edi = 0;
  bool carry = false;

  friend bool operator==(const Registers&, const Registers&) = default;
};

}  // namespace qormini
