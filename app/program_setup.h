#pragma once
// The setup hook of this program, run by the program and by its headless
// test host alike, so that the host cannot set up otherwise than the program
// it stands for: the tray's menu bar, the settings, the default shortcuts,
// the companion listener and the links of the first start (lifecycle.h), on
// the managed states of program_states.h. Each caller passes only what it
// must differ in; the links' watcher is already in the states.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app.h"
#include "companion/companion_listener.h"
#include "lifecycle.h"
#include "program_states.h"

namespace larkpin::app {

// How start-up reports a companion listener that cannot start.
enum class ListenerFailureText : std::uint8_t {
  // As every failure of the setup hook (setup_failure_text): the program.
  SetupHookFailure,
  // The listener's own text alone: the test host.
  ListenerTextAlone,
};

struct SetupChoices {
  // Where the listener binds: the extension's fixed port in the program.
  std::uint16_t companion_port = companion::kCompanionPort;
  ListenerFailureText listener_failure = ListenerFailureText::SetupHookFailure;
  // One whole line, its line feed included.
  std::function<void(std::string_view line)> write_stderr;
};

// Kept as long as the application: the companion listener it starts lives here.
class ProgramSetup {
 public:
  ProgramSetup(const ProgramStates& states, SetupChoices choices);
  ProgramSetup(const ProgramSetup&) = delete;
  ProgramSetup& operator=(const ProgramSetup&) = delete;

  // What the shell's other handlers take: second starts, links opened while running.
  const LifecycleHooks& hooks() const { return hooks_; }

  // Runs the setup hook once; an error is the whole fatal message of start-up.
  std::expected<void, std::string> run(commands::App& app, DeepLinkFacility& links);

  // The listener the setup hook started; none before it ran or when it failed.
  companion::CompanionListener* companion_listener() const { return listener_.get(); }

 private:
  std::expected<void, std::string> start_companion_listener(commands::App& app);

  const std::shared_ptr<companion::CompanionManager> companion_;
  const SetupChoices choices_;
  LifecycleHooks hooks_;
  std::unique_ptr<companion::CompanionListener> listener_;
  bool listener_failed_ = false;
};

}  // namespace larkpin::app
