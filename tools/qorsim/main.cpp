// Loads the driver into the simulated host and prints what it did.
#include <cstdio>

#include "sim/platform.h"

int main() {
  qormini::sim::HostConfig config;
  qormini::sim::Platform platform(config);
  auto& regs = platform.controller().regs();
  regs.crtc[0x50] = 0xA8;
  regs.seq[0x10] = 0x40;
  qormini::Registers out = platform.host().SendControlMessage(1);
  const qormini::DeviceState& s = platform.state();
  std::printf("DeviceInit: %s, chip 0x%02X, %u KB of video memory, product key %s\n",
              out.carry ? "refused" : "loaded", s.ChipId, s.VideoMemorySize / 1024,
              s.ProductKeyPath);
  std::printf("%zu port accesses, %zu host calls\n", platform.controller().log().size(),
              platform.host().log().size());
  return 0;
}
