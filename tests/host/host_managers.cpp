#include "host_managers.h"

#include "commands/not_built.h"
#include "device_capture.h"

namespace larkpin::host {

std::unique_ptr<app::DesktopCapture> register_managers(commands::App& app) {
  auto& states = app.states();
  // The real desktop capture whenever DISPLAY names a reachable display.
  std::unique_ptr<app::DesktopCapture> capture = app::DesktopCapture::open("");
  if (capture) {
    capture->install(app);
  } else {
    states.manage<commands::SmartCaptureManager>(std::make_shared<commands::NotBuiltSmartCaptureManager>());
    states.manage<commands::CaptureWindowCatalog>(std::make_shared<commands::NotBuiltCaptureWindowCatalog>());
  }
  // Device capture needs no display: adb and simctl are outside programs.
  states.manage<commands::DeviceCaptureManager>(app::make_device_capture(app));
  states.manage<commands::DesktopCloudManager>(std::make_shared<commands::NotBuiltDesktopCloudManager>());
  states.manage<commands::CompanionManager>(std::make_shared<commands::NotBuiltCompanionManager>());
  return capture;
}

}  // namespace larkpin::host
