#include <gtest/gtest.h>

#include <cstring>

#include "driver/binding/descriptor.h"
#include "driver/host/entries.h"
#include "sim/emulated_module.h"
#include "sim/le_format.h"
#include "sim/le_module.h"

namespace qormini {
namespace {

TEST(DeviceDescriptor, IsTheExactEightyByteRecord) {
  uint32_t control = AddressOf(EntryId::kControlProcedure);
  const uint8_t expected[80] = {
      0,
      0,
      0,
      0,  // link
      0x00,
      0x04,  // interface version 4.0
      0,
      0,  // no device number
      3,
      1,  // driver version 3.1
      0,
      0,  // flags
      'Q',
      'O',
      'R',
      'M',
      'I',
      'N',
      'I',
      ' ',  // name
      0x00,
      0x00,
      0x00,
      0x28,  // initialisation order
      uint8_t(control),
      uint8_t(control >> 8),
      uint8_t(control >> 16),
      uint8_t(control >> 24),
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0x76,
      0x65,
      0x72,
      0x50,  // fixed tag
      80,
      0,
      0,
      0,  // size
      0x31,
      0x76,
      0x73,
      0x52,
      0x32,
      0x76,
      0x73,
      0x52,
      0x33,
      0x76,
      0x73,
      0x52,
  };
  EXPECT_EQ(std::memcmp(&QORMINI_DDB, expected, sizeof expected), 0);
}

// The identity as the built module file (qor.vxd) carries it, read through the loader: the
// resident and non-resident name tables, the entry table's ordinal 1 and the record it points at.
TEST(DeviceDescriptor, TheBuiltModuleCarriesTheDriversIdentity) {
  const sim::LeModule& module = *sim::EmulatedModule::EmbeddedModule();
  EXPECT_EQ(module.name, kModuleName);
  EXPECT_EQ(module.description, kModuleDescription);
  EXPECT_EQ(module.export_name, "QORMINI_DDB");  // the loader found it as ordinal 1

  ASSERT_GE(module.descriptor_object, 1u);
  ASSERT_LE(module.descriptor_object, module.objects.size());
  const sim::LoadedObject& data = module.objects[module.descriptor_object - 1];
  ASSERT_LE(module.descriptor_offset + sizeof(DeviceDescriptor), data.bytes.size());
  DeviceDescriptor in_file;
  std::memcpy(&in_file, data.bytes.data() + module.descriptor_offset, sizeof in_file);

  // Every field is the driver's, the control procedure's address as the fixups placed it.
  const DeviceDescriptor expected = MakeDeviceDescriptor(in_file.ControlProcedure);
  EXPECT_EQ(std::memcmp(&in_file, &expected, sizeof in_file), 0);
  bool in_code = false;
  for (const sim::LoadedObject& o : module.objects) {
    in_code =
        in_code || (o.base <= in_file.ControlProcedure &&
                    in_file.ControlProcedure - o.base < o.size && (o.flags & le::kExecutable) != 0);
  }
  EXPECT_TRUE(in_code) << "the control procedure lies in no executable object";
}

}  // namespace
}  // namespace qormini
