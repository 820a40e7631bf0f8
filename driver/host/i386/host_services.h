// HostServices of the 32-bit image: each service is `int 0x20` and its number (services.h).
#pragma once

#include "driver/host/host_services.h"

namespace qormini {

class I386HostServices final : public HostServices {
 public:
  constexpr I386HostServices() = default;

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
};

}  // namespace qormini
