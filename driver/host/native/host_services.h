// HostServices of the build for this machine: an interface that the simulated host implements.
#pragma once

// Included by driver/host/host_services.h, after the values and records it passes.

namespace qormini {

class HostServices {
 public:
  virtual uint32_t _MapPhysToLinear(uint32_t physical, uint32_t size, uint32_t flags) = 0;
  virtual uint32_t _Allocate_Device_CB_Area(uint32_t size, uint32_t flags) = 0;
  virtual uint32_t _RegOpenKey(RegistryKey root, const char* subkey, RegistryKey* handle) = 0;
  virtual uint32_t _RegQueryValueEx(RegistryKey key, const char* name, uint32_t reserved,
                                    uint32_t* type, uint8_t* data, uint32_t* size) = 0;
  virtual MiniDispatchTable VDD_Get_Mini_Dispatch_Table() = 0;
  virtual CodeAddress VDD_Takeover_VGA_Port(uint16_t port, CodeAddress handler) = 0;
  virtual SpecialVmIds VDD_Get_Special_VM_IDs() = 0;
  virtual void VDD_Register_Virtual_Port(uint16_t port, uint8_t constant) = 0;
  virtual void VDD_Get_DISPLAYINFO(DISPLAYINFO* record, uint32_t size) = 0;

  // Passes a trapped port access on to another handler with the registers exactly as given;
  // `regs` comes back as that handler left it.
  virtual void CallPortHandler(CodeAddress handler, Registers& regs) = 0;

  // The `size` bytes at `offset` in the control block of `vm` (host memory at handle + offset),
  // or null when the handle names no VM with a control block. Not a service call.
  virtual uint8_t* ControlBlock(VmHandle vm, uint32_t offset, uint32_t size) = 0;

 protected:
  HostServices() = default;
  ~HostServices() = default;
};

}  // namespace qormini
