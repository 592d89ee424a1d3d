/*
 * Carries out start-up on the application handle and answers the shell's later events. setup_app
 * needs the settings and cloud managers already registered in the states, since it fetches both
 * from there. Links of the first start, of a second start and from opened-link events all end in
 * hooks.deep_link, in the order they came. The close and exit handlers return true to hold back
 * what was asked.
 */
#include "lifecycle.h"

#include "json/de.h"
#include "commands/menu_bar.h"
#include "commands/settings.h"
#include "commands/shortcuts.h"

namespace larkpin::app {

namespace {
constexpr std::string_view kLinkPrefix = "larkpin://";

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-", "."),
// a colon, and no white space or control characters anywhere.
bool is_url(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}
}  // namespace

std::string scheme_registration_failure_line(std::string_view error) {
  std::string line = "could not register the larkpin:// scheme: ";
  line += error;
  line += '\n';
  return line;
}

std::string setup_failure_text(std::string_view error) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

std::vector<std::string> deep_link_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  // Starts at 1 because the first argument is the program itself; an empty list gives no links.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Byte for byte: "LARKPIN://" and "larkpin:/" are not links of the scheme.
    if (args[i].size() >= kLinkPrefix.size() && std::string_view(args[i]).substr(0, kLinkPrefix.size()) == kLinkPrefix) {
      links.push_back(args[i]);
    }
  }
  return links;
}

std::expected<void, std::string> setup_app(commands::App& app, DeepLinkFacility& links, const LifecycleHooks& hooks) {
  // Copied because the callback may run after this function has returned, when the caller's hooks
  // may be gone. A failed registration is only written out and does not stop start-up.
  auto write_stderr = hooks.write_stderr;
  links.register_schemes([write_stderr](std::expected<void, std::string> registered) {
    if (!registered && write_stderr) write_stderr(scheme_registration_failure_line(registered.error()));
  });
  auto bar = commands::build_menu_bar(app);
  if (!bar) return std::unexpected(bar.error());
  app.states().manage<commands::MenuBarState>(*bar);
  app.state<commands::SettingsManager>().load(app);
  commands::register_default_shortcuts(app);
  if (hooks.start_companion_listener) {
    // Comes before the links, so a listener that cannot start ends the setup with no link handled
    // and no subscription made.
    if (auto started = hooks.start_companion_listener(app); !started) return std::unexpected(started.error());
  }
  auto& cloud = app.state<commands::DesktopCloudManager>();
  if (auto urls = links.startup_urls()) {
    for (const std::string& url : *urls) {
      if (hooks.deep_link) hooks.deep_link(app, cloud, url);
    }
  }
  // The hooks are copied into the listener but the application is held by reference, so it must
  // outlive the subscription.
  links.subscribe_opened_urls([&app, hooks](std::string_view payload) { on_deep_link_urls(app, payload, hooks); });
  return {};
}

void on_deep_link_urls(commands::App& app, std::string_view payload, const LifecycleHooks& hooks) {
  auto parsed = json::parse_value(payload);
  if (!parsed || !parsed->is_array()) return;
  std::vector<std::string> urls;
  for (const json::Value& v : parsed->as_array()) {
    if (!v.is_string() || !is_url(v.as_string())) return;
    urls.push_back(v.as_string());
  }
  auto& cloud = app.state<commands::DesktopCloudManager>();
  for (const std::string& url : urls) {
    if (hooks.deep_link) hooks.deep_link(app, cloud, url);
  }
}

void on_second_instance(commands::App& app, const std::vector<std::string>& args, std::string_view,
                        const LifecycleHooks& hooks) {
  auto& cloud = app.state<commands::DesktopCloudManager>();
  for (const std::string& link : deep_link_arguments(args)) {
    if (hooks.deep_link) hooks.deep_link(app, cloud, link);
  }
  // Runs with or without links, so a plain second start still brings up the running program's
  // window.
  commands::show_main_window(app);
}

bool on_close_requested(commands::App& app, std::string_view label) {
  if (label != commands::kMainWindowLabel) return false;
  if (auto* windows = app.shell().windows) (void)windows->hide(label);
  return true;
}

bool on_exit_requested(commands::App& app) {
  if (!commands::is_capture_active(app)) return false;
  commands::block_quit(app);
  return true;
}

}  // namespace larkpin::app
