#include "driver/banking/banking.h"

#include "driver/hw/register_pair.h"

namespace qormini {
namespace {

constexpr uint8_t kFlagSet = 0xFF;
constexpr uint32_t kHalfBank = 0x8000;

// The answer when no whole bank lies at or above the offset: the offset's own bank, and the
// offset itself where a size and a start would go.
constexpr SaveAreaBankAnswer LimitAnswer(uint32_t offset) {
  return {(offset / kBankSize) & 0xFF, offset, offset};
}

}  // namespace

SaveAreaBankAnswer GetSaveAreaBank(Device& d, uint32_t offset) {
  DeviceState& s = d.state;
  s.DisplayDriverActive = kFlagSet;
  s.BankingEnabled = kFlagSet;

  // The bank is taken in full, so an offset far beyond the memory is not mistaken for a low
  // bank by cutting it to 8 bits.
  const uint32_t bank = offset / kBankSize;
  const bool partly_used = offset % kBankSize != 0;
  const uint32_t last = s.VideoMemorySize / kBankSize - 1;
  if (partly_used ? bank >= last : bank > last) return LimitAnswer(offset);

  const uint32_t chosen = partly_used ? bank + 1 : bank;
  const uint32_t start = chosen * kBankSize;
  const uint32_t remaining = s.VideoMemorySize - start;
  s.SaveAreaBank = static_cast<uint8_t>(chosen);
  return {chosen, remaining > kBankSize ? kBankSize : kHalfBank, start};
}

void SelectSaveAreaBank(Device& d) {
  DeviceState& s = d.state;
  if (s.SavedBank != kNoSavedBank || !s.BankingEnabled) return;
  SequencerScope seq(d.io);
  s.SavedBank = seq.Read(kSeq16);
  seq.WriteBack(s.SaveAreaBank);
  seq.WriteWord(kSeq15, s.SaveAreaBank);
}

void RestoreBank(Device& d) {
  DeviceState& s = d.state;
  if (s.SavedBank == kNoSavedBank) return;
  SequencerScope seq(d.io);
  // Someone else moved the write bank since the select: theirs stands.
  if (seq.Read(kSeq15) == s.SaveAreaBank) {
    seq.WriteWord(kSeq15, s.SavedBank);
    seq.WriteWord(kSeq16, s.SavedBank);
  }
  s.SavedBank = kNoSavedBank;
}

void SelectLatchBank(Device& d) {
  DeviceState& s = d.state;
  if (!s.BankingEnabled) return;
  SequencerScope seq(d.io);
  s.SavedLatchBank = seq.Read(kSeq16);
  seq.WriteBack(s.SaveAreaBank);
  seq.Write(kSeq15, s.SaveAreaBank);
}

void RestoreLatchBank(Device& d) {
  DeviceState& s = d.state;
  if (!s.BankingEnabled) return;
  SequencerScope seq(d.io);
  seq.Write(kSeq15, s.SavedLatchBank);
  seq.Write(kSeq16, s.SavedLatchBank);
}

uint8_t GetCurrentBank(Device& d) {
  SequencerScope seq(d.io);
  return seq.Read(kSeq15);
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
