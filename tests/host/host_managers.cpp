/*
 * Installs the program's states over a memory-backed credential store and passes command-line
 * links through the program's own argument parsing.
 */
#include "host_managers.h"

#include <stdexcept>

#include "fakes/memory_credential_store.h"

namespace larkpin::host {

std::unique_ptr<app::ProgramStates> register_managers(commands::App& app) {
  // In memory: the host never touches the user's store.
  auto states = app::install_program_states(app, app::StateFacilities{std::make_unique<fakes::MemoryCredentialStore>(), {}});
  // Turns the error text into an exception, so no caller goes on without states.
  if (!states) throw std::runtime_error(states.error());
  return std::move(*states);
}

HostDeepLinks::HostDeepLinks(std::vector<std::string> urls) : args_{"larkpin-desktop"} {
  args_.insert(args_.end(), urls.begin(), urls.end());
}

std::optional<std::vector<std::string>> HostDeepLinks::startup_urls() { return app::deep_link_arguments(args_); }

}  // namespace larkpin::host
