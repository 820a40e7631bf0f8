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
  static constexpr size_t kDataCapacity = 64;

  HostOp op;
  uint8_t arg_count = 0;
  std::array<HostArg, 4> args{};
  uint32_t result = 0;  // what a registry call returned (0: success)
  uint32_t key = 0;     // _RegQueryValueEx: the handle of the key it read
  // What the service handed back besides `result`, in the order the trace documents: the
  // numbers it returned or filled in (a handle, an address, a count, VM ids, a display
  // description), and the bytes a successful query copied.
  uint8_t returned_count = 0;
  std::array<uint32_t, 4> returned{};
  uint8_t data_size = 0;
  std::array<uint8_t, kDataCapacity> data{};
  // How many port accesses the controller had logged when the call was made, so that the two
  // logs can be merged in the order things happened.
  uint32_t port_accesses_before = 0;

  HostCall& Number(uint32_t value);
  HostCall& Text(std::string_view value);
  HostCall& Returned(uint32_t value);
  HostCall& Data(const uint8_t* bytes, uint32_t size);

  // What each service handed back, by name; 0 for a call of another service or one that
  // handed nothing back (a failed registry call).
  uint32_t LinearAddress() const { return Back(HostOp::kMapPhysToLinear, 0); }
  uint32_t ControlBlockOffset() const { return Back(HostOp::kAllocateDeviceCbArea, 0); }
  uint32_t KeyHandle() const { return Back(HostOp::kRegOpenKey, 0); }
  uint32_t ValueType() const { return Back(HostOp::kRegQueryValueEx, 0); }
  uint32_t ValueSize() const { return Back(HostOp::kRegQueryValueEx, 1); }
  uint32_t DispatchEntries() const { return Back(HostOp::kGetMiniDispatchTable, 0); }
  uint32_t PreviousPortHandler() const { return Back(HostOp::kTakeoverVgaPort, 0); }
  uint32_t SpecialVm1() const { return Back(HostOp::kGetSpecialVmIds, 0); }
  uint32_t SpecialVm2() const { return Back(HostOp::kGetSpecialVmIds, 1); }
  uint32_t DisplayWidth() const { return Back(HostOp::kGetDisplayInfo, 0); }
  uint32_t DisplayHeight() const { return Back(HostOp::kGetDisplayInfo, 1); }
  uint32_t DisplayBitsPerPixel() const { return Back(HostOp::kGetDisplayInfo, 2); }
  uint32_t RefreshCeiling() const { return Back(HostOp::kGetDisplayInfo, 3); }

 private:
  uint32_t Back(HostOp service, size_t at) const {
    return op == service && at < returned_count ? returned.at(at) : 0;
  }
};

}  // namespace qormini::sim
