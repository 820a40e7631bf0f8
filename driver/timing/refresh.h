// Refresh-rate selection for a desktop mode (dispatch slot 28).
#pragma once

#include "driver/state/device.h"

namespace qormini {

void PrepareModeTiming(Device& d);

}  // namespace qormini
