/*
 * Builds the tray menu, keeps it in step with the status a capture reports, and turns clicks on it
 * into capture, window and quit actions. A report enters through refresh_menu_bar, which caches it
 * in MenuBarState and applies the matching row of kRows to the tray. A click enters through
 * handle_menu_event; the capture actions read the cached report to decide which capture to
 * address. Capture work runs on the app's runtime, and its failures come back as an event with the
 * main window brought forward. Until the app holds a MenuBarState, refreshes do nothing and
 * readers see an empty report.
 */
#include "commands/menu_bar.h"

#include <array>

#include "commands/app.h"
#include "commands/capture_control.h"
#include "commands/internal/async.h"
#include "commands/internal/target_selection.h"
#include "commands/managers.h"

namespace larkpin::commands {

using capture_records::SessionStatus;

namespace {

constexpr std::string_view kStatusPrefix = "상태 · ";
constexpr std::string_view kTooltipPrefix = "Larkpin · ";
constexpr std::string_view kIdleText = "대기 중";
constexpr std::string_view kRecordWindowText = "앱 창 녹화 시작";
constexpr std::string_view kPauseText = "녹화 일시정지";
constexpr std::string_view kQuitText = "Larkpin 종료";
constexpr std::string_view kQuitAfterText = "녹화를 마친 후 종료";

// Everything refresh_menu_bar changes for one status. The views point at string literals, so a row
// can be kept and read at any time. The open entry has no field here because its text and enabled
// flag stay as they were built.
struct StatusRow {
  std::string_view status_text;
  bool window_on;
  std::string_view window_text;
  bool display_on;
  bool step_on;
  bool pause_on;
  std::string_view pause_text;
  bool finish_on;
  std::string_view quit_text;
  MenuBarIcon icon;
};

// The tray per status, in SessionStatus order.
constexpr std::array<StatusRow, 6> kRows{{
    {"대상 선택됨", true, "선택한 대상 녹화 시작", false, false, false, kPauseText, true, kQuitText, MenuBarIcon::Hidden},
    {"녹화 중", false, kRecordWindowText, false, true, true, kPauseText, true, kQuitAfterText, MenuBarIcon::Red},
    {"일시정지됨", false, kRecordWindowText, false, false, true, "녹화 계속하기", true, kQuitAfterText,
     MenuBarIcon::Amber},
    {"저장 중", false, kRecordWindowText, false, false, false, kPauseText, false, kQuitAfterText, MenuBarIcon::Amber},
    {"녹화 완료", true, kRecordWindowText, true, false, false, kPauseText, false, kQuitText, MenuBarIcon::Hidden},
    {"녹화 오류", false, kRecordWindowText, false, false, false, kPauseText, true, kQuitText, MenuBarIcon::Hidden},
}};

// Appends in two steps because two string_views have no operator+.
std::string concat(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

// A report without a status counts as inactive.
bool reports_active(const MenuBarReport& report) { return report.status && capture_records::is_active(*report.status); }

// Falls back to "ready" so that the quit event has a word even before the first report.
std::string_view status_word_of(const MenuBarReport& report) {
  if (!report.status) return "ready";
  return capture_records::word(*report.status);
}

}  // namespace

// The status line is disabled since it is only a label. The capture entries start with the same
// enabled flags as the "녹화 완료" row of kRows: both start entries on; step, pause and finish off.
// Keep the two in agreement when changing either.
std::vector<platform::TrayMenuEntry> initial_menu_entries() {
  using platform::TrayMenuEntry;
  return {
      TrayMenuEntry{false, menu_id::kStatus, concat(kStatusPrefix, kIdleText), false},
      TrayMenuEntry{true, "", "", true},
      TrayMenuEntry{false, menu_id::kRecordWindow, std::string(kRecordWindowText), true},
      TrayMenuEntry{false, menu_id::kRecordDisplay, "화면 전체 녹화 시작", true},
      TrayMenuEntry{false, menu_id::kRecordStep, "수동 장면 남기기", false},
      TrayMenuEntry{false, menu_id::kRecordPause, std::string(kPauseText), false},
      TrayMenuEntry{false, menu_id::kRecordFinish, "녹화 완료하고 저장", false},
      TrayMenuEntry{true, "", "", true},
      TrayMenuEntry{false, menu_id::kOpen, "Larkpin 열기", true},
      TrayMenuEntry{false, menu_id::kTrayQuit, std::string(kQuitText), true},
  };
}

// Each step that fails ends the build with its error text, and no state is then returned. The
// returned state must be reachable through app.try_state before refresh_menu_bar can have an
// effect.
std::expected<std::shared_ptr<MenuBarState>, std::string> build_menu_bar(App& app) {
  if (!app.shell().tray) return std::unexpected(std::string("no tray facility"));
  auto icon = decode_menu_bar_icon(kIconBlack);
  if (!icon) return std::unexpected(icon.error());
  platform::TrayIconSpec spec;
  spec.id = menu_id::kTray;
  spec.icon = std::move(*icon);
  spec.menu = initial_menu_entries();
  spec.menu_on_left_click = true;
  spec.tooltip = concat(kTooltipPrefix, kIdleText);
  auto tray = app.shell().tray->build_tray(spec);
  if (!tray) return std::unexpected(tray.error());
  // The tray is built with the black icon and hidden straight away; it appears once a status whose
  // row asks for red or amber is reported.
  if (auto hidden = set_menu_bar_icon(**tray, MenuBarIcon::Hidden); !hidden) return std::unexpected(hidden.error());
  return std::make_shared<MenuBarState>(std::move(*tray));
}

// Hiding leaves the image alone. For a colour the embedded PNG is decoded and recoloured on each
// call, and the image is set before the tray becomes visible so that the previous colour does not
// flash up. A decoding failure returns before the tray is touched.
std::expected<void, std::string> set_menu_bar_icon(platform::TrayIcon& tray, MenuBarIcon icon) {
  if (icon == MenuBarIcon::Hidden) return tray.set_visible(false);
  auto image = decode_menu_bar_icon(icon == MenuBarIcon::Red ? kIconRed : kIconAmber);
  if (!image) return std::unexpected(image.error());
  if (auto r = tray.set_icon(*image); !r) return r;
  return tray.set_visible(true);
}

void refresh_menu_bar(App& app, CaptureSide side, SessionStatus status) {
  auto* state = app.try_state<MenuBarState>();
  if (!state) return;
  // A repeat of the cached side and status stops here and spares the tray calls. The same status
  // from the other side is a different report and goes on.
  if (!state->store(MenuBarReport{side, status})) return;
  // The enum value is the index, so a new SessionStatus needs its row at the same position and a
  // larger array. For example, the "일시정지됨" row enables pause with the text "녹화 계속하기", disables
  // step and turns the icon amber.
  const StatusRow& row = kRows[static_cast<std::size_t>(status)];
  platform::TrayIcon& tray = state->tray();
  (void)tray.set_item_text(menu_id::kStatus, concat(kStatusPrefix, row.status_text));
  (void)tray.set_item_text(menu_id::kRecordWindow, row.window_text);
  (void)tray.set_item_enabled(menu_id::kRecordWindow, row.window_on);
  (void)tray.set_item_enabled(menu_id::kRecordDisplay, row.display_on);
  (void)tray.set_item_enabled(menu_id::kRecordStep, row.step_on);
  (void)tray.set_item_text(menu_id::kRecordPause, row.pause_text);
  (void)tray.set_item_enabled(menu_id::kRecordPause, row.pause_on);
  (void)tray.set_item_enabled(menu_id::kRecordFinish, row.finish_on);
  (void)tray.set_item_text(menu_id::kTrayQuit, row.quit_text);
  (void)tray.set_tooltip(concat(kTooltipPrefix, row.status_text));
  (void)set_menu_bar_icon(tray, row.icon);
}

MenuBarReport menu_bar_capture_state(App& app) {
  auto* state = app.try_state<MenuBarState>();
  if (!state) return {};
  return state->cached();
}

// An active cached status answers without asking the managers. If a desktop recording runs and a
// device capture then reports completion, the cache is inactive and the second check still finds
// the recording.
bool is_capture_active(App& app) {
  if (reports_active(menu_bar_capture_state(app))) return true;
  // The cache holds only the last report of either kind of capture.
  return active_capture_status(app).has_value();
}

// Focus comes last because a minimised or hidden window cannot usefully take it. Failures are
// ignored.
void show_main_window(App& app) {
  auto* windows = app.shell().windows;
  if (!windows) return;
  (void)windows->unminimize(kMainWindowLabel);
  (void)windows->show(kMainWindowLabel);
  (void)windows->set_focus(kMainWindowLabel);
}

void block_quit(App& app) {
  const MenuBarReport report = menu_bar_capture_state(app);
  std::string_view word = status_word_of(report);
  if (!reports_active(report)) {
    // The other kind of capture is still active although the cache was
    // overwritten: report that capture's status.
    if (auto active = active_capture_status(app)) word = capture_records::word(*active);
  }
  show_main_window(app);
  // The literal parts have no quotes around the word; append_json_string adds them with any
  // escaping. With nothing reported and no active capture the payload is {"status":"ready"}.
  std::string payload = "{\"status\":";
  json::append_json_string(payload, word);
  payload += '}';
  (void)app.emit(events::kQuitBlocked, payload);
}

// An active capture keeps the program running and the request is dropped, not queued: the user has
// to quit again after the capture ends.
void request_quit(App& app) {
  if (is_capture_active(app)) {
    block_quit(app);
    return;
  }
  if (app.shell().exit) app.shell().exit->request_exit(0);
}

void report_menu_bar_capture_failure(App& app, const capture_records::CaptureCommandError& error) {
  // Closing the picker is the user's own choice, so it raises neither a window nor an event.
  if (error.code == capture_records::CaptureErrorCode::PickerCancelled) return;
  show_main_window(app);
  std::string payload = json::compact_text([&error](json::Writer& w) { return write_json(w, error); });
  (void)app.emit(events::kMenuBarCaptureFailed, payload);
}

void run_menu_capture_action(App& app, MenuCaptureItem item) {
  const MenuBarReport report = menu_bar_capture_state(app);
  CaptureAction action = CaptureAction::ManualStep;
  switch (item) {
    case MenuCaptureItem::Step: action = CaptureAction::ManualStep; break;
    case MenuCaptureItem::Pause:
      // An empty status compares unequal to Paused, so with nothing reported the entry means
      // pause.
      action = report.status == SessionStatus::Paused ? CaptureAction::Resume : CaptureAction::Pause;
      break;
    case MenuCaptureItem::Finish: action = CaptureAction::Finalize; break;
  }
  App* handle = &app;
  // Side and action are fixed at the click, so a report arriving before the task runs cannot
  // redirect it. The task holds a bare pointer to the app, which must outlive it.
  app.runtime().spawn_blocking([handle, side = report.side, action] {
    auto result = run_capture_action(*handle, side, action);
    if (!result) report_menu_bar_capture_failure(*handle, result.error());
  });
}

namespace {
async::Task<void> menu_bar_start_capture(App& app, capture_records::TargetKind kind) {
  const MenuBarReport report = menu_bar_capture_state(app);
  // A target is already selected: start on the side that reported it, ignoring the clicked kind
  // and skipping the picker.
  if (report.status == SessionStatus::Ready) {
    auto started = run_capture_action(app, report.side, CaptureAction::Start);
    if (!started) report_menu_bar_capture_failure(app, started.error());
    co_return;
  }
  auto selecting = select_smart_target(app, capture_backend::desktop_target_request(kind, std::nullopt));
  auto selected = co_await std::move(selecting);
  if (!selected) {
    report_menu_bar_capture_failure(app, selected.error());
    co_return;
  }
  // The target just picked is a desktop one, so the start goes to Desktop even when the cached
  // report came from a device.
  auto started = run_capture_action(app, CaptureSide::Desktop, CaptureAction::Start);
  if (!started) report_menu_bar_capture_failure(app, started.error());
}
}  // namespace

void spawn_menu_bar_start_capture(App& app, capture_records::TargetKind kind) {
  async::spawn(app.runtime(), menu_bar_start_capture(app, kind));
}

// Compares by content. The status entry and unknown ids fall through with no effect.
void handle_menu_event(App& app, std::string_view id) {
  if (id == menu_id::kOpen) show_main_window(app);
  else if (id == menu_id::kTrayQuit) request_quit(app);
  else if (id == menu_id::kRecordStep) run_menu_capture_action(app, MenuCaptureItem::Step);
  else if (id == menu_id::kRecordPause) run_menu_capture_action(app, MenuCaptureItem::Pause);
  else if (id == menu_id::kRecordFinish) run_menu_capture_action(app, MenuCaptureItem::Finish);
  else if (id == menu_id::kRecordWindow) spawn_menu_bar_start_capture(app, capture_records::TargetKind::Window);
  else if (id == menu_id::kRecordDisplay) spawn_menu_bar_start_capture(app, capture_records::TargetKind::Display);
}

}  // namespace larkpin::commands
