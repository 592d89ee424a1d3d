#pragma once
// Where the test host gets its managers: every manager that is built, and
// the stand-ins for the subsystems that are not. The one place to plug a real
// manager in.

#include <memory>

#include "cloud/connection.h"
#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "desktop_capture.h"
#include "commands/app.h"
#include "fakes/memory_credential_store.h"
#include "platform/file_system.h"
#include "platform/http_client.h"

namespace larkpin::host {

// What the registered managers are built on; kept as long as the application.
struct HostManagers {
  // In memory: the host never touches the user's store. The cloud's token
  // and the companion's pairing, as in the program.
  std::unique_ptr<fakes::MemoryCredentialStore> credentials;
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<platform::HttpClientFactory> http;
  std::shared_ptr<cloud::CloudConnectionManager> cloud;
  std::shared_ptr<companion::CompanionManager> companion;
  std::unique_ptr<app::DesktopCapture> capture;  // none without a display
};

std::unique_ptr<HostManagers> register_managers(commands::App& app);

// The setup hook's companion listener on 127.0.0.1:port (0: any free port).
std::unique_ptr<companion::CompanionListener> start_companion_listener(commands::App& app, HostManagers& managers,
                                                                       std::uint16_t port);

}  // namespace larkpin::host
