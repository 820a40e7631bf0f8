// Facts the driver holds as code rather than as tables, found by running its routines: directly
// on a DeviceState, or loaded into the simulated host and controller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/state/device_state.h"

namespace qormini::reference {

std::string CarryText(bool carry);

// The chip identifications the driver loads on, in rising order, and one it refuses.
std::vector<uint8_t> SupportedChips();
uint8_t UnsupportedChip();

// A control message sent to a fresh driver on `chip`: the carry it answered and how many host
// services it called.
struct MessageAnswer {
  bool carry;
  size_t host_calls;
};
MessageAnswer AnswerToMessage(uint32_t message, uint8_t chip);

// "HKEY_LOCAL_MACHINE\Config\QOR\Graphics"
std::string RegistryKeyText(uint32_t root, std::string_view path);
std::string DefaultProductKeyPath();
// The product key path a load builds from "svga_product" holding `product`.
std::string ProductKeyPathFor(std::string_view product);

// The sequencer registers a load writes with "LinearAddress" holding `text`, on a chip of the
// second family: "0x14 = 0xE0, 0x13 = 0x00, ..." or "none".
std::string ApertureWrites(std::string_view text);

// The centering value name of a mode on `chip`, with no override in force.
std::string CenteringValueNameFor(uint8_t chip, uint32_t width, uint32_t height,
                                  uint32_t bits_per_pixel, uint32_t rate);

// The centering correction read from `text`, over one that held 1, 2, 3, 4.
CenteringCorrection ParseCenteringText(std::string_view text);

}  // namespace qormini::reference
