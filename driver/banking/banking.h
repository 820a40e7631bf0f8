// Video memory banks for the host's save area, and the hardware queries.
#pragma once

#include "driver/host/device.h"

namespace qormini {

inline constexpr uint32_t kBankSize = 0x10000;

struct SaveAreaBankAnswer {
  uint32_t bank;   // bank number in bits 7-0
  uint32_t size;   // bytes usable from `start`, or the offset itself at the limit
  uint32_t start;  // start of the chosen bank, or the offset itself at the limit
};

struct BankGeometry {
  uint32_t bank_size;
  uint32_t second;  // always 0
};

SaveAreaBankAnswer GetSaveAreaBank(Device& d, uint32_t offset);
void SelectSaveAreaBank(Device& d);
void RestoreBank(Device& d);
void SelectLatchBank(Device& d);
void RestoreLatchBank(Device& d);
uint8_t GetCurrentBank(Device& d);
uint32_t GetVideoMemorySize(const Device& d);
BankGeometry GetBankGeometry(const Device& d);
uint8_t GetChipId(const Device& d);

}  // namespace qormini
