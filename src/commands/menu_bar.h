#pragma once
// The tray menu bar: its ten entries, the status table applied
// by refresh_menu_bar, the cached (capture side, status) report with its
// last-report-wins rule, the icon recolouring, menu routing and the quit
// guard. The quit guard and is_capture_active look at both capture managers
// as well as the cache, since either kind of capture can overwrite the cache.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "capture_records/capture_command_error.h"
#include "capture_records/enums.h"
#include "commands/capture_side.h"
#include "platform/tray.h"

namespace larkpin::commands {

class App;

namespace menu_id {
inline constexpr const char* kTray = "larkpin-menu-bar";
inline constexpr const char* kStatus = "larkpin-status";
inline constexpr const char* kRecordWindow = "larkpin-record-window";
inline constexpr const char* kRecordDisplay = "larkpin-record-display";
inline constexpr const char* kRecordStep = "larkpin-record-step";
inline constexpr const char* kRecordPause = "larkpin-record-pause";
inline constexpr const char* kRecordFinish = "larkpin-record-finish";
inline constexpr const char* kOpen = "larkpin-open";
inline constexpr const char* kTrayQuit = "larkpin-tray-quit";
}  // namespace menu_id

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
inline constexpr Rgb kIconBlack{0, 0, 0};
inline constexpr Rgb kIconRed{0xE5, 0x48, 0x4D};
inline constexpr Rgb kIconAmber{0xF5, 0xA5, 0x24};

// The last status a capture reported to the tray, and which capture it was.
struct MenuBarReport {
  CaptureSide side = CaptureSide::Desktop;
  std::optional<capture_records::SessionStatus> status;  // none: nothing reported yet
  bool operator==(const MenuBarReport&) const = default;
};

class MenuBarState {
 public:
  explicit MenuBarState(std::shared_ptr<platform::TrayIcon> tray) : tray_(std::move(tray)) {}
  platform::TrayIcon& tray() { return *tray_; }
  MenuBarReport cached() const {
    std::lock_guard lock(mutex_);
    return report_;
  }
  // Stores the report unless it equals the cache; true when it was stored.
  bool store(const MenuBarReport& report) {
    std::lock_guard lock(mutex_);
    if (report_ == report) return false;
    report_ = report;
    return true;
  }

 private:
  std::shared_ptr<platform::TrayIcon> tray_;
  mutable std::mutex mutex_;  // the tray's lock; guards the cached report only
  MenuBarReport report_;
};

enum class MenuBarIcon : std::uint8_t { Hidden, Red, Amber };

// The ten entries with their texts and enabled flags at start.
std::vector<platform::TrayMenuEntry> initial_menu_entries();

std::expected<std::shared_ptr<MenuBarState>, std::string> build_menu_bar(App& app);
void refresh_menu_bar(App& app, CaptureSide side, capture_records::SessionStatus status);
std::expected<void, std::string> set_menu_bar_icon(platform::TrayIcon& tray, MenuBarIcon icon);
std::expected<platform::RgbaImage, std::string> decode_menu_bar_icon(Rgb colour);
// The same recolouring on any PNG (the embedded icon is one of them).
std::expected<platform::RgbaImage, std::string> recolour_png_icon(std::span<const unsigned char> png, Rgb colour);

enum class MenuCaptureItem : std::uint8_t { Step, Pause, Finish };

void handle_menu_event(App& app, std::string_view id);
void run_menu_capture_action(App& app, MenuCaptureItem item);
// Starts the record-window / record-display task on the async runtime.
void spawn_menu_bar_start_capture(App& app, capture_records::TargetKind kind);
void report_menu_bar_capture_failure(App& app, const capture_records::CaptureCommandError& error);
// The cached report; nothing reported when the tray was never built.
MenuBarReport menu_bar_capture_state(App& app);
bool is_capture_active(App& app);
void request_quit(App& app);
void block_quit(App& app);
void show_main_window(App& app);

extern const unsigned char kMenuBarIconPng[];
extern const std::size_t kMenuBarIconPngSize;

}  // namespace larkpin::commands
