// The settings commands and shortcut_bindings.

#include "commands/capture_control.h"
#include "commands/internal/commands.h"
#include "commands/settings_commands.h"
#include "commands/shortcuts.h"

namespace larkpin::commands {

// The one path in this file for changing the capture root. An empty optional is handed on as it
// is, meaning that no root was given.
SettingsResult<SettingsView> apply_capture_root(App& app, std::optional<std::filesystem::path> root) {
  // Both are always asked, smart first; no two locks are held at once. The
  // device side answers from its published status, never waiting on a tool.
  auto smart = app.state<SmartCaptureManager>().snapshot();
  auto device = app.state<DeviceCaptureManager>().session_status();
  // Either side being active is enough: an idle desktop with a device recording gives true. The
  // flag is only passed along, and the settings manager decides what a running capture means for
  // the change.
  bool running = is_active_snapshot(smart) || is_active_status(device);
  return app.state<SettingsManager>().set_capture_root(app, std::move(root), running);
}

namespace commands {

namespace {
// Each command that changes a setting answers with the full settings view, so the page can refresh
// from the reply without a second call.
page_bridge::Answer view_answer(const SettingsResult<SettingsView>& result) {
  if (!result) return reject_record(result.error());
  return resolve_record(*result);
}
}  // namespace

page_bridge::Answer desktop_settings(App& app, const Args&) { return view_answer(app.state<SettingsManager>().view(app)); }

page_bridge::Answer set_capture_mode(App& app, const Args& args) {
  auto& settings = app.state<SettingsManager>();
  auto mode = args.read<CaptureMode>("mode");
  if (!mode) return reject_text(mode.error());
  auto view = settings.set_capture_mode(app, *mode);
  // Preloading waits for the setting to be accepted; a refused change or a switch to another mode
  // starts nothing.
  if (view && *mode == CaptureMode::Video) {
    // The task captures a bare pointer, so the preloader has to outlive it. The work runs on a
    // blocking thread and the answer does not wait for it, nor does it report how the preload
    // went.
    if (auto* media = app.try_state<VideoMediaPreloader>()) app.runtime().spawn_blocking([media] { media->preload(); });
  }
  return view_answer(view);
}

page_bridge::Answer set_capture_audio(App& app, const Args& args) {
  auto& settings = app.state<SettingsManager>();
  auto enabled = args.flag("enabled");
  if (!enabled) return reject_text(enabled.error());
  return view_answer(settings.set_capture_audio(app, *enabled));
}

page_bridge::Answer set_clip_length(App& app, const Args& args) {
  auto& settings = app.state<SettingsManager>();
  // A value that is not a ClipLength is rejected here, before the settings are touched. The start
  // delay is handled the same way.
  auto length = args.read<ClipLength>("length");
  if (!length) return reject_text(length.error());
  return view_answer(settings.set_clip_length(app, *length));
}

page_bridge::Answer set_start_delay(App& app, const Args& args) {
  auto& settings = app.state<SettingsManager>();
  auto delay = args.read<StartDelay>("delay");
  if (!delay) return reject_text(delay.error());
  return view_answer(settings.set_start_delay(app, *delay));
}

page_bridge::Answer set_delete_after_upload(App& app, const Args& args) {
  auto& settings = app.state<SettingsManager>();
  auto value = args.flag("value");
  if (!value) return reject_text(value.error());
  return view_answer(settings.set_delete_after_upload(app, *value));
}

page_bridge::Answer set_capture_root(App& app, const Args& args) {
  auto root = args.optional_path_string("root");
  if (!root) return reject_text(root.error());
  std::optional<std::filesystem::path> path;
  // The first star opens the argument result, the second the optional inside it. When no root was
  // given, `path` stays empty instead of becoming a path of zero length.
  if (*root) path = std::filesystem::path(**root);
  return view_answer(apply_capture_root(app, std::move(path)));
}

page_bridge::Answer shortcut_bindings(App& app, const Args&) {
  return resolve_record(app.state<ShortcutRegistry>().copy());
}

}  // namespace commands
}  // namespace larkpin::commands
