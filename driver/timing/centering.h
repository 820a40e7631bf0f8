// Screen centering: measuring the sync positions and moving them by the mode's correction.
#pragma once

#include "driver/host/device.h"

namespace qormini {

void MeasureHorizontalSync(Device& d);
void MeasureVerticalSync(Device& d);
void ApplyCentering(Device& d);
void ShiftHorizontalSync(Device& d);
void ShiftVerticalSync(Device& d);

// Measure both positions, then apply the correction: the sequence every caller runs.
inline void RunCenteringSequence(Device& d) {
  MeasureHorizontalSync(d);
  MeasureVerticalSync(d);
  ApplyCentering(d);
}

}  // namespace qormini
