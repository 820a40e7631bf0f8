// The simulated host's record of every service the driver called, in order. Entries have a
// fixed size, so that logging inside a driver call allocates nothing once capacity is reserved.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qormini::sim {

enum class HostOp : uint8_t {
  kMapPhysToLinear,
  kAllocateDeviceCbArea,
  kRegOpenKey,
  kRegQueryValueEx,
  kGetMiniDispatchTable,
  kTakeoverVgaPort,
  kGetSpecialVmIds,
  kRegisterVirtualPort,
  kGetDisplayInfo,
  kPreviousHandler,
};

// The host's own name of the service ("_RegOpenKey", "previous handler", ...).
const char* HostOpName(HostOp op);

struct HostArg {
  static constexpr size_t kTextCapacity = 48;
  bool is_text = false;
  uint32_t number = 0;
  std::array<char, kTextCapacity> text{};  // zero-terminated, cut to fit

  std::string_view Text() const { return {text.data()}; }
};

struct HostCall {
  HostOp op;
  uint8_t arg_count = 0;
  std::array<HostArg, 4> args{};
  uint32_t result = 0;  // what a registry call returned (0: success)

  HostCall& Number(uint32_t value);
  HostCall& Text(std::string_view value);
};

}  // namespace qormini::sim
