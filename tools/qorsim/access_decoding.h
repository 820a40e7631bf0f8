// Port accesses and host calls told in words: which register an access reached, given the
// index the controller held, and a host call with its arguments and result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host_log.h"

namespace qormini::qorsim {

// A data-register access, with the register it reached.
struct RegisterAccess {
  bool seq;
  uint8_t index;
  bool write;
  uint8_t value;
};

struct DecodedAccess {
  std::string text;                       // "out  0x3C4 <- 0x15   select seq 0x15 (write bank)"
  std::optional<RegisterAccess> reached;  // the register read or written, if any
};

// Every access of `io` in order, starting from the index registers of `before`.
std::vector<DecodedAccess> DecodeAccesses(const std::vector<sim::PortAccess>& io,
                                          const sim::ControllerRegisters& before);

// Whether `io` wrote the register.
bool WroteRegister(const std::vector<DecodedAccess>& decoded, bool seq, uint8_t index);

// "_RegQueryValueEx("AutoSelect") -> found: 2 bytes, "0"".
std::string DescribeCall(const sim::HostCall& call);

}  // namespace qormini::qorsim
