// Screen centering: measuring the sync positions and moving them by the mode's correction.
#pragma once

#include "driver/host/device.h"

namespace qormini {

// Largest vertical move that a centering sequence makes, in scan lines.
inline constexpr uint16_t kMaxVerticalCorrection = 8;

// What ApplyCentering does with a sync position measured at `measured`, for a correction of
// `base` and `shift`: it moves a position only from its base, the place the mode set it, so
// that the picture does not walk with every sequence, and a vertical one by at most
// kMaxVerticalCorrection lines.
enum class CenteringDecision : uint8_t { kMove, kAtTarget, kNotAtBase, kTooFar };

constexpr uint16_t SyncDistance(uint16_t a, uint16_t b) {
  return a > b ? a - b : b - a;
}

constexpr CenteringDecision DecideCentering(uint16_t measured, int16_t base, int16_t shift,
                                            bool vertical) {
  const auto from = static_cast<uint16_t>(base);
  const auto target = static_cast<uint16_t>(base - shift);
  if (measured != from)
    return measured == target ? CenteringDecision::kAtTarget : CenteringDecision::kNotAtBase;
  if (measured == target) return CenteringDecision::kAtTarget;
  if (vertical && SyncDistance(measured, target) > kMaxVerticalCorrection) {
    return CenteringDecision::kTooFar;
  }
  return CenteringDecision::kMove;
}

void MeasureHorizontalSync(Device& d);
void MeasureVerticalSync(Device& d);
void ApplyCentering(Device& d);
void ShiftHorizontalSync(Device& d);
void ShiftVerticalSync(Device& d);

// Measure both positions, then apply the correction: the sequence every caller runs.
void RunCenteringSequence(Device& d);

}  // namespace qormini
