#pragma once
// The managed states of this program, built in one place for the program and
// for its headless test host, so that the host stands for the program it
// tests: the desktop and device capture, the cloud client on the HTTPS
// client, the companion, the settings and the shortcut registry, in their
// fixed order. Each caller passes only what it must differ in.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "companion/companion_manager.h"
#include "lifecycle.h"
#include "platform/credential_store.h"

namespace larkpin::app {

struct StateFacilities {
  // The cloud's account token and the companion's pairing: the system's
  // secret service in the program; memory in the test host, which never
  // touches the user's store.
  std::unique_ptr<platform::CredentialStore> credentials;
  // Sees each link just before the cloud client gets it (the program's
  // probe); none when nothing watches.
  std::function<void(std::string_view url)> deep_link_seen;
};

// What the registered managers are built on, kept as long as the application.
class ProgramStates {
 public:
  virtual ~ProgramStates() = default;
  // The setup hook's and second start's handler of one larkpin:// link.
  virtual DeepLinkHandler deep_link_handler() const = 0;
  // The companion the setup hook's listener serves.
  virtual const std::shared_ptr<companion::CompanionManager>& companion() const = 0;
};

// Registers the managed states in the application's states on the display
// DISPLAY names (a stand-in that refuses every capture without one), with
// the cloud service LARKPIN_CLOUD_BASE_URL and LARKPIN_CLOUD_CA_BUNDLE
// choose. Fails only when the companion cannot make its pairing token.
std::expected<std::unique_ptr<ProgramStates>, std::string> install_program_states(commands::App& app,
                                                                                  StateFacilities facilities);

}  // namespace larkpin::app
