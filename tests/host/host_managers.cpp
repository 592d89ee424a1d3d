#include "host_managers.h"

#include "cloud/cloud_service.h"
#include "cloud/video/video_command.h"
#include "fakes/memory_credential_store.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/http/curl_http_client.h"
#include "commands/not_built.h"

namespace larkpin::host {

std::unique_ptr<HostManagers> register_managers(commands::App& app) {
  auto managers = std::make_unique<HostManagers>();
  auto& states = app.states();
  // The real desktop capture whenever DISPLAY names a reachable display.
  managers->capture = app::DesktopCapture::open("");
  if (managers->capture) {
    managers->capture->install(app);
  } else {
    states.manage<commands::SmartCaptureManager>(std::make_shared<commands::NotBuiltSmartCaptureManager>());
    states.manage<commands::CaptureWindowCatalog>(std::make_shared<commands::NotBuiltCaptureWindowCatalog>());
  }
  states.manage<commands::DeviceCaptureManager>(std::make_shared<commands::NotBuiltDeviceCaptureManager>());

  cloud::CloudEnvironment environment = cloud::cloud_environment();
  managers->credentials = std::make_unique<fakes::MemoryCredentialStore>();
  managers->files = std::make_unique<platform::PosixFileSystem>();
  managers->http = std::make_unique<http::CurlHttpClientFactory>(http::CurlClientOptions{environment.extra_ca_bundle});
  managers->cloud = std::make_shared<cloud::CloudConnectionManager>(
      cloud::CloudServices{environment.base_url, managers->http.get(), managers->credentials.get(), managers->files.get()},
      app.runtime(), std::make_shared<cloud::video::VideoUploadService>());
  states.manage<commands::DesktopCloudManager>(managers->cloud);

  states.manage<commands::CompanionManager>(std::make_shared<commands::NotBuiltCompanionManager>());
  return managers;
}

}  // namespace larkpin::host
