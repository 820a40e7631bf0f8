// The driver's only way to the controller: byte and word port access. The native build routes
// it to the simulated register file; the 32-bit image uses IN and OUT.
#pragma once

#include "driver/state/types.h"

namespace qormini {

class PortIo {
 public:
  virtual uint8_t InByte(uint16_t port) = 0;
  virtual void OutByte(uint16_t port, uint8_t value) = 0;
  // One output of 16 bits: the low byte to `port`, the high byte to `port` + 1. At an index port
  // this selects a register and writes it in a single access.
  virtual void OutWord(uint16_t port, uint16_t value) = 0;

  uint8_t ReadIndexed(uint16_t index_port, uint8_t index) {
    OutByte(index_port, index);
    return InByte(index_port + 1);
  }
  void WriteIndexed(uint16_t index_port, uint8_t index, uint8_t value) {
    OutByte(index_port, index);
    OutByte(index_port + 1, value);
  }
  uint8_t SaveIndex(uint16_t index_port) { return InByte(index_port); }
  void RestoreIndex(uint16_t index_port, uint8_t saved) { OutByte(index_port, saved); }

 protected:
  PortIo() = default;
  ~PortIo() = default;
};

}  // namespace qormini
