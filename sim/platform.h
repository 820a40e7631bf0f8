// A complete simulated machine: the controller, the host and the driver loaded into it, either
// compiled for this machine (the default) or as the i386 image on an emulated processor.
#pragma once

#include <memory>

#include "sim/controller.h"
#include "sim/emulated_module.h"
#include "sim/host.h"
#include "sim/native_module.h"

namespace qormini::sim {

enum class Cpu { kNative, kI386 };

class Platform {
 public:
  // `placement`: where the i386 module's objects go (empty: kDefaultPlacement).
  explicit Platform(HostConfig config = {}, Cpu cpu = Cpu::kNative, ObjectBases placement = {})
      : host_(std::move(config)) {
    if (cpu == Cpu::kI386) {
      emulated_ = std::make_unique<EmulatedModule>(
          controller_, host_, EmulatedModule::kDefaultInstructionLimit,
          EmulatedModule::EmbeddedModule(placement.empty() ? kDefaultPlacement : placement));
      driver_ = emulated_.get();
    } else {
      native_ = std::make_unique<NativeModule>(controller_, host_);
      driver_ = native_.get();
    }
    host_.Attach(driver_);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  SimController& controller() { return controller_; }
  SimHost& host() { return host_; }
  Cpu cpu() const { return native_ ? Cpu::kNative : Cpu::kI386; }
  // The driver as the host sees it, whichever build runs.
  DriverModule& driver() { return *driver_; }
  // The driver's state; under the emulator, changes reach the image before its next call.
  DeviceState& state() { return native_ ? native_->state() : emulated_->state(); }

  // The native build only.
  NativeModule& module() { return *native_; }
  Device& device() { return native_->device(); }
  // The emulated build only.
  EmulatedModule& emulated() { return *emulated_; }

  void ClearLogs() {
    controller_.ClearLog();
    host_.ClearLog();
  }

 private:
  SimController controller_;
  SimHost host_;
  std::unique_ptr<NativeModule> native_;
  std::unique_ptr<EmulatedModule> emulated_;
  DriverModule* driver_ = nullptr;
};

}  // namespace qormini::sim
