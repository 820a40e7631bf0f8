#include "sim/scenario.h"

namespace qormini::sim {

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

void ApplyRegistry(const std::vector<RegistryKeyValues>& keys, Registry& registry) {
  for (const RegistryKeyValues& key : keys) {
    registry.DeclareKey(key.path);
    for (const RegistryKeyValues::Value& value : key.values) {
      if (!value.name.empty()) registry.SetValue(key.path, value.name, value.data);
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
