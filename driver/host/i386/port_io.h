// PortIo of the 32-bit image: the IN and OUT instructions themselves.
#pragma once

#include "driver/hw/port_io.h"

namespace qormini {

class I386PortIo final : public PortIo {
 public:
  constexpr I386PortIo() = default;

  uint8_t InByte(uint16_t port) override {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
  }
  void OutByte(uint16_t port, uint8_t value) override {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
  }
  void OutWord(uint16_t port, uint16_t value) override {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
  }
};

}  // namespace qormini
