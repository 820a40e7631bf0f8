// Every field of DeviceState, for the check that the 32-bit image and this machine lay the
// record out alike: the image publishes each offset as an absolute symbol, and the emulator
// compares them with its own at compile time. A field missing here is still covered by the
// comparison of the record's size.
#pragma once

#define QORMINI_DEVICE_STATE_FIELDS(X) \
  X(Initialised)                       \
  X(LastInitOutcome)                   \
  X(SystemVm)                          \
  X(ChipId)                            \
  X(VideoMemorySize)                   \
  X(VmBlockOffset)                     \
  X(PreviousMiscOutputHandler)         \
  X(SpecialVm1)                        \
  X(SpecialVm2)                        \
  X(ProductKeyPath)                    \
  X(ProductKeyHandle)                  \
  X(Value)                             \
  X(ProductText)                       \
  X(ModeTransitionFlags)               \
  X(RegisteredMiscOutput)              \
  X(DisplayDriverActive)               \
  X(BankingEnabled)                    \
  X(SaveAreaBank)                      \
  X(SavedBank)                         \
  X(SavedLatchBank)                    \
  X(CurrentMode)                       \
  X(DepthClass)                        \
  X(RefreshShadow)                     \
  X(AutomaticRefresh)                  \
  X(DisplayInfo)                       \
  X(CenteringOffsets)                  \
  X(MeasuredHorizontalSync)            \
  X(MeasuredVerticalSync)              \
  X(CenteringValueName)
