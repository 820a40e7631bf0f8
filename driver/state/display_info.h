// The host's description of a desktop mode, as VDD_Get_DISPLAYINFO fills it. Only the fields
// below are read; the rest of the 74 bytes belong to the host.
#pragma once

#include "driver/state/types.h"

namespace qormini {

struct DISPLAYINFO {
  static constexpr uint32_t kSize = 74;
  static constexpr size_t kSizeOffset = 0;             // 16-bit, set by the caller
  static constexpr size_t kXResolutionOffset = 24;     // 16-bit
  static constexpr size_t kYResolutionOffset = 26;     // 16-bit
  static constexpr size_t kBitsPerPixelOffset = 31;    // 8-bit
  static constexpr size_t kRefreshCeilingOffset = 32;  // 16-bit, Hz

  uint8_t bytes[kSize] = {};

  constexpr uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  constexpr void SetWord(size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
  }

  constexpr uint16_t RecordSize() const { return Word(kSizeOffset); }
  constexpr uint16_t XResolution() const { return Word(kXResolutionOffset); }
  constexpr uint16_t YResolution() const { return Word(kYResolutionOffset); }
  constexpr uint8_t BitsPerPixel() const { return bytes[kBitsPerPixelOffset]; }
  constexpr uint16_t RefreshCeiling() const { return Word(kRefreshCeilingOffset); }
};
static_assert(sizeof(DISPLAYINFO) == 74);

}  // namespace qormini
