#include <gtest/gtest.h>

#include <cstring>

#include "driver/binding/descriptor.h"
#include "driver/host/entries.h"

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

TEST(DeviceDescriptor, ModuleIdentity) {
  EXPECT_STREQ(kModuleName, "QOR");
  EXPECT_STREQ(kModuleDescription, "DOS386 QOR Device  (Version 4.0)");
}

}  // namespace
}  // namespace qormini
