// How the refresh tables group the chips and the colour depths.
#pragma once

#include "driver/hw/registers.h"
#include "driver/state/types.h"

namespace qormini {

// The refresh registers differ between the two chip families: family 2 has register 0x1E.
enum class ChipFamily : uint8_t { kFirst, kSecond };

// Family 2 is 0x98, 0xA0, 0xA8 and 0xB0; every other identification counts as family 1.
constexpr ChipFamily FamilyOf(uint8_t chip_id) {
  switch (chip_id) {
    case kChip98:
    case kChipA0:
    case kChipA8:
    case kChipB0:
      return ChipFamily::kSecond;
    default:
      return ChipFamily::kFirst;
  }
}

// 0 for 8 bits per pixel, 1 for 15, 2 for 16, 3 for every other depth.
constexpr uint8_t DepthClassOf(uint32_t bits_per_pixel) {
  switch (bits_per_pixel) {
    case 8:
      return 0;
    case 15:
      return 1;
    case 16:
      return 2;
    default:
      return 3;
  }
}

// Sets of depth classes, one bit per class, as the table rows name them.
inline constexpr uint8_t kDepth0 = 1 << 0;
inline constexpr uint8_t kDepth1 = 1 << 1;
inline constexpr uint8_t kDepth2 = 1 << 2;
inline constexpr uint8_t kDepth3 = 1 << 3;
inline constexpr uint8_t kDepth12 = kDepth1 | kDepth2;
inline constexpr uint8_t kDepth123 = kDepth1 | kDepth2 | kDepth3;
inline constexpr uint8_t kAnyDepth = kDepth0 | kDepth123;

constexpr bool InDepthClasses(uint8_t classes, uint8_t depth_class) {
  return (classes >> depth_class) & 1;
}

// Conditions shared by the selection and the decode tables.
inline constexpr uint32_t kAnyResolution = 0xFFFFFFFF;  // beyond every 16-bit resolution
inline constexpr uint32_t kAnyMemory = 0;
inline constexpr uint32_t kOneMegabyte = 0x100000;
inline constexpr uint8_t kUnchanged = 0;  // a rate of 0 Hz: the row records no rate

constexpr bool MatchesResolution(uint32_t wanted, uint32_t actual) {
  return wanted == kAnyResolution || wanted == actual;
}
constexpr bool MatchesMemory(uint32_t wanted, uint32_t video_memory_size) {
  return wanted == kAnyMemory || wanted == video_memory_size;
}

}  // namespace qormini
