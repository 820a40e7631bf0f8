// The centering correction of a desktop mode, read from the registry under a value name built
// from the chip and the mode: chip,depth,width,height,rate, as in "A8,16,1024,768,75". The value
// holds base-x,base-y,shift-x,shift-y, each number followed by a comma.
#pragma once

#include "driver/host/device.h"

namespace qormini {

// Builds the name, then reads the value under the product key into `CenteringOffsets`. With an
// override of the refresh registers in force, the rate in the name is the one their bits give.
void LoadCenteringOffsets(Device& d);

// Writes the value name of the current mode into `CenteringValueName`.
void BuildCenteringValueName(DeviceState& s);

// Reads up to four comma-terminated numbers from the registry value buffer into
// `CenteringOffsets`; fields without their comma keep their previous values.
void ParseCenteringValue(DeviceState& s);

}  // namespace qormini
