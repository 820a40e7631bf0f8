// PortIo of the 32-bit image: the IN and OUT instructions themselves, in place.
#pragma once

#include "driver/state/types.h"

namespace qormini {

class PortIo {
 public:
  static uint8_t InByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
  }
  static void OutByte(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
  }
  // The low byte to `port`, the high byte to `port` + 1, in one access.
  static void OutWord(uint16_t port, uint16_t value) {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
  }
};

}  // namespace qormini
