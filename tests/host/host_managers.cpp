#include "host_managers.h"

#include <stdexcept>

#include "companion/app_link.h"
#include "fakes/memory_credential_store.h"

namespace larkpin::host {

std::unique_ptr<app::ProgramStates> register_managers(commands::App& app) {
  // In memory: the host never touches the user's store.
  auto states = app::install_program_states(app, app::StateFacilities{std::make_unique<fakes::MemoryCredentialStore>(), {}});
  if (!states) throw std::runtime_error(states.error());
  return std::move(*states);
}

std::unique_ptr<companion::CompanionListener> start_companion_listener(commands::App& app, app::ProgramStates& managers,
                                                                       std::uint16_t port) {
  companion::CompanionListenerOptions options;
  options.port = port;
  auto started = companion::start_companion_listener(app, managers.companion(), options);
  if (!started) throw std::runtime_error(started.error());
  return std::move(*started);
}

}  // namespace larkpin::host
