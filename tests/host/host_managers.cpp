#include "host_managers.h"

#include "shell/not_built.h"

namespace larkpin::host {

std::unique_ptr<app::DesktopCapture> register_managers(shell::App& app) {
  auto& states = app.states();
  // The real desktop capture whenever DISPLAY names a reachable display.
  std::unique_ptr<app::DesktopCapture> capture = app::DesktopCapture::open("");
  if (capture) {
    capture->install(app);
  } else {
    states.manage<shell::SmartCaptureManager>(std::make_shared<shell::NotBuiltSmartCaptureManager>());
    states.manage<shell::CaptureWindowCatalog>(std::make_shared<shell::NotBuiltCaptureWindowCatalog>());
  }
  states.manage<shell::DeviceCaptureManager>(std::make_shared<shell::NotBuiltDeviceCaptureManager>());
  states.manage<shell::DesktopCloudManager>(std::make_shared<shell::NotBuiltDesktopCloudManager>());
  states.manage<shell::CompanionManager>(std::make_shared<shell::NotBuiltCompanionManager>());
  return capture;
}

}  // namespace larkpin::host
