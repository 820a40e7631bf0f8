// The driver's service numbers (driver/host/i386/services.h) against the emulated host's own
// (sim/emulated_services.h). Each side states its table; a number changed on either side fails
// here, and at run time as an unknown service or another service's answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "driver/host/i386/services.h"
#include "sim/emulated_services.h"

namespace qormini::sim {
namespace {

struct ServiceRow {
  const char* name;
  HostService driver;
  EmulatedService host;
};

constexpr ServiceRow kServiceRows[] = {
    {"_MapPhysToLinear", HostService::kMapPhysToLinear, EmulatedService::kMapPhysToLinear},
    {"_Allocate_Device_CB_Area", HostService::kAllocateDeviceCbArea,
     EmulatedService::kAllocateDeviceCbArea},
    {"_RegOpenKey", HostService::kRegOpenKey, EmulatedService::kRegOpenKey},
    {"_RegQueryValueEx", HostService::kRegQueryValueEx, EmulatedService::kRegQueryValueEx},
    {"VDD_Get_Mini_Dispatch_Table", HostService::kGetMiniDispatchTable,
     EmulatedService::kGetMiniDispatchTable},
    {"VDD_Takeover_VGA_Port", HostService::kTakeoverVgaPort, EmulatedService::kTakeoverVgaPort},
    {"VDD_Get_Special_VM_IDs", HostService::kGetSpecialVmIds, EmulatedService::kGetSpecialVmIds},
    {"VDD_Register_Virtual_Port", HostService::kRegisterVirtualPort,
     EmulatedService::kRegisterVirtualPort},
    {"VDD_Get_DISPLAYINFO", HostService::kGetDisplayInfo, EmulatedService::kGetDisplayInfo},
    {"call a port handler", HostService::kCallPortHandler, EmulatedService::kCallPortHandler},
    {"control block", HostService::kControlBlock, EmulatedService::kControlBlock},
};

TEST(ServiceNumbers, TheDriverAndTheEmulatedHostNumberEveryServiceAlike) {
  EXPECT_EQ(QORMINI_SERVICE_INTERRUPT, kServiceInterrupt);
  std::set<uint32_t> numbers;
  for (const ServiceRow& row : kServiceRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<uint32_t>(row.driver), static_cast<uint32_t>(row.host));
    EXPECT_TRUE(numbers.insert(static_cast<uint32_t>(row.host)).second) << "a number twice";
  }
}

}  // namespace
}  // namespace qormini::sim
