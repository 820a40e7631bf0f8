/*
 * Learns how the driver behaves by running it and reading what it leaves behind: the carry, the
 * host's call log, the port log or the device state. Each run that needs a host builds its own
 * machine, so no result depends on an earlier run. Where one routine is enough, a DeviceState is
 * filled by hand and the routine is called on it without a machine. The set of supported chips is
 * itself found by trial loads, and is kept after the first request because other tables ask for it
 * repeatedly.
 */
#include "tools/reference/runs.h"

#include <memory>

#include "driver/host/host_services.h"
#include "driver/hw/registers.h"
#include "driver/init/control_procedure.h"
#include "driver/init/registry_config.h"
#include "driver/timing/centering_lookup.h"
#include "sim/machine.h"
#include "tools/reference/text.h"

namespace qormini::reference {
namespace {

// The machine of every run: a chip of the second family with 2 MB; the host's own setup
// otherwise.
constexpr uint8_t kTrialChip = kChipA8;
constexpr unsigned kTrialMegabytes = 2;

std::unique_ptr<sim::Machine> FreshMachine(uint8_t chip) {
  auto machine = std::make_unique<sim::Machine>();
  machine->controller().regs() = sim::ControllerFor(chip, kTrialMegabytes);
  return machine;
}

// Every identification the driver could read: CRTC register 0x50 bits 7-3.
std::vector<uint8_t> ChipCandidates() {
  std::vector<uint8_t> ids;
  // The counter is wider than a byte so that the loop can end: after 0xF8 comes 0x100, which a
  // uint8_t would turn back into 0. This gives 32 candidates.
  for (unsigned id = 0; id <= 0xFF; id += 0x08) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

}  // namespace

std::string CarryText(bool carry) {
  return carry ? "set" : "clear";
}

std::vector<uint8_t> SupportedChips() {
  // The trial loads run once, on the first call, and later calls copy the finished list. A clear
  // carry is what counts as loaded.
  static const std::vector<uint8_t> chips = [] {
    std::vector<uint8_t> loaded;
    for (uint8_t id : ChipCandidates()) {
      if (!AnswerToMessage(kMsgDeviceInit, id).carry) loaded.push_back(id);
    }
    return loaded;
  }();
  return chips;
}

// Returns the lowest candidate that answers with the carry set. If none did, the result would be
// 0, which is also a candidate, so callers cannot tell the two apart.
uint8_t UnsupportedChip() {
  for (uint8_t id : ChipCandidates()) {
    if (AnswerToMessage(kMsgDeviceInit, id).carry) return id;
  }
  return 0;
}

// The machine is new, so its whole host log is counted without clearing it first.
MessageAnswer AnswerToMessage(uint32_t message, uint8_t chip) {
  std::unique_ptr<sim::Machine> machine = FreshMachine(chip);
  Registers regs = machine->host().SendControlMessage(message);
  return {regs.carry, machine->host().log().size()};
}

std::string RegistryKeyText(uint32_t root, std::string_view path) {
  return sim::WholeKeyPath(sim::RootKeyName(root), path);
}

std::string DefaultProductKeyPath() {
  return DeviceState{}.ProductKeyPath;
}

std::string ProductKeyPathFor(std::string_view product) {
  std::unique_ptr<sim::Machine> machine = FreshMachine(kTrialChip);
  const std::string settings = RegistryKeyText(kHkeyCurrentConfig, kDisplaySettingsKey);
  machine->host().registry().DeclareKey(settings);
  // The value has to be in the registry before the message is sent, because the key path is built
  // during the load.
  machine->host().registry().SetValue(settings, kProductValueName,
                                      sim::RegistryData::FromText(product));
  machine->host().SendControlMessage(kMsgDeviceInit);
  return machine->state().ProductKeyPath;
}

std::string ApertureWrites(std::string_view text) {
  std::unique_ptr<sim::Machine> machine = FreshMachine(kTrialChip);
  // These bits make the load look for the linear address value. Without them the text would not be
  // read.
  machine->controller().regs().seq[IndexOf(kSeq19)] = kSeq19LinearAperture;
  const std::string key = RegistryKeyText(kHkeyLocalMachine, DefaultProductKeyPath());
  machine->host().registry().DeclareKey(key);
  machine->host().registry().SetValue(key, kLinearAddressValueName,
                                      sim::RegistryData::FromText(text));
  // Forgets what the setup above may have logged, so that only the load is reported.
  machine->ClearLogs();
  machine->host().SendControlMessage(kMsgDeviceInit);

  // Sequencer writes, from the accesses of the index and data ports.
  std::vector<std::string> writes;
  // The register chosen by the last byte write to the index port; later data writes belong to it
  // until another is chosen.
  uint8_t index = 0;
  for (const sim::PortAccess& a : machine->controller().log()) {
    if (a.access == sim::Access::kOutWord && a.port == kSeqIndexPort) {
      // A word write carries the register in its low byte and the value in its high byte: 0xE014
      // reads as "0x14 = 0xE0".
      writes.push_back(Hex(a.value & 0xFF, 2) + " = " + Hex(a.value >> 8, 2));
    } else if (a.access == sim::Access::kOut && a.port == kSeqIndexPort) {
      index = static_cast<uint8_t>(a.value);
    } else if (a.access == sim::Access::kOut && a.port == kSeqDataPort) {
      writes.push_back(Hex(index, 2) + " = " + Hex(a.value, 2));
    }
  }
  return writes.empty() ? "none" : Join(writes);
}

std::string CenteringValueNameFor(uint8_t chip, uint32_t width, uint32_t height,
                                  uint32_t bits_per_pixel, uint32_t rate) {
  DeviceState s;
  s.ChipId = chip;
  s.CurrentMode = {width, height, bits_per_pixel, rate};
  s.AutomaticRefresh = 1;
  BuildCenteringValueName(s);
  return s.CenteringValueName;
}

CenteringCorrection ParseCenteringText(std::string_view text) {
  DeviceState s;
  s.CenteringOffsets = {1, 2, 3, 4};
  // Longer text is cut so that the closing zero still fits in the buffer.
  const size_t length = std::min(text.size(), size_t{RegistryValue::kCapacity - 1});
  CopyBytes(s.Value.Buffer, text.data(), length);
  s.Value.Buffer[length] = 0;
  // The size counts the closing zero: "132,770,4,2," has 12 characters and gives 13.
  s.Value.Size = static_cast<uint32_t>(length + 1);
  ParseCenteringValue(s);
  return s.CenteringOffsets;
}

}  // namespace qormini::reference
