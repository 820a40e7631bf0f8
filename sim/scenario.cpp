#include "sim/scenario.h"

namespace qormini::sim {

RegistryData RegistryEntry::Data() const {
  return is_text ? RegistryData::FromText(text) : RegistryData::FromBytes(bytes);
}

bool IsCall(const Event& event) {
  return std::holds_alternative<ControlEvent>(event) || std::holds_alternative<SlotEvent>(event) ||
         std::holds_alternative<TrapEvent>(event);
}

const char* EventKindName(const Event& event) {
  return kEventKindNames[event.index()];
}

const char* PokeTargetName(PokeTarget target) {
  return kPokeTargetNames[static_cast<size_t>(target)];
}

bool TakesIndex(PokeTarget target) {
  return target == PokeTarget::kSeq || target == PokeTarget::kCrtc;
}

void ApplyRegistry(const std::vector<RegistryEntry>& entries, Registry& registry) {
  for (const RegistryEntry& entry : entries) {
    if (entry.name.empty()) {
      registry.DeclareKey(entry.key);
    } else {
      registry.SetValue(entry.key, entry.name, entry.Data());
    }
  }
}

void ApplyDisplayInfo(const DisplayInfoEvent& event, DisplayDescription& display) {
  if (event.x) display.x = *event.x;
  if (event.y) display.y = *event.y;
  if (event.bpp) display.bpp = *event.bpp;
  if (event.ceiling) display.ceiling = *event.ceiling;
}

void ApplyPoke(const PokeEvent& event, ControllerRegisters& regs) {
  switch (event.target) {
    case PokeTarget::kSeq:
      regs.seq[event.index] = event.value;
      break;
    case PokeTarget::kCrtc:
      WriteCrtc(regs, event.index, event.value);
      break;
    case PokeTarget::kMisc:
      regs.misc = event.value;
      break;
    case PokeTarget::kSeqIndex:
      regs.seq_index = event.value;
      break;
    case PokeTarget::kCrtcIndex:
      regs.crtc_index = event.value;
      break;
  }
}

}  // namespace qormini::sim
