// PortIo of the build for this machine: an interface that the simulated controller implements.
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

 protected:
  PortIo() = default;
  ~PortIo() = default;
};

}  // namespace qormini
