#pragma once
// The desktop shell on GTK 3 and WebKitGTK: the program's windows, each a
// web view on the application's own pages, the bridge of the main window's
// page, events to the pages, and the exit request of the event loop.
// Every public call may come from any thread; the work is done on the main
// loop. GTK types stay inside the implementation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "manifest/app_context.h"
#include "platform/desktop_shell.h"
#include "platform/page_bridge/page_bridge.h"

namespace larkpin::gtk {

enum class WindowEvent : std::uint8_t { CloseRequested };

// Seen by the optional test probe; every call comes on the main loop.
class ShellObserver {
 public:
  virtual ~ShellObserver() = default;
  virtual void page_loaded(std::string_view label) = 0;
  virtual void page_answered(std::string_view label, std::string_view script) = 0;
  virtual void event_emitted(std::string_view event, std::string_view payload) = 0;
};

class GtkShell final : public platform::WindowFacility,
                       public platform::EventFacility,
                       public platform::ExitFacility {
 public:
  // gtk_init must have run on this thread.
  GtkShell();
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Answers true to keep the window (the close is cancelled).
  void set_window_event_handler(std::function<bool(std::string_view label, WindowEvent event)> handler);
  // Answers true to cancel the exit.
  void set_exit_request_handler(std::function<bool(int code)> handler);
  void set_command_sink(page_bridge::PageBridge::CommandSink commands);
  void set_observer(ShellObserver* observer);

  // Takes the application's context (which must outlive the shell): its
  // pages, policy and grant. Windows can be made from then on.
  void build(const manifest::AppContext& context, std::filesystem::path app_data_dir);
  // The window of the application's configuration, with the bridge.
  platform::ShellResult create_configured_window(const manifest::WindowSettings& settings);
  // Runs the event loop until an exit request goes through; answers its code.
  int run();
  // Closes every window so their web processes end; main loop only.
  void close_all_windows();

  // Test probe only: runs an async script body in a window's page and hands
  // back its result as JSON text, or "error: …".
  void evaluate_for_probe(std::string_view label, std::string body, std::function<void(std::string)> done);
  // Test probe only: the X window id of a window, 0 when it has none.
  std::uint64_t x_window_id(std::string_view label);

  // WindowFacility
  bool has_window(std::string_view label) override;
  void request_close(std::string_view label) override;
  platform::ShellResult create_webview_window(const platform::WebViewWindowOptions& options) override;
  platform::ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) override;
  platform::ShellResult unminimize(std::string_view label) override;
  platform::ShellResult show(std::string_view label) override;
  platform::ShellResult hide(std::string_view label) override;
  platform::ShellResult set_focus(std::string_view label) override;
  // EventFacility
  platform::ShellResult emit(std::string_view event, std::string_view json_payload) override;
  // ExitFacility
  void request_exit(int code) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace larkpin::gtk

namespace larkpin::gtk {

// Opens the display for GTK on the calling thread, which becomes the main
// loop's thread. Only the X11 backend: shortcuts and click-through need it.
std::expected<void, std::string> init_toolkit();

}  // namespace larkpin::gtk
