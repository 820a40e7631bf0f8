// A scenario as data: the controller and host before the driver loads, the registry, and the
// events that follow. It mirrors the scenario file that qorsim reads, so a generated scenario
// can be written out as that file (`ToToml`) and replayed by any build of the driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "driver/host/registers.h"
#include "sim/controller.h"
#include "sim/host.h"

namespace qormini::sim {

// One registry value: text (stored with one zero byte after it) or bytes exactly as given.
struct RegistryEntry {
  std::string key;   // whole path, root included: "HKEY_LOCAL_MACHINE\\Config\\QOR\\Graphics"
  std::string name;  // empty: declare the key only
  bool is_text = true;
  std::string text;  // printable ASCII only, so that the file form stores the same bytes
  std::vector<uint8_t> bytes;

  RegistryData Data() const;
};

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

struct PokeEvent {
  PokeTarget target = PokeTarget::kSeq;
  uint8_t index = 0;  // for kSeq and kCrtc
  uint8_t value = 0;
};

// A partial change of what VDD_Get_DISPLAYINFO fills.
struct DisplayInfoEvent {
  std::optional<uint16_t> x, y, ceiling;
  std::optional<uint8_t> bpp;
};

struct RegistryEvent {
  std::vector<RegistryEntry> values;
};

using Event =
    std::variant<ControlEvent, SlotEvent, TrapEvent, PokeEvent, DisplayInfoEvent, RegistryEvent>;

struct Scenario {
  ControllerRegisters controller;
  HostConfig host;
  std::vector<RegistryEntry> registry;
  std::vector<Event> events;
};

// True for events that call into the driver or the host's own entries.
bool IsCall(const Event& event);

// One line naming the event, as failure reports show it ("slot 9 ebx=0x2000 ...").
std::string Describe(const Event& event);

// The scenario as a qorsim scenario file.
std::string ToToml(const Scenario& scenario);

// The machine before the driver loads, as the scenario describes it.
void ApplyRegistry(const std::vector<RegistryEntry>& entries, Registry& registry);
void ApplyDisplayInfo(const DisplayInfoEvent& event, DisplayDescription& display);
void ApplyPoke(const PokeEvent& event, ControllerRegisters& regs);

}  // namespace qormini::sim
