// All of the driver's own state, in one record. Zero at load except where a field says
// otherwise. Grouped by the subsystem that owns each field; fields keep fixed widths so the
// record has the same layout in every build.
#pragma once

#include "driver/state/display_info.h"
#include "driver/state/types.h"

namespace qormini {

struct ModeDescription {
  uint32_t XResolution = 0;
  uint32_t YResolution = 0;
  uint32_t BitsPerPixel = 0;
  uint32_t RefreshRate = 0;  // Hz
};

// Working copies of sequencer registers 0x1A, 0x1B and 0x1E, in that order.
struct RefreshRegisters {
  uint8_t Seq1A = 0;
  uint8_t Seq1B = 0;
  uint8_t Seq1E = 0;
};

// Per-mode position corrections, as read from the registry.
struct CenteringCorrection {
  int16_t HorizontalBase = 0;   // horizontal sync start before correction, character clocks
  int16_t VerticalBase = 0;     // vertical sync start before correction, scan lines
  int16_t HorizontalShift = 0;  // subtracted from the horizontal sync start and end
  int16_t VerticalShift = 0;    // subtracted from the vertical sync start
};

// The 16-byte buffer that every registry query of the driver uses, with its size and type.
// Only the first byte is cleared before a query; the rest keeps what earlier queries left.
struct RegistryValue {
  static constexpr uint32_t kCapacity = 16;
  uint8_t Buffer[kCapacity] = {};
  uint32_t Size = 0;
  uint32_t Type = 0;  // filled by the host, never examined
};

inline constexpr uint8_t kNoSavedBank = 0xFF;
inline constexpr size_t kTextFieldSize = 32;

struct DeviceState {
  uint8_t Initialised = 0;      // a DeviceInit succeeded
  uint8_t LastInitOutcome = 0;  // what the last DeviceInit made of the load (InitOutcome)

  // Start-up.
  VmHandle SystemVm = 0;
  uint8_t ChipId = 0;
  uint32_t VideoMemorySize = 0;  // bytes
  uint32_t VmBlockOffset = 0;
  CodeAddress PreviousMiscOutputHandler = 0;
  VmHandle SpecialVm1 = 0;
  VmHandle SpecialVm2 = 0;

  // Registry configuration.
  char ProductKeyPath[kTextFieldSize] = "Config\\QOR\\Graphics";
  RegistryKey ProductKeyHandle = 0;
  RegistryValue Value;
  uint8_t ProductText[RegistryValue::kCapacity] = {};

  // VM register state and mode transitions.
  uint8_t ModeTransitionFlags = 0;  // bit 0: to high resolution, bit 1: to VGA, under way
  uint8_t RegisteredMiscOutput = 0;

  // Banking.
  uint8_t DisplayDriverActive = 0;  // 0xFF once a save-area bank was asked for
  uint8_t BankingEnabled = 0;       // 0xFF once a save-area bank was asked for; never cleared
  uint8_t SaveAreaBank = 0;
  uint8_t SavedBank = kNoSavedBank;
  uint8_t SavedLatchBank = 0;

  // Refresh selection.
  ModeDescription CurrentMode;
  uint8_t DepthClass = 0;  // 0: 8 bpp, 1: 15 bpp, 2: 16 bpp, 3: any other depth
  RefreshRegisters RefreshShadow;
  uint8_t AutomaticRefresh = 0;  // 1 while no registry override is in force
  DISPLAYINFO DisplayInfo;

  // Screen centering.
  CenteringCorrection CenteringOffsets;
  uint16_t MeasuredHorizontalSync = 0;  // 9 significant bits
  uint16_t MeasuredVerticalSync = 0;    // 11 significant bits
  char CenteringValueName[kTextFieldSize] = {};
};

}  // namespace qormini
