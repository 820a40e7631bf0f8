// A simulated machine that replays a scenario and, after every call into the driver, checks the
// rules that no host traffic may break:
//
//   index ports     both index ports hold what they held before (initialisation: the CRTC index
//                   does, the sequencer index may stay where the aperture step left it)
//   port map        only the ports and registers of the register map are accessed, every data
//                   access follows a selection made in the same call, 0x3C2 is never written,
//                   the five registered ports are never touched, CRTC 0x00-0x07 are written only
//                   with their protection lifted, and entries that need no port touch none
//   crtc 0x11       CRTC register 0x11 holds what it held before
//   vm blocks       bytes of a block that hold no register are never written, bytes past the
//                   block never, and a VM's block changes only by a save for that VM or a trap
//                   from that VM (which changes offset 4 alone)
//   trap            the trap hands every register and flag to the previous handler exactly once,
//                   unchanged, and returns that handler's result
//   host services   each caller uses only the services the checker's table allows it, as often as
//                   it allows (registry access only in initialisation and slot 28, with the
//                   driver's own key and value names; the mode set opens with DISPLAYINFO; the
//                   trap calls the previous handler and nothing else)
//   heap            no allocation inside a driver call
//   registers       a call changes only the registers its entry answers in, with the carry that
//                   entry gives (the checker's own list per entry, not the driver's conventions)
//   state           DeviceState fields stay within their ranges and texts stay terminated
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/host/entries.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/machine.h"
#include "sim/scenario.h"

namespace qormini::sim {

struct Violation {
  size_t event = 0;  // index in the scenario's events
  std::string rule;
  std::string detail;
};

struct CheckOptions {
  // Traps enter with the registers a scenario file cannot give (EDX, ESI, EDI, the upper bits
  // of EAX and ECX) filled, and the previous handler changes what it returns, so that passing
  // on "exactly as received" and handing back "that handler's result" are both seen.
  bool hostile_trap_registers = true;
  // Runs the i386 image on the emulated processor instead of the driver compiled for this
  // machine. The heap rule is not checked then: the emulator allocates on the host's side.
  bool emulated = false;
};

// A fault found in one call, before it is tied to an event.
struct Fault {
  std::string rule;
  std::string detail;
};

// Port accesses of one call, checked against the register map. `before` is the register file as
// the call found it. Exposed for the checker's own tests.
void CheckPortAccesses(const std::vector<PortAccess>& log, const ControllerRegisters& before,
                       std::vector<Fault>& faults);

class CheckedMachine {
 public:
  explicit CheckedMachine(const Scenario& scenario, CheckOptions options = {});
  ~CheckedMachine();
  CheckedMachine(const CheckedMachine&) = delete;
  CheckedMachine& operator=(const CheckedMachine&) = delete;

  // Runs the scenario's events from the first; stops at the first event with a violation.
  void RunAll();
  // Runs one event (its index only labels violations).
  void Run(const Event& event, size_t index);

  // For the checker's own tests: runs `fault` as if it were part of every driver entry, right
  // after the entry returns, so that each rule can be shown to catch a driver that breaks it.
  void InjectIntoEveryEntry(std::function<void(Device&)> fault) { injected_ = std::move(fault); }

  const std::vector<Violation>& violations() const { return violations_; }
  size_t calls_checked() const { return calls_; }
  // Calls that reached each entry; the last element counts the host's own entries.
  const std::array<size_t, kEntryCount + 1>& calls_by_entry() const { return by_entry_; }

  SimController& controller() { return machine_.controller(); }
  SimHost& host() { return machine_.host(); }
  const DeviceState& state() const { return machine_.state(); }

 private:
  class WatchingHost;
  struct Call;

  struct Context;
  void RunCall(Call& call);
  void Check(const Call& call);
  void CheckIndexPorts(const Context& c);
  void CheckPortMap(const Context& c);
  void CheckCrtc11(const Context& c);
  void CheckBlocks(const Context& c);
  void CheckTrap(const Context& c);
  void CheckHostServices(const Context& c);
  void CheckHeap(const Context& c);
  void CheckRegisters(const Context& c);
  void CheckState(const Context& c);

  // The driver's build, loaded to call the host's services through the watcher.
  ModuleFactory Watched();

  const Scenario scenario_;  // a copy: callers often pass a temporary
  CheckOptions options_;
  std::unique_ptr<WatchingHost> watcher_;  // made with the driver, before it
  Machine machine_;
  std::vector<Violation> violations_;
  size_t calls_ = 0;
  std::array<size_t, kEntryCount + 1> by_entry_{};
  size_t takeovers_ = 0;
  std::function<void(Device&)> injected_;
};

}  // namespace qormini::sim
