/*
 * Builds a driver module through a factory and joins it to a simulated controller and host. Both
 * constructors prepare the host first, and in the scenario case also the registers and registry,
 * then hand over to Load, which creates the module and attaches it. The accessors afterwards read
 * the driver's state and its blocks in the VMs' control blocks through the module and the host.
 */
#include "sim/machine.h"

#include <algorithm>
#include <stdexcept>

namespace qormini::sim {

ModuleFactory NativeModuleFactory() {
  return [](PortIo& io, HostServices& host) { return std::make_unique<NativeModule>(io, host); };
}

// The closure holds the shared pointer, so the loaded image outlives the caller's own reference
// and serves every module the factory builds.
ModuleFactory I386ModuleFactory(std::shared_ptr<const LeModule> loaded) {
  return [loaded](PortIo& io, HostServices& host) {
    return std::make_unique<EmulatedModule>(io, host, EmulatedModule::kDefaultInstructionLimit,
                                            loaded);
  };
}

ModuleFactory CountingI386ModuleFactory(std::shared_ptr<const LeModule> loaded) {
  return [loaded](PortIo& io, HostServices& host) {
    auto module = std::make_unique<EmulatedModule>(
        io, host, EmulatedModule::kDefaultInstructionLimit, loaded);
    // Switched on before the module is handed out, so the host's first call is already counted.
    module->CountInstructions(true);
    return module;
  };
}

Machine::Machine(HostConfig config, const ModuleFactory& factory) : host_(std::move(config)) {
  Load(factory);
}

Machine::Machine(const Scenario& scenario, const ModuleFactory& factory) : host_(scenario.host) {
  controller_.regs() = scenario.controller;
  ApplyRegistry(scenario.registry, host_.registry());
  Load(factory);
}

void Machine::Load(const ModuleFactory& factory) {
  // The module takes the controller and host by reference, so both must exist first; the host
  // learns of the module only afterwards.
  module_ = factory(controller_, host_);
  // Either build, found once so that tests reach it without a cast of their own; a factory's
  // own wrapper around a build is neither.
  native_ = dynamic_cast<NativeModule*>(module_.get());
  emulated_ = dynamic_cast<EmulatedModule*>(module_.get());
  host_.Attach(module_.get());
  host_.OrderCallsAfterAccessesOf(&controller_);
}

DeviceState& Machine::mutable_state() {
  // With a wrapping factory both pointers are null, and the call throws.
  if (native_) return native_->state();
  if (emulated_) return emulated_->state();
  throw std::logic_error("the driver's state is reachable only in the native or i386 build");
}

NativeModule& Machine::native() {
  if (!native_) throw std::logic_error("the machine runs another build than the native one");
  return *native_;
}

EmulatedModule& Machine::emulated() {
  if (!emulated_) throw std::logic_error("the machine runs another build than the i386 image");
  return *emulated_;
}

void Machine::ClearLogs() {
  controller_.ClearLog();
  host_.ClearLog();
}

uint32_t Machine::BlockOffset() const {
  // Zero means that no offset has been reserved yet.
  uint32_t reserved = state().VmBlockOffset;
  return reserved ? reserved : host_.config().cb_offset;
}

VmBlock Machine::BlockOf(VmHandle vm) const {
  VmBlock block{};
  std::vector<uint8_t> bytes = host_.ControlBlockBytes(vm, BlockOffset(), kVmBlockSize);
  // Copies no more than the host returned; a shorter or empty answer leaves the rest of the block
  // zero.
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kVmBlockSize), block.begin());
  return block;
}

std::vector<VmBlock> Machine::Blocks() const {
  std::vector<VmBlock> blocks;
  blocks.reserve(host_.config().vms.size());
  for (VmHandle vm : host_.config().vms) blocks.push_back(BlockOf(vm));
  return blocks;
}

}  // namespace qormini::sim
