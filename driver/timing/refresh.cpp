#include "driver/timing/refresh.h"

namespace qormini {

// Placeholder body: refresh selection lands with the display timing work.
void PrepareModeTiming(Device&) {}

}  // namespace qormini
