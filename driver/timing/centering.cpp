#include "driver/timing/centering.h"

namespace qormini {

// Placeholder bodies: centering lands with the runtime work.
void MeasureHorizontalSync(Device&) {}
void MeasureVerticalSync(Device&) {}
void ApplyCentering(Device&) {}
void ShiftHorizontalSync(Device&) {}
void ShiftVerticalSync(Device&) {}

}  // namespace qormini
