/*
 * Holds the shell's state: the window records, the handlers set by the application, the page
 * bridge and the exit code. Records are owned by the map under their label and can also be found
 * by view id or content manager. The separate label set mirrors the map's keys and has its own
 * lock.
 */
#pragma once
// The inside of GtkShell, shared by its source files. Main loop only, except
// the label set, which has_window reads from any thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/gtk/gtk_shell.h"

namespace larkpin::gtk {

// One open window. The GTK pointers are plain ones that this struct does not release;
// gtk_widget_destroy on the window ends them, and the destroy signal then removes the record.
struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Zero means not assigned yet, as the counter starts at 1.
  std::uint64_t view_id = 0;
  bool bridge = false;
  // The wanted state, kept so that it can be applied once the window is realized.
  bool ignore_cursor = false;
  std::vector<std::string> drag_paths;
};

// Also implements the window operations that pages may ask for, so build hands this object itself
// to the bridge.
struct GtkShell::Impl final : page_bridge::PageWindowOperations {
  explicit Impl(GtkShell& owner);

  GtkShell& owner;
  // Null until build; create_window refuses while it is.
  const manifest::AppContext* context = nullptr;
  std::filesystem::path app_data_dir;
  // Asset reads run on their own threads; the file system holds no state.
  platform::PosixFileSystem files;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<page_bridge::PageBridge> bridge;
  page_bridge::PageBridge::CommandSink commands;
  std::function<bool(std::string_view, WindowEvent)> window_events;
  std::function<bool(int)> exit_requests;
  ShellObserver* observer = nullptr;
  int exit_code = 0;
  bool loop_running = false;
  std::uint64_t next_view_id = 1;
  // The transparent comparison lets find search with a string_view without building a string.
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;

  std::mutex labels_mutex;
  // Changed together with windows, on the main loop and under the mutex.
  std::set<std::string, std::less<>> labels;

  // The result is valid only until that window is destroyed.
  ShellWindow* find(std::string_view label);
  ShellWindow* find_view(std::uint64_t view_id);
  ShellWindow* find_content(WebKitUserContentManager* content);

  // web_view.cpp
  void register_schemes();
  WebKitWebView* make_web_view(ShellWindow& record, bool transparent);
  void deliver_script(std::uint64_t view_id, const std::string& script);
  void on_script_message(ShellWindow& record, WebKitJavascriptResult* result);

  // gtk_shell.cpp
  platform::ShellResult create_window(const platform::WebViewWindowOptions& options, bool bridge,
                                      std::optional<std::pair<int, int>> min_size, bool center,
                                      std::optional<std::pair<int, int>> size = std::nullopt);
  void destroyed(ShellWindow* record);
  void apply_input_shape(ShellWindow& record);

  // window_ops.cpp (PageWindowOperations)
  platform::ShellResult set_title(std::string_view label, std::string_view title) override;
  platform::ShellResult begin_move(std::string_view label) override;
  platform::ShellResult toggle_maximize(std::string_view label) override;
  platform::ShellResult drag_out(std::string_view label, const std::vector<std::string>& paths,
                                 std::string_view image_data_url) override;
};

inline std::string no_window_text(std::string_view label) { return "window `" + std::string(label) + "` not found"; }

}  // namespace larkpin::gtk
