#pragma once
// The handlers the shell calls outside the command layer: the setup hook,
// second starts, deep links opened while running, the main window's close
// and the exit request. They work on the application handle only, so the
// tests drive them over the fake desktop shell.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app.h"
#include "commands/managers.h"

namespace larkpin::app {

// The cloud client's handler of one larkpin:// link.
using DeepLinkHandler = std::function<void(commands::App&, commands::DesktopCloudManager&, const std::string& url)>;

// The deep-link facility of the shell: scheme registration with the system,
// the links of this process's own start, and links opened while it runs.
class DeepLinkFacility {
 public:
  virtual ~DeepLinkFacility() = default;
  // done is called once, on the main loop, possibly after this returns.
  virtual void register_schemes(std::function<void(std::expected<void, std::string>)> done) = 0;
  virtual std::optional<std::vector<std::string>> startup_urls() = 0;
  // The listener gets each event's payload: a JSON array of link texts.
  virtual void subscribe_opened_urls(std::function<void(std::string_view payload)> listener) = 0;
};

struct LifecycleHooks {
  DeepLinkHandler deep_link;
  std::function<void(std::string_view line)> write_stderr;  // one whole line, its line feed included
  // Starts the browser companion listener; a failure stops start-up.
  std::function<std::expected<void, std::string>(commands::App&)> start_companion_listener;
};

// "could not register the larkpin:// scheme: " + error + "\n"
std::string scheme_registration_failure_line(std::string_view error);

// The arguments after the first that begin with exactly "larkpin://", in order.
std::vector<std::string> deep_link_arguments(const std::vector<std::string>& args);

// The setup hook; an error stops start-up.
std::expected<void, std::string> setup_app(commands::App& app, DeepLinkFacility& links, const LifecycleHooks& hooks);

void on_second_instance(commands::App& app, const std::vector<std::string>& args, std::string_view working_directory,
                        const LifecycleHooks& hooks);
void on_deep_link_urls(commands::App& app, std::string_view payload, const LifecycleHooks& hooks);
// True when the close is cancelled (the main window is hidden instead).
bool on_close_requested(commands::App& app, std::string_view label);
// True when the exit is cancelled (a capture is active; the quit is blocked).
bool on_exit_requested(commands::App& app);

// The setup hook's failure as the fatal message of start-up.
std::string setup_failure_text(std::string_view error);

}  // namespace larkpin::app
