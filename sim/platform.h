// A complete simulated machine: the controller, the host and the driver loaded into it.
#pragma once

#include <memory>

#include "sim/controller.h"
#include "sim/host.h"
#include "sim/native_module.h"

namespace qormini::sim {

class Platform {
 public:
  explicit Platform(HostConfig config = {})
      : host_(std::move(config)), module_(controller_, host_) {
    host_.Attach(&module_);
  }
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  SimController& controller() { return controller_; }
  SimHost& host() { return host_; }
  NativeModule& module() { return module_; }
  Device& device() { return module_.device(); }
  DeviceState& state() { return module_.state(); }

  void ClearLogs() {
    controller_.ClearLog();
    host_.ClearLog();
  }

 private:
  SimController controller_;
  SimHost host_;
  NativeModule module_;
};

}  // namespace qormini::sim
