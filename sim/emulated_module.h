// The driver as 32-bit x86 machine code: its module file (qor.vxd, embedded in the program, or
// another file), loaded with its objects placed where the caller says, run on an emulated
// processor. Its IN and OUT instructions reach the same simulated controller and its
// `int 0x20` service calls the same simulated host as the native build's calls do.
//
// Each Call starts the processor at the address with the host's registers, a return address
// on a sentinel page, and a limit on the number of instructions; it must come back to the
// sentinel within the limit. Anything else (a fault, a runaway, an unknown service) throws
// EmulationFault.
//
// The processor (a Unicorn engine with the module loaded) outlives its module: the next module
// of the process with the same loaded module file takes it with the image's data, the stack and the
// host windows as they were at the start and the code already translated, so a new machine costs
// little more than its calls. The process keeps as many engines as it ever had modules at once, of
// each kind (counting instructions or not), however many machines they serve.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "driver/host/entries.h"
#include "driver/host/host_services.h"
#include "driver/hw/port_io.h"
#include "sim/le_module.h"
#include "sim/module.h"

struct uc_struct;

namespace qormini::sim {

class EmulationFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EmulatedModule final : public DriverModule {
 public:
  static constexpr uint64_t kDefaultInstructionLimit = 1'000'000;

  // `module`: the module file as loaded; by default the embedded one at kDefaultPlacement.
  EmulatedModule(PortIo& io, HostServices& host,
                 uint64_t instruction_limit = kDefaultInstructionLimit,
                 std::shared_ptr<const LeModule> module = nullptr);
  ~EmulatedModule() override;
  EmulatedModule(const EmulatedModule&) = delete;
  EmulatedModule& operator=(const EmulatedModule&) = delete;

  void Call(CodeAddress address, Registers& regs) override;
  const DeviceDescriptor& Descriptor() override { return descriptor_; }
  const DeviceState& State() override { return state_; }
  std::optional<EntryId> EntryAt(CodeAddress address) override;
  std::optional<uint64_t> InstructionsExecuted() const override;

  // Counts every instruction of the image that the processor executes, from the host's call to
  // the return, while on (it is off at first: the machine then runs on an engine whose code
  // calls the hook that counts, and moves back when it is switched off). The host's services and
  // its own trap handlers run outside the emulated processor and are not counted; the
  // `int 0x20` that asks for one is.
  void CountInstructions(bool on);

  // What the process's engines have taken so far: both figures depend on the number of engines
  // needed at once, not on the number of machines they served.
  struct EngineUse {
    uint64_t engines_opened = 0;
    uint64_t hooks_installed = 0;
  };
  static EngineUse EnginesUsed();
  // Memory regions mapped in this module's engine.
  size_t MappedRegions() const;

  // As Call, with every flag given: bit 0 (the carry) comes from `eflags`, not `regs.carry`.
  void CallWithFlags(CodeAddress address, Registers& regs, uint32_t eflags);

  // The embedded module file (qor.vxd) loaded with its objects at `bases`, once per placement.
  static std::shared_ptr<const LeModule> EmbeddedModule(
      const ObjectBases& bases = kDefaultPlacement);
  const LeModule& module() const { return *module_; }
  // Throws EmulationFault, naming the file, when the module is not this build's (its objects
  // and descriptor are not where the image's symbols have them), or when an object lies where the
  // emulated machine keeps its stack, its return sentinel or the host's memory windows.
  static void CheckRunnable(const LeModule& module);
  // Where the image keeps its state, as placed.
  uint32_t StateAddress() const { return state_address_; }

  // The image's copy of the state; changes made here reach the image before the next call.
  DeviceState& state() { return state_; }
  // Where the image keeps an entry, as placed.
  CodeAddress EntryAddress(EntryId id) const { return entry_addresses_[static_cast<size_t>(id)]; }
  // The flags a port handler got the last time the driver handed an access on.
  uint32_t port_handler_flags() const { return port_handler_flags_; }

  struct HostWindow;  // host memory that the image reaches (dispatch table, control blocks)
  struct Engine;      // the emulated processor, kept from module to module

 private:
  // Hooks of the engine: each passes the event on to the module that holds it.
  static uint32_t OnIn(uc_struct* uc, uint32_t port, int size, void* engine);
  static void OnOut(uc_struct* uc, uint32_t port, int size, uint32_t value, void* engine);
  static void OnInterrupt(uc_struct* uc, uint32_t number, void* engine);
  static void OnInstruction(uc_struct* uc, uint64_t address, uint32_t size, void* engine);

  void Fail(const std::string& why);
  void RunService(uint32_t number);
  uint32_t Reg(int id);
  void SetReg(int id, uint32_t value);
  // The six general registers and the carry of the host's convention.
  Registers ReadRegisters();
  void WriteRegisters(const Registers& regs);
  void ReadGuest(uint32_t address, void* to, size_t size);
  void WriteGuest(uint32_t address, const void* from, size_t size);
  std::string ReadGuestText(uint32_t address);
  uint32_t MapHostWindow(size_t index, uint8_t* bytes, uint32_t size);
  uint32_t MapControlBlock(uint8_t* bytes, uint32_t size);

  PortIo& io_;
  HostServices& host_;
  uint64_t instruction_limit_;
  std::shared_ptr<const LeModule> module_;
  uint32_t state_address_ = 0;
  std::array<CodeAddress, kEntryCount> entry_addresses_{};  // as placed, indexed by EntryId
  std::unique_ptr<Engine> engine_;  // held while the module lives, then kept for the next one
  uc_struct* uc_ = nullptr;         // the engine's processor
  size_t next_block_window_ = 0;
  DeviceDescriptor descriptor_{};
  DeviceState state_;
  DeviceState image_state_;  // the state as the image last held it
  bool running_ = false;
  std::string fault_;
  uint32_t port_handler_flags_ = 0;
  uint64_t instructions_ = 0;       // executed since counting started
  uint64_t call_instructions_ = 0;  // executed in this call, against the limit when counting
};

}  // namespace qormini::sim
