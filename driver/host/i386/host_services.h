// HostServices of the 32-bit image: each service is `int 0x20` followed by its number
// (services.h), made in place.
#pragma once

// Included by driver/host/host_services.h, after the values and records it passes.
#include "driver/host/i386/services.h"

// The service call: the interrupt, then the number as data that the host steps over.
#define QORMINI_SERVICE_CALL "int $0x20\n\t.long %c[service]"
// The "i" constraint demands a compile-time constant, and %c in the call text prints it without
// the $ prefix, because .long takes a bare number.
#define QORMINI_SERVICE(name) [service] "i"(static_cast<uint32_t>(HostService::name))

namespace qormini {

// Stateless wrappers that tie each argument and result to its service's register. The compiler
// assumes that an input-only register still holds its value afterwards, so a service that changed
// one would need it declared as an output. The "memory" clobber makes pending stores visible to
// the host and forces a reload of whatever it wrote through a pointer.
class HostServices {
 public:
  static uint32_t _MapPhysToLinear(uint32_t physical, uint32_t size, uint32_t flags) {
    uint32_t linear;
    // EAX carries the physical address in and the linear one out. Failure is 0xFFFFFFFF, not 0 as
    // in _Allocate_Device_CB_Area.
    asm volatile(QORMINI_SERVICE_CALL
                 : "=a"(linear)
                 : "a"(physical), "c"(size), "d"(flags), QORMINI_SERVICE(kMapPhysToLinear)
                 : "memory", "cc");
    return linear;
  }

  static uint32_t _Allocate_Device_CB_Area(uint32_t size, uint32_t flags) {
    uint32_t offset;
    asm volatile(QORMINI_SERVICE_CALL
                 : "=a"(offset)
                 : "c"(size), "d"(flags), QORMINI_SERVICE(kAllocateDeviceCbArea)
                 : "memory", "cc");
    return offset;
  }

  static uint32_t _RegOpenKey(RegistryKey root, const char* subkey, RegistryKey* handle) {
    uint32_t status;
    asm volatile(QORMINI_SERVICE_CALL
                 : "=a"(status)
                 : "a"(root), "S"(subkey), "D"(handle), QORMINI_SERVICE(kRegOpenKey)
                 : "memory", "cc");
    return status;
  }

  static uint32_t _RegQueryValueEx(RegistryKey key, const char* name, uint32_t reserved,
                                   uint32_t* type, uint8_t* data, uint32_t* size) {
    uint32_t status;
    // The operands occupy all six general registers other than EBP and ESP, so a further register
    // operand could not be relied on to fit. The results behind type, data and size come back
    // through memory; only the status is in EAX.
    asm volatile(QORMINI_SERVICE_CALL
                 : "=a"(status)
                 : "a"(key), "S"(name), "c"(reserved), "d"(type), "D"(data), "b"(size),
                   QORMINI_SERVICE(kRegQueryValueEx)
                 : "memory", "cc");
    return status;
  }

  static MiniDispatchTable VDD_Get_Mini_Dispatch_Table() {
    CodeAddress* entries;
    uint32_t count;
    asm volatile(QORMINI_SERVICE_CALL
                 : "=D"(entries), "=c"(count)
                 : QORMINI_SERVICE(kGetMiniDispatchTable)
                 : "memory", "cc");
    return {entries, count};
  }

  static CodeAddress VDD_Takeover_VGA_Port(uint16_t port, CodeAddress handler) {
    CodeAddress previous = handler;  // ECX in, ECX out
    // Widening the port zeroes the upper half of EDX: 0x3C2 arrives as 0x000003C2. A 16-bit
    // operand would leave those bits unspecified.
    asm volatile(QORMINI_SERVICE_CALL
                 : "+c"(previous)
                 : "d"(static_cast<uint32_t>(port)), QORMINI_SERVICE(kTakeoverVgaPort)
                 : "memory", "cc");
    return previous;
  }

  static SpecialVmIds VDD_Get_Special_VM_IDs() {
    SpecialVmIds ids;
    // volatile matters here: with no changing inputs, the compiler could otherwise merge two calls
    // or move one out of a loop.
    asm volatile(QORMINI_SERVICE_CALL
                 : "=S"(ids.first), "=D"(ids.second)
                 : QORMINI_SERVICE(kGetSpecialVmIds)
                 : "memory", "cc");
    return ids;
  }

  static void VDD_Register_Virtual_Port(uint16_t port, uint8_t constant) {
    asm volatile(QORMINI_SERVICE_CALL
                 :
                 : "d"(static_cast<uint32_t>(port)), "c"(static_cast<uint32_t>(constant)),
                   QORMINI_SERVICE(kRegisterVirtualPort)
                 : "memory", "cc");
  }

  static void VDD_Get_DISPLAYINFO(DISPLAYINFO* record, uint32_t size) {
    // No output operand mentions the record, so the "memory" clobber alone tells the compiler that
    // its fields have changed.
    asm volatile(QORMINI_SERVICE_CALL
                 :
                 : "a"(record), "c"(size), QORMINI_SERVICE(kGetDisplayInfo)
                 : "memory", "cc");
  }

  // Returns null when the service answers 0, so callers test the pointer before using it.
  static uint8_t* ControlBlock(VmHandle vm, uint32_t offset, uint32_t size) {
    uint8_t* block;
    asm volatile(QORMINI_SERVICE_CALL
                 : "=a"(block)
                 : "b"(vm), "d"(offset), "c"(size), QORMINI_SERVICE(kControlBlock)
                 : "memory", "cc");
    return block;
  }
};

}  // namespace qormini

#undef QORMINI_SERVICE
#undef QORMINI_SERVICE_CALL
