// Every field of DeviceState, with how a person reads it. One list serves two readers: the check
// that the 32-bit image lays the record out as this machine does (the image publishes each
// field's offset, the emulator compares them at compile time), and the tools that show the state
// (the report's state lines, the JSON trace's state objects), which take the fields in this
// order. A field missing here is still covered by the comparison of the record's size.
//
// How a field is shown:
//   kTruth    yes or no (true or false where the format has them)
//   kHex      an address, a handle, a size, flags or a register value
//   kDecimal  a resolution, a rate, a bank number or a centering amount; a record of numbers
//             (CenteringOffsets) is shown field by field, each under its own name
//   kText     text, up to its first zero
//   kHidden   not shown: working storage (the registry buffer, the product text, the copy of
//             DISPLAYINFO, the centering value's name), the host's previous handler, and the
//             load's outcome, which the report puts into words
#pragma once

#include <cstdint>

namespace qormini {

enum class Shown : uint8_t { kTruth, kHex, kDecimal, kText, kHidden };

}  // namespace qormini

#define QORMINI_DEVICE_STATE_FIELDS(X)  \
  X(Initialised, kTruth)                \
  X(LastInitOutcome, kHidden)           \
  X(SystemVm, kHex)                     \
  X(ChipId, kHex)                       \
  X(VideoMemorySize, kHex)              \
  X(VmBlockOffset, kHex)                \
  X(PreviousMiscOutputHandler, kHidden) \
  X(SpecialVm1, kHex)                   \
  X(SpecialVm2, kHex)                   \
  X(ModeTransitionFlags, kHex)          \
  X(DisplayDriverActive, kHex)          \
  X(BankingEnabled, kHex)               \
  X(SaveAreaBank, kDecimal)             \
  X(SavedBank, kDecimal)                \
  X(SavedLatchBank, kDecimal)           \
  X(RegisteredMiscOutput, kHex)         \
  X(CurrentMode, kDecimal)              \
  X(DepthClass, kDecimal)               \
  X(RefreshShadow, kHex)                \
  X(AutomaticRefresh, kHex)             \
  X(ProductKeyPath, kText)              \
  X(ProductKeyHandle, kHex)             \
  X(Value, kHidden)                     \
  X(ProductText, kHidden)               \
  X(DisplayInfo, kHidden)               \
  X(CenteringOffsets, kDecimal)         \
  X(MeasuredHorizontalSync, kHex)       \
  X(MeasuredVerticalSync, kHex)         \
  X(CenteringValueName, kHidden)

// The fields of CenteringCorrection, shown one by one.
#define QORMINI_CENTERING_CORRECTION_FIELDS(X) \
  X(HorizontalBase)                            \
  X(VerticalBase)                              \
  X(HorizontalShift)                           \
  X(VerticalShift)
