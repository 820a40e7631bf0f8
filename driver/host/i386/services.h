// The host services of the 32-bit image: `int 0x20` followed by a 32-bit service number in the
// code stream. The host reads the number, resumes after it, and passes arguments and results
// in registers and in the image's own memory (pointers are image addresses). A service changes
// only the registers it lists as results; flags other than the carry are not kept.
//
//   number  service                      arguments                     results
//   1       _MapPhysToLinear             EAX physical, ECX size,       EAX linear or 0xFFFFFFFF
//                                        EDX flags
//   2       _Allocate_Device_CB_Area     ECX size, EDX flags           EAX offset or 0
//   3       _RegOpenKey                  EAX root, ESI subkey text,    EAX status; the handle
//                                        EDI place for the handle      stored at EDI
//   4       _RegQueryValueEx             EAX key, ESI value name,      EAX status; data, type
//                                        ECX reserved, EDX place for   and size stored
//                                        the type, EDI data, EBX size
//   5       VDD_Get_Mini_Dispatch_Table  -                             EDI table, ECX entries
//   6       VDD_Takeover_VGA_Port        EDX port, ECX handler         ECX previous handler
//   7       VDD_Get_Special_VM_IDs       -                             ESI first, EDI second
//   8       VDD_Register_Virtual_Port    EDX port, CL constant         -
//   9       VDD_Get_DISPLAYINFO          EAX record, ECX size          the record filled
//   10      call a port handler          EAX..EDI and every flag as    EAX..EDI and carry as
//                                        the handler gets them; the    the handler left them
//                                        handler address on the stack
//   11      control block                EBX VM, EDX offset, ECX size  EAX address or 0
//
// Usable from assembly as well as C++.
#pragma once

#define QORMINI_SERVICE_INTERRUPT 0x20

#define QORMINI_SERVICE_MAP_PHYS_TO_LINEAR 1
#define QORMINI_SERVICE_ALLOCATE_DEVICE_CB_AREA 2
#define QORMINI_SERVICE_REG_OPEN_KEY 3
#define QORMINI_SERVICE_REG_QUERY_VALUE_EX 4
#define QORMINI_SERVICE_GET_MINI_DISPATCH_TABLE 5
#define QORMINI_SERVICE_TAKEOVER_VGA_PORT 6
#define QORMINI_SERVICE_GET_SPECIAL_VM_IDS 7
#define QORMINI_SERVICE_REGISTER_VIRTUAL_PORT 8
#define QORMINI_SERVICE_GET_DISPLAYINFO 9
#define QORMINI_SERVICE_CALL_PORT_HANDLER 10
#define QORMINI_SERVICE_CONTROL_BLOCK 11

#ifndef __ASSEMBLER__
#include <stdint.h>

namespace qormini {

enum class HostService : uint32_t {
  kMapPhysToLinear = QORMINI_SERVICE_MAP_PHYS_TO_LINEAR,
  kAllocateDeviceCbArea = QORMINI_SERVICE_ALLOCATE_DEVICE_CB_AREA,
  kRegOpenKey = QORMINI_SERVICE_REG_OPEN_KEY,
  kRegQueryValueEx = QORMINI_SERVICE_REG_QUERY_VALUE_EX,
  kGetMiniDispatchTable = QORMINI_SERVICE_GET_MINI_DISPATCH_TABLE,
  kTakeoverVgaPort = QORMINI_SERVICE_TAKEOVER_VGA_PORT,
  kGetSpecialVmIds = QORMINI_SERVICE_GET_SPECIAL_VM_IDS,
  kRegisterVirtualPort = QORMINI_SERVICE_REGISTER_VIRTUAL_PORT,
  kGetDisplayInfo = QORMINI_SERVICE_GET_DISPLAYINFO,
  kCallPortHandler = QORMINI_SERVICE_CALL_PORT_HANDLER,
  kControlBlock = QORMINI_SERVICE_CONTROL_BLOCK,
};

}  // namespace qormini
#endif
