/*
 * Ties the setup hook to the managed states and keeps the companion listener it starts. The
 * constructor takes the companion and link handler from the states, so these must be installed
 * first.
 */
#include "program_setup.h"

#include "companion/app_link.h"

namespace larkpin::app {

ProgramSetup::ProgramSetup(const ProgramStates& states, SetupChoices choices)
    : companion_(states.companion()), choices_(std::move(choices)) {
  hooks_.deep_link = states.deep_link_handler();
  hooks_.write_stderr = choices_.write_stderr;
  // Holds this object's address, so it must outlive every copy of the hooks.
  hooks_.start_companion_listener = [this](commands::App& app) { return start_companion_listener(app); };
}

std::expected<void, std::string> ProgramSetup::start_companion_listener(commands::App& app) {
  companion::CompanionListenerOptions options;
  options.port = choices_.companion_port;
  auto started = companion::start_companion_listener(app, companion_, options);
  if (!started) {
    // Lets run tell this failure from the other setup errors, which also arrive as bare text.
    listener_failed_ = true;
    return std::unexpected(started.error());
  }
  listener_ = std::move(*started);
  return {};
}

std::expected<void, std::string> ProgramSetup::run(commands::App& app, DeepLinkFacility& links) {
  auto setup = setup_app(app, links, hooks_);
  if (setup) return {};
  if (listener_failed_ && choices_.listener_failure == ListenerFailureText::ListenerTextAlone) {
    return std::unexpected(setup.error());
  }
  return std::unexpected(setup_failure_text(setup.error()));
}

}  // namespace larkpin::app
