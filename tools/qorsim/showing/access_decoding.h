// Port accesses and host calls told in words: which register an access reached, as the
// controller recorded it, and a host call with its arguments and result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/controller.h"
#include "sim/host_log.h"

namespace qormini::qorsim {

// The words for every access of a call, kept in one string: the report asks for them on every
// event under --trace, and fuzzing asks on every input.
class DecodedAccesses {
 public:
  // "out  0x3C4 <- 0x15   select seq 0x15 (write bank)"
  std::string_view operator[](size_t i) const {
    size_t start = i ? ends_[i - 1] : 0;
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  size_t size() const { return ends_.size(); }

 private:
  friend DecodedAccesses DecodeAccesses(const std::vector<sim::PortAccess>& io);
  std::string text_;
  std::vector<size_t> ends_;  // where each access's words end in text_
};

// Every access of `io` in order.
DecodedAccesses DecodeAccesses(const std::vector<sim::PortAccess>& io);

// Whether `io` wrote the register, from the register each access reached. Asked on every event,
// so it puts nothing into words.
bool WroteRegister(const std::vector<sim::PortAccess>& io, bool seq, uint8_t index);

// Appends the call and what it gave back: "_RegQueryValueEx("AutoSelect") -> found: 2 bytes, "0"".
void AppendCall(std::string& text, const sim::HostCall& call);

}  // namespace qormini::qorsim
