#include "host_managers.h"

#include <stdexcept>

#include "cloud/cloud_service.h"
#include "cloud/video/video_command.h"
#include "companion/app_link.h"
#include "device_capture.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/http/curl_http_client.h"

namespace larkpin::host {

std::unique_ptr<HostManagers> register_managers(commands::App& app) {
  auto managers = std::make_unique<HostManagers>();
  auto& states = app.states();
  // The program's desktop capture of the display DISPLAY names.
  managers->capture = app::install_desktop_capture(app, "");
  // Device capture needs no display: adb and simctl are outside programs.
  states.manage<commands::DeviceCaptureManager>(app::make_device_capture(app));

  cloud::CloudEnvironment environment = cloud::cloud_environment();
  managers->credentials = std::make_unique<fakes::MemoryCredentialStore>();
  managers->files = std::make_unique<platform::PosixFileSystem>();
  managers->http = std::make_unique<http::CurlHttpClientFactory>(http::CurlClientOptions{environment.extra_ca_bundle});
  managers->cloud = std::make_shared<cloud::CloudConnectionManager>(
      cloud::CloudServices{environment.base_url, managers->http.get(), managers->credentials.get(), managers->files.get()},
      app.runtime(), std::make_shared<cloud::video::VideoUploadService>());
  states.manage<commands::DesktopCloudManager>(managers->cloud);

  auto companion = companion::CompanionManager::create(*managers->credentials);
  if (!companion) throw std::runtime_error(companion.error());
  managers->companion = *companion;
  states.manage<commands::CompanionManager>(managers->companion);
  return managers;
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
