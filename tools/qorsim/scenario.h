// A scenario: the controller and host before the driver loads, the registry, and the events to
// replay in order. ReadScenario turns the TOML text of a scenario file into one, or into the
// one message that tells the user why it cannot be read.
//
//   ScenarioResult result = ReadScenario(text, "examples/banking.toml");
//   if (!result.scenario) std::cerr << result.error << "\n";  // "file:line: key '...': ..."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/controller.h"
#include "sim/host.h"
#include "sim/registry.h"

namespace qormini::qorsim {

// One registry key declared or filled: its whole path (ROOT\sub\key) and its values.
struct RegistryKeySetup {
  struct Value {
    std::string name;
    sim::RegistryData data;
  };
  std::string path;
  std::vector<Value> values;
};

enum class EventKind : uint8_t { kControl, kSlot, kTrap, kPoke, kDisplayInfo, kRegistry };
enum class PokeTarget : uint8_t { kSeq, kCrtc, kMisc, kSeqIndex, kCrtcIndex };

// The fields of the host's display description that an event changes; the others stay.
struct DisplayPatch {
  std::optional<uint16_t> x;
  std::optional<uint16_t> y;
  std::optional<uint8_t> bpp;
  std::optional<uint16_t> ceiling;

  void ApplyTo(sim::DisplayDescription& display) const;
};

struct Event {
  EventKind kind = EventKind::kControl;
  uint32_t line = 0;  // where the event's table starts in the file

  uint32_t number = 0;            // control: the message; slot: the slot number
  std::optional<uint32_t> vm;     // control: EBX; trap: the VM (system_vm when absent)
  Registers regs{.carry = true};  // slot: the registers on entry
  bool output = false;            // trap: "out" (CL = 4) or "in" (CL = 0)
  uint8_t al = 0;                 // trap: AL

  PokeTarget target = PokeTarget::kSeq;  // poke
  uint8_t index = 0;                     // poke of seq or crtc
  uint8_t value = 0;                     // poke

  DisplayPatch display;                    // displayinfo
  std::vector<RegistryKeySetup> registry;  // registry
};

struct Scenario {
  sim::ControllerRegisters controller;
  sim::HostConfig host;
  std::vector<RegistryKeySetup> registry;
  std::vector<Event> events;
  // Registry files (REGEDIT4) to declare before `registry`, as written: relative to the
  // scenario file. The reader does not open them.
  std::vector<std::string> registry_files;
};

struct ScenarioResult {
  std::optional<Scenario> scenario;
  std::string error;  // one line naming the file, the line and the key, when unreadable
};

// Reads a scenario from its text. Never throws: any input gives a scenario or an error.
ScenarioResult ReadScenario(std::string_view text, std::string_view file_name) noexcept;

// The kind key of an event as written in the file ("control", "slot", ...).
const char* EventKindName(EventKind kind);
const char* PokeTargetName(PokeTarget target);

}  // namespace qormini::qorsim
