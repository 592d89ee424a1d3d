/*
 * Carries calls and news between the command layer and the device capture manager. Commands go
 * straight to manager_, which keeps the session; its changes come back through host_, which
 * refreshes the menu bar and emits an event. No session state is held here, so each query asks the
 * manager afresh.
 */
#include "device_capture/commands_adapter/commands_device_capture.h"

#include "commands/menu_bar.h"
#include "commands/settings.h"

namespace larkpin::device_capture {

std::expected<std::filesystem::path, std::string> CommandsDeviceSessionHost::app_data_dir() {
  auto dir = commands::app_data_dir(app_);
  // Only the message crosses over, as the host interface reports errors as plain strings.
  if (!dir) return std::unexpected(dir.error().message);
  return *dir;
}

// The menu bar is refreshed before the event goes out. The result of emit is dropped, so a failed
// delivery is not reported to the manager.
void CommandsDeviceSessionHost::publish(const SessionSnapshot& snapshot) {
  commands::refresh_menu_bar(app_, commands::CaptureSide::Device, snapshot.status);
  (void)app_.emit(commands::events::kSmartCaptureUpdated, capture_records::snapshot_text(snapshot));
}

CommandsDeviceCaptureManager::CommandsDeviceCaptureManager(commands::App& app, DeviceTools tools,
                                                           capture_folder::MonotonicClock& clock)
    : host_(app), manager_(DeviceCaptureServices{tools, clock, host_}) {}

std::optional<SessionSnapshot> CommandsDeviceCaptureManager::snapshot() { return manager_.snapshot(); }

std::optional<std::filesystem::path> CommandsDeviceCaptureManager::open_session_folder() {
  auto published = manager_.published_session();
  // Without a published session there is no folder to open, which is an empty result and not an
  // error.
  if (!published) return std::nullopt;
  return std::move(published->folder);
}

std::optional<SessionStatus> CommandsDeviceCaptureManager::session_status() {
  auto published = manager_.published_session();
  if (!published) return std::nullopt;
  return published->status;
}

// The App argument is left unused here and in the commands below: host_ was bound to the
// application at construction.
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::select_target(
    commands::App&, const DeviceTarget& target, const std::optional<std::string>& custom_adb_path) {
  return manager_.select_target(target, custom_adb_path);
}
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::start_recording(commands::App&) {
  return manager_.start_recording();
}
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::pause_session(commands::App&) {
  return manager_.pause_session();
}
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::resume_session(commands::App&) {
  return manager_.resume_session();
}
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::create_manual_step(commands::App&) {
  return manager_.create_manual_step();
}
commands::CaptureResult<SessionSnapshot> CommandsDeviceCaptureManager::finalize_session(commands::App&) {
  return manager_.finalize_session();
}
commands::JsonText CommandsDeviceCaptureManager::list_devices(const std::optional<std::string>& custom_adb_path) {
  // There is no error result to return, because a failure of adb travels inside the text as
  // adbError.
  return commands::JsonText{device_inventory_text(manager_.list_devices(custom_adb_path))};
}

}  // namespace larkpin::device_capture
