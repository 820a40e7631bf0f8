// The device descriptor through which the host finds the driver: a fixed 80-byte,
// little-endian record naming the control procedure.
#pragma once

#include "driver/state/types.h"

namespace qormini {

inline constexpr char kModuleName[] = "QOR";
inline constexpr char kModuleDescription[] = "DOS386 QOR Device  (Version 4.0)";

struct DeviceDescriptor {
  uint32_t Next;              // kept by the host
  uint16_t InterfaceVersion;  // host interface the driver is built for
  uint16_t DeviceNumber;      // none requested
  uint8_t MajorVersion;
  uint8_t MinorVersion;
  uint16_t Flags;
  char Name[8];  // blank-padded
  uint32_t InitOrder;
  CodeAddress ControlProcedure;
  uint32_t NoServices[8];  // API procedures, entry points, reference data, service tables
  uint32_t Tag;
  uint32_t Size;
  uint32_t ReservedTags[3];
};
static_assert(sizeof(DeviceDescriptor) == 80);
static_assert(__builtin_offsetof(DeviceDescriptor, Name) == 12);
static_assert(__builtin_offsetof(DeviceDescriptor, ControlProcedure) == 24);
static_assert(__builtin_offsetof(DeviceDescriptor, Tag) == 60);

constexpr DeviceDescriptor MakeDeviceDescriptor(CodeAddress control_procedure) {
  return DeviceDescriptor{
      .Next = 0,
      .InterfaceVersion = 0x0400,
      .DeviceNumber = 0,
      .MajorVersion = 3,
      .MinorVersion = 1,
      .Flags = 0,
      .Name = {'Q', 'O', 'R', 'M', 'I', 'N', 'I', ' '},
      .InitOrder = 0x28000000,
      .ControlProcedure = control_procedure,
      .NoServices = {},
      .Tag = 0x50726576,
      .Size = sizeof(DeviceDescriptor),
      .ReservedTags = {0x52737631, 0x52737632, 0x52737633},
  };
}

}  // namespace qormini

// The module's one export.
extern "C" const qormini::DeviceDescriptor QORMINI_DDB;
