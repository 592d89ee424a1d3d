#pragma once
// Where the test host gets its managers: every manager that is built, and
// the stand-ins for the subsystems that are not. The one place to plug a real
// manager in.

#include <memory>

#include "cloud/connection.h"
#include "desktop_capture.h"
#include "commands/app.h"
#include "platform/credential_store.h"
#include "platform/file_system.h"
#include "platform/http_client.h"

namespace larkpin::host {

// What the registered managers are built on; kept as long as the application.
struct HostManagers {
  std::unique_ptr<platform::CredentialStore> credentials;  // in memory: the host never touches the user's store
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<platform::HttpClientFactory> http;
  std::shared_ptr<cloud::CloudConnectionManager> cloud;
  std::unique_ptr<app::DesktopCapture> capture;  // none without a display
};

std::unique_ptr<HostManagers> register_managers(commands::App& app);

}  // namespace larkpin::host
