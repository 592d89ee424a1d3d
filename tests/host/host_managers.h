#pragma once
// Where the test host gets its managers: every manager that is built, and
// the stand-ins for the subsystems that are not. The one place to plug a real
// manager in.

#include <memory>

#include "companion/companion_listener.h"
#include "companion/companion_manager.h"
#include "desktop_capture.h"
#include "commands/app.h"
#include "fakes/fake_credential_store.h"

namespace larkpin::host {

// What register_managers made that the caller keeps as long as the
// application: the desktop capture (none without a display) and the
// companion link, whose pairing lives in memory only.
struct HostManagers {
  std::unique_ptr<app::DesktopCapture> capture;
  std::unique_ptr<fakes::FakeCredentialStore> credentials;
  std::shared_ptr<companion::CompanionManager> companion;
};
HostManagers register_managers(commands::App& app);

// The setup hook's companion listener on 127.0.0.1:port (0: any free port).
std::unique_ptr<companion::CompanionListener> start_companion_listener(commands::App& app, HostManagers& managers,
                                                                       std::uint16_t port);

}  // namespace larkpin::host
