#include "host_managers.h"

#include <stdexcept>

#include "commands/not_built.h"
#include "companion/app_link.h"

namespace larkpin::host {

HostManagers register_managers(commands::App& app) {
  auto& states = app.states();
  HostManagers made;
  // The real desktop capture whenever DISPLAY names a reachable display.
  std::unique_ptr<app::DesktopCapture>& capture = made.capture;
  capture = app::DesktopCapture::open("");
  if (capture) {
    capture->install(app);
  } else {
    states.manage<commands::SmartCaptureManager>(std::make_shared<commands::NotBuiltSmartCaptureManager>());
    states.manage<commands::CaptureWindowCatalog>(std::make_shared<commands::NotBuiltCaptureWindowCatalog>());
  }
  states.manage<commands::DeviceCaptureManager>(std::make_shared<commands::NotBuiltDeviceCaptureManager>());
  states.manage<commands::DesktopCloudManager>(std::make_shared<commands::NotBuiltDesktopCloudManager>());
  made.credentials = std::make_unique<fakes::FakeCredentialStore>();
  auto companion = companion::CompanionManager::create(*made.credentials);
  if (!companion) throw std::runtime_error(companion.error());
  made.companion = *companion;
  states.manage<commands::CompanionManager>(made.companion);
  return made;
}

std::unique_ptr<companion::CompanionListener> start_companion_listener(commands::App& app, HostManagers& managers,
                                                                       std::uint16_t port) {
  companion::CompanionListenerOptions options;
  options.port = port;
  auto started = companion::start_companion_listener(app, managers.companion, options);
  if (!started) throw std::runtime_error(started.error());
  return std::move(*started);
}

}  // namespace larkpin::host
