// Start-up settings from the registry: the product key path and the linear aperture.
#pragma once

#include "driver/host/device.h"

namespace qormini {

inline constexpr char kDisplaySettingsKey[] = "Display\\Settings";
inline constexpr char kProductValueName[] = "svga_product";
inline constexpr char kLinearAddressValueName[] = "LinearAddress";

void ComposeProductKeyPath(Device& d);
void ProgramLinearAperture(Device& d);

}  // namespace qormini
