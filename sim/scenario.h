// A scenario as data: the controller and host before the driver loads, the registry, and the
// events to replay in order. qorsim reads it from a scenario file, the tests generate it and
// write it out as one (both in sim/scenario_file.h); both replay the same model.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "driver/host/registers.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/registry.h"

namespace qormini::sim {

struct ControlEvent {
  uint32_t message = 0;
  std::optional<VmHandle> ebx;  // the host's system VM when absent
};

struct SlotEvent {
  uint32_t slot = 0;
  Registers regs;  // as the host enters the slot
};

struct TrapEvent {
  bool output = true;
  std::optional<VmHandle> vm;  // the host's system VM when absent
  uint8_t al = 0;
};

enum class PokeTarget : uint8_t { kSeq, kCrtc, kMisc, kSeqIndex, kCrtcIndex };

// A register written from outside the driver.
struct PokeEvent {
  PokeTarget target = PokeTarget::kSeq;
  uint8_t index = 0;  // for kSeq and kCrtc
  uint8_t value = 0;
};

// A partial change of what VDD_Get_DISPLAYINFO fills; the fields not given stay.
struct DisplayInfoEvent {
  std::optional<uint16_t> x, y, ceiling;
  std::optional<uint8_t> bpp;
};

// Keys declared and values set from outside the driver, as a scenario's registry sets them up.
struct RegistryEvent {
  std::vector<RegistryKeyValues> keys;
};

using Event =
    std::variant<ControlEvent, SlotEvent, TrapEvent, PokeEvent, DisplayInfoEvent, RegistryEvent>;

// One handler per kind of event, for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang 14 deduces no aggregate templates by itself

struct Scenario {
  ControllerRegisters controller;
  HostConfig host;
  // Keys by whole path, root included ("HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics"), in the
  // order declared, each with its values in the order set. A value with no name sets nothing
  // (a scenario sets no default values).
  std::vector<RegistryKeyValues> registry;
  std::vector<Event> events;
  std::vector<uint32_t> event_lines;  // read from a file: the line where each event's table starts
  // Registry files (REGEDIT4) to declare before `registry`, as a scenario file names them:
  // relative to that file. The reader does not open them.
  std::vector<std::string> registry_files;
};

// True for events that call into the driver or the host's own entries.
bool IsCall(const Event& event);

// The kind keys of events as a scenario file writes them, in the order of Event's alternatives,
// and the targets of a poke in the order of PokeTarget.
inline constexpr const char* kEventKindNames[] = {"control", "slot",        "trap",
                                                  "poke",    "displayinfo", "registry"};
static_assert(std::size(kEventKindNames) == std::variant_size_v<Event>);
inline constexpr const char* kPokeTargetNames[] = {"seq", "crtc", "misc", "seq_index",
                                                   "crtc_index"};

// The kind key of an event ("control", "slot", ...), and a poke's target ("seq", ...).
const char* EventKindName(const Event& event);
const char* PokeTargetName(PokeTarget target);
bool TakesIndex(PokeTarget target);  // seq and crtc

// The machine before the driver loads, as the scenario describes it, and the events that are
// not calls.
void ApplyRegistry(const std::vector<RegistryKeyValues>& keys, Registry& registry);
void ApplyDisplayInfo(const DisplayInfoEvent& event, DisplayDescription& display);
void ApplyPoke(const PokeEvent& event, ControllerRegisters& regs);

}  // namespace qormini::sim
