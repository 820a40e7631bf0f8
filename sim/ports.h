// The controller's ports as its own description lists them, for the simulated controller and
// host and for the checks that judge the driver. Deliberately not taken from the driver's
// register map: a wrong port in the driver must not be wrong in its judge too.
#pragma once

#include <cstdint>

namespace qormini::sim::port {

inline constexpr uint16_t kMiscOutputWrite = 0x3C2;
inline constexpr uint16_t kSeqIndex = 0x3C4;
inline constexpr uint16_t kSeqData = 0x3C5;
inline constexpr uint16_t kMiscOutputRead = 0x3CC;
inline constexpr uint16_t kCrtcIndex = 0x3D4;
inline constexpr uint16_t kCrtcData = 0x3D5;

// The controller's ports that a driver registers with the host as virtual ports and never
// accesses itself.
inline constexpr uint16_t kVirtual[] = {0xA800, 0xA801, 0xA805, 0xA806, 0xA807};

}  // namespace qormini::sim::port
