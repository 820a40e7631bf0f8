// Port accesses and host calls told in words: which register an access reached, given the
// index the controller held, and a host call with its arguments and result.
#pragma once

#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host_log.h"

namespace qormini::qorsim {

struct DecodedAccess {
  std::string text;  // "out  0x3C4 <- 0x15   select seq 0x15 (write bank)"
};

// Every access of `io` in order, starting from the index registers of `before`.
std::vector<DecodedAccess> DecodeAccesses(const std::vector<sim::PortAccess>& io,
                                          const sim::ControllerRegisters& before);

// Whether `io`, starting from the index registers of `before`, wrote the register. Asked on
// every event, so it follows the indexes without putting anything into words.
bool WroteRegister(const std::vector<sim::PortAccess>& io, const sim::ControllerRegisters& before,
                   bool seq, uint8_t index);

// "_RegQueryValueEx("AutoSelect") -> found: 2 bytes, "0"".
std::string DescribeCall(const sim::HostCall& call);

}  // namespace qormini::qorsim
