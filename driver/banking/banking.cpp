#include "driver/banking/banking.h"

namespace qormini {

// Placeholder bodies: the bank entries land with the runtime work.
SaveAreaBankAnswer GetSaveAreaBank(Device&, uint32_t offset) {
  return {0, 0, offset};
}
void SelectSaveAreaBank(Device&) {}
void RestoreBank(Device&) {}
void SelectLatchBank(Device&) {}
void RestoreLatchBank(Device&) {}
uint8_t GetCurrentBank(Device&) {
  return 0;
}
uint32_t GetVideoMemorySize(const Device& d) {
  return d.state.VideoMemorySize;
}
BankGeometry GetBankGeometry(const Device&) {
  return {kBankSize, 0};
}
uint8_t GetChipId(const Device& d) {
  return d.state.ChipId;
}

}  // namespace qormini
