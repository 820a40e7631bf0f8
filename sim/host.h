// The simulated host: its services with the contracts the driver relies on, the dispatch
// table, the port trap of 0x3C2, the VMs' control blocks and a log of every service call.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "driver/host/host_services.h"
#include "sim/controller.h"
#include "sim/host_log.h"
#include "sim/module.h"
#include "sim/registry.h"

namespace qormini::sim {

// Addresses of the host's own code: the entry that fills every dispatch slot at start and the
// handler of port 0x3C2 before the driver takes it over. Both do nothing.
inline constexpr CodeAddress kHostDefaultEntry = 0xFFFF0000;
inline constexpr CodeAddress kHostDefaultPortHandler = 0xFFFF0010;

struct DisplayDescription {
  uint16_t x = 640;
  uint16_t y = 480;
  uint8_t bpp = 8;
  uint16_t ceiling = 60;
};

struct HostConfig {
  VmHandle system_vm = 0x1000;
  std::vector<VmHandle> vms = {0x1000, 0x2000, 0x3000};
  VmHandle special_vm1 = 0x8000;
  VmHandle special_vm2 = 0x9000;
  uint32_t cb_offset = 0x100;
  uint8_t control_block_fill = 0;
  bool map_fails = false;
  uint32_t dispatch_entries = 64;  // the host keeps at most SimHost::kMaxStoredSlots
  DisplayDescription display;
};

// An access that reached the host's own handler of port 0x3C2.
struct DefaultTrapAccess {
  VmHandle vm;
  uint8_t kind;  // CL
  uint8_t data;  // AL
};

class SimHost final : public HostServices {
 public:
  // The most dispatch slots the host keeps, whatever it is configured with.
  static constexpr uint32_t kMaxStoredSlots = 256;
  // Bytes of each control block the host keeps, from config.cb_offset on.
  static constexpr uint32_t kKeptBytes = 64;

  // A control block that the driver reached since the log was last cleared, with its kept
  // bytes as they were when it was first reached. No other block can have changed since.
  struct ReachedBlock {
    VmHandle vm;
    std::array<uint8_t, kKeptBytes> before;
  };

  explicit SimHost(HostConfig config = {});

  void Attach(DriverModule* module) { module_ = module; }
  // Stamps every logged call with the number of accesses in `controller`'s log at that time.
  void OrderCallsAfterAccessesOf(const SimController* controller) { controller_ = controller; }

  // Host services.
  uint32_t _MapPhysToLinear(uint32_t physical, uint32_t size, uint32_t flags) override;
  uint32_t _Allocate_Device_CB_Area(uint32_t size, uint32_t flags) override;
  uint32_t _RegOpenKey(RegistryKey root, const char* subkey, RegistryKey* handle) override;
  uint32_t _RegQueryValueEx(RegistryKey key, const char* name, uint32_t reserved, uint32_t* type,
                            uint8_t* data, uint32_t* size) override;
  MiniDispatchTable VDD_Get_Mini_Dispatch_Table() override;
  CodeAddress VDD_Takeover_VGA_Port(uint16_t port, CodeAddress handler) override;
  SpecialVmIds VDD_Get_Special_VM_IDs() override;
  void VDD_Register_Virtual_Port(uint16_t port, uint8_t constant) override;
  void VDD_Get_DISPLAYINFO(DISPLAYINFO* record, uint32_t size) override;
  void CallPortHandler(CodeAddress handler, Registers& regs) override;
  uint8_t* ControlBlock(VmHandle vm, uint32_t offset, uint32_t size) override;

  // What the host does on its own.
  Registers SendControlMessage(uint32_t message, VmHandle vm);  // EBX = vm
  Registers SendControlMessage(uint32_t message) {
    return SendControlMessage(message, config_.system_vm);
  }
  Registers CallSlot(uint32_t slot, Registers regs);
  Registers TrapMiscOutput(VmHandle vm, bool output, uint8_t al);

  // Where a slot call or a trap goes now. A slot at or beyond DispatchEntries() goes to the
  // host's default entry.
  CodeAddress SlotEntry(uint32_t slot) const;
  // The slots the host keeps and tells the driver of: the configured count, at most
  // kMaxStoredSlots.
  uint32_t DispatchEntries() const { return static_cast<uint32_t>(dispatch_table_.size()); }
  CodeAddress PortHandler(uint16_t port) const;

  HostConfig& config() { return config_; }
  const HostConfig& config() const { return config_; }
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }

  // The bytes of a VM's control block at [offset, offset + size), or empty when outside what
  // the host keeps. For inspection; logs nothing.
  std::vector<uint8_t> ControlBlockBytes(VmHandle vm, uint32_t offset, uint32_t size) const;

  const std::vector<HostCall>& log() const { return log_; }
  const std::vector<ReachedBlock>& reached_blocks() const { return reached_blocks_; }
  void ClearLog() {
    log_.clear();
    reached_blocks_.clear();
  }
  const std::vector<DefaultTrapAccess>& default_trap_accesses() const { return default_traps_; }

 private:
  struct PortHandlerEntry {
    uint16_t port;
    CodeAddress handler;
  };

  HostCall& Log(HostOp op);
  void RunAt(CodeAddress address, Registers& regs);
  // Where the bytes at [offset, offset + size) of a VM's control block start in
  // control_blocks_; false when the host keeps no such bytes.
  bool FindKept(VmHandle vm, uint32_t offset, uint32_t size, size_t* at) const;
  void NoteReached(VmHandle vm, const uint8_t* kept);

  HostConfig config_;
  Registry registry_;
  DriverModule* module_ = nullptr;
  const SimController* controller_ = nullptr;
  std::vector<CodeAddress> dispatch_table_;
  // Every VM's kept bytes side by side, allocated once so that a block never moves, and where
  // each VM's start (a handle listed twice keeps its first place).
  std::vector<uint8_t> control_blocks_;
  std::unordered_map<VmHandle, size_t> control_block_at_;
  std::vector<ReachedBlock> reached_blocks_;
  std::vector<PortHandlerEntry> port_handlers_;
  std::vector<HostCall> log_;
  std::vector<DefaultTrapAccess> default_traps_;
};

}  // namespace qormini::sim
