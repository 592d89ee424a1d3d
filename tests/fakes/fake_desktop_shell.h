#pragma once
// A headless desktop shell that records everything the command layer asks of
// it: windows and their options, events in emission order, exit requests,
// opened URLs and revealed paths, folder dialogs (answered from a queue), the
// tray (entries, texts, flags, tooltip, icon, visibility, and a call log) and
// the registered accelerators. Used by the shell tests and the test host.

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accelerators.h"
#include "platform/app_paths.h"
#include "platform/desktop_shell.h"
#include "platform/dialogs.h"
#include "platform/tray.h"

namespace larkpin::fakes {

struct RecordedEvent {
  std::uint64_t seq = 0;
  std::string name;
  std::string payload;  // JSON text
};

struct RecordedWindow {
  platform::WebViewWindowOptions options;
  bool visible = true;
  bool minimized = false;
  bool focused = false;
  bool ignore_cursor_events = false;
};

class FakeTrayIcon final : public platform::TrayIcon {
 public:
  explicit FakeTrayIcon(platform::TrayIconSpec spec);
  platform::TrayResult set_item_text(std::string_view item_id, std::string_view text) override;
  platform::TrayResult set_item_enabled(std::string_view item_id, bool enabled) override;
  platform::TrayResult set_tooltip(std::string_view text) override;
  platform::TrayResult set_icon(const platform::RgbaImage& image) override;
  platform::TrayResult set_visible(bool visible) override;

  // Call log entries: "text <id> <text>", "enabled <id> true|false",
  // "tooltip <text>", "icon <r>,<g>,<b>", "visible true|false".
  std::vector<std::string> calls() const;
  void clear_calls();
  platform::TrayIconSpec state() const;  // current entries, tooltip, icon
  bool visible() const;
  // Makes every later call fail with this text (none: succeed).
  void fail_calls(std::optional<std::string> text);

 private:
  platform::TrayResult record(std::string call);
  mutable std::mutex mutex_;
  platform::TrayIconSpec spec_;
  bool visible_ = true;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
};

class FakeDesktopShell final : public platform::WindowFacility,
                               public platform::EventFacility,
                               public platform::ExitFacility,
                               public platform::OpenerFacility,
                               public platform::DialogFacility,
                               public platform::TrayFacility,
                               public platform::GlobalShortcutFacility {
 public:
  FakeDesktopShell();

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
  // OpenerFacility
  platform::ShellResult open_url(std::string_view url) override;
  platform::ShellResult reveal_file(const std::filesystem::path& path) override;
  // DialogFacility
  void pick_folder(const platform::FolderDialogOptions& options,
                   std::function<void(std::optional<platform::PickedItem>)> callback) override;
  // TrayFacility
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> build_tray(const platform::TrayIconSpec& spec) override;
  // GlobalShortcutFacility
  std::expected<void, std::string> register_accelerator(const platform::Accelerator& accelerator) override;

  // ---- recorded state and knobs ----
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_after(std::uint64_t seq) const;
  // Waits until at least count events were emitted; false on timeout.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const;
  std::vector<int> exit_requests() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> revealed_paths() const;
  std::vector<std::string> window_calls() const;  // "close countdown", "show main", …
  std::map<std::string, RecordedWindow> windows() const;
  std::vector<std::optional<std::string>> dialog_titles() const;
  std::vector<platform::Accelerator> registered_accelerators() const;
  bool is_registered(const platform::Accelerator& accelerator) const;
  std::shared_ptr<FakeTrayIcon> tray() const;
  std::vector<std::string> stderr_lines() const;
  void add_stderr_line(std::string line);
  // A window operation of the page (set_title, begin_move, …) on a window.
  void page_window_operation(std::string_view label, std::string_view op, std::string_view detail);

  // Queues folder-dialog answers (a path, or none for a cancel). With an
  // empty queue a dialog is cancelled; an answer starting with "url:" is an
  // address that names no local file.
  void queue_dialog_answers(std::vector<std::optional<std::string>> answers);
  void refuse_accelerator(const platform::Accelerator& accelerator, std::string text);
  void fail_open_url(std::optional<std::string> text);
  void fail_reveal(std::optional<std::string> text);
  void fail_window_creation(std::optional<std::string> text);
  void fail_emit(std::optional<std::string> text);
  void fail_tray_build(std::optional<std::string> text);

  // The recorded state as JSON (GET /shell of the test host).
  std::string state_json() const;

 private:
  platform::ShellResult window_op(std::string_view op, std::string_view label);
  mutable std::mutex mutex_;
  mutable std::condition_variable events_changed_;
  std::map<std::string, RecordedWindow> windows_;
  std::vector<std::string> window_calls_;
  std::vector<RecordedEvent> events_;
  std::vector<int> exits_;
  std::vector<std::string> urls_;
  std::vector<std::string> revealed_;
  std::deque<std::optional<std::string>> dialog_answers_;
  std::vector<std::optional<std::string>> dialog_titles_;
  std::vector<platform::Accelerator> registered_;
  std::map<std::uint32_t, std::string> refused_;  // (modifiers << 8 | key) → text
  std::shared_ptr<FakeTrayIcon> tray_;
  std::vector<std::string> stderr_lines_;
  std::optional<std::string> fail_open_, fail_reveal_, fail_window_, fail_emit_, fail_tray_;
};

}  // namespace larkpin::fakes
