#include "host_managers.h"

#include "shell/not_built.h"

namespace larkpin::host {

void register_managers(shell::App& app) {
  auto& states = app.states();
  states.manage<shell::SmartCaptureManager>(std::make_shared<shell::NotBuiltSmartCaptureManager>());
  states.manage<shell::DeviceCaptureManager>(std::make_shared<shell::NotBuiltDeviceCaptureManager>());
  states.manage<shell::DesktopCloudManager>(std::make_shared<shell::NotBuiltDesktopCloudManager>());
  states.manage<shell::CompanionManager>(std::make_shared<shell::NotBuiltCompanionManager>());
  states.manage<shell::CaptureWindowCatalog>(std::make_shared<shell::NotBuiltCaptureWindowCatalog>());
}

}  // namespace larkpin::host
