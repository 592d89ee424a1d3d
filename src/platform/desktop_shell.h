#pragma once
// The desktop shell's windows, events, exit request and the system's
// "open" and "reveal" services, as the command layer uses them. Opening a
// URL and revealing a file take one argument each and start no shell.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace larkpin::platform {

using ShellResult = std::expected<void, std::string>;

struct WebViewWindowOptions {
  std::string label;
  std::string url;  // relative address inside the application
  std::string title;
  bool fullscreen = false;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focused = true;
  bool visible = true;
  bool resizable = true;
};

class WindowFacility {
 public:
  virtual ~WindowFacility() = default;
  virtual bool has_window(std::string_view label) = 0;
  // Posts a close request (as if the user closed the window); does not wait.
  virtual void request_close(std::string_view label) = 0;
  virtual ShellResult create_webview_window(const WebViewWindowOptions& options) = 0;
  virtual ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  virtual ShellResult unminimize(std::string_view label) = 0;
  virtual ShellResult show(std::string_view label) = 0;
  virtual ShellResult hide(std::string_view label) = 0;
  virtual ShellResult set_focus(std::string_view label) = 0;
};

// Sends an event by name with a JSON payload to every window of the program.
class EventFacility {
 public:
  virtual ~EventFacility() = default;
  virtual ShellResult emit(std::string_view event, std::string_view json_payload) = 0;
};

class ExitFacility {
 public:
  virtual ~ExitFacility() = default;
  // Asks the event loop to end the process with the code.
  virtual void request_exit(int code) = 0;
};

class OpenerFacility {
 public:
  virtual ~OpenerFacility() = default;
  // Opens a link in the default program; does not wait for it.
  virtual ShellResult open_url(std::string_view url) = 0;
  // Shows the file selected in the file manager; does not wait for it.
  virtual ShellResult reveal_file(const std::filesystem::path& path) = 0;
};

}  // namespace larkpin::platform
