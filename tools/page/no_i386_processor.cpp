// The browser's build runs the driver compiled for it and has no emulated i386 processor: these
// stand in for sim/emulated_module.cpp, so that `--cpu i386` is refused with one line, as a
// module that cannot run is.
#include "sim/emulated_module.h"

namespace qormini::sim {

namespace {
constexpr const char* kNoProcessor = "this build has no i386 processor: use --cpu native";
}  // namespace

struct EmulatedModule::Engine {};

void EmulatedModule::CheckRunnable(const LeModule&) {
  throw EmulationFault(kNoProcessor);
}

std::shared_ptr<const LeModule> EmulatedModule::EmbeddedModule(const ObjectBases&) {
  throw EmulationFault(kNoProcessor);
}

EmulatedModule::EmulatedModule(PortIo& io, HostServices& host, uint64_t instruction_limit,
                               std::shared_ptr<const LeModule> module)
    : io_(io), host_(host), instruction_limit_(instruction_limit), module_(std::move(module)) {
  throw EmulationFault(kNoProcessor);
}

EmulatedModule::~EmulatedModule() = default;

void EmulatedModule::Call(CodeAddress, Registers&) {
  throw EmulationFault(kNoProcessor);
}

std::optional<EntryId> EmulatedModule::EntryAt(CodeAddress) {
  return std::nullopt;
}

std::optional<uint64_t> EmulatedModule::InstructionsExecuted() const {
  return std::nullopt;
}

void EmulatedModule::CountInstructions(bool) {
  throw EmulationFault(kNoProcessor);
}

}  // namespace qormini::sim
