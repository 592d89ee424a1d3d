#include "commands/dispatcher.h"

#include <array>

#include "commands/internal/commands.h"

namespace larkpin::commands {

namespace {

struct Entry {
  CommandInfo info;
  commands::SyncCommand sync;
  commands::AsyncCommand async;
};

constexpr Entry sync_entry(std::string_view name, commands::SyncCommand fn) { return Entry{{name, false}, fn, nullptr}; }
constexpr Entry async_entry(std::string_view name, commands::AsyncCommand fn) { return Entry{{name, true}, nullptr, fn}; }

namespace c = commands;

const std::array<Entry, 54> kEntries{{
    sync_entry("capture_support", c::capture_support),
    sync_entry("request_accessibility_permission", c::request_accessibility_permission),
    sync_entry("request_screen_recording_permission", c::request_screen_recording_permission),
    sync_entry("request_input_monitoring_permission", c::request_input_monitoring_permission),
    sync_entry("open_accessibility_settings", c::open_permission_settings),
    sync_entry("open_screen_recording_settings", c::open_permission_settings),
    sync_entry("open_input_monitoring_settings", c::open_permission_settings),
    sync_entry("prepare_input_monitoring_setup", c::prepare_input_monitoring_setup),
    sync_entry("start_smart_capture", c::start_smart_capture),
    sync_entry("pause_smart_capture", c::pause_smart_capture),
    sync_entry("resume_smart_capture", c::resume_smart_capture),
    sync_entry("create_manual_step", c::create_manual_step),
    sync_entry("smart_capture_snapshot", c::smart_capture_snapshot),
    sync_entry("start_device_capture", c::start_device_capture),
    sync_entry("pause_device_capture", c::pause_device_capture),
    sync_entry("resume_device_capture", c::resume_device_capture),
    sync_entry("create_manual_device_step", c::create_manual_device_step),
    sync_entry("finalize_device_capture", c::finalize_device_capture),
    sync_entry("device_capture_snapshot", c::device_capture_snapshot),
    sync_entry("select_device_capture_target", c::select_device_capture_target),
    sync_entry("session_clips", c::session_clips),
    sync_entry("reveal_capture", c::reveal_capture),
    sync_entry("capture_window_options", c::capture_window_options),
    sync_entry("device_inventory", c::device_inventory),
    sync_entry("desktop_connection_snapshot", c::desktop_connection_snapshot),
    sync_entry("begin_desktop_connection", c::begin_desktop_connection),
    sync_entry("disconnect_desktop_connection", c::disconnect_desktop_connection),
    sync_entry("open_studio_url", c::open_studio_url),
    sync_entry("companion_snapshot", c::companion_snapshot),
    sync_entry("reset_companion_pairing", c::reset_companion_pairing),
    sync_entry("recoverable_sessions", c::recoverable_sessions),
    sync_entry("preserve_recovered_capture", c::preserve_recovered_capture),
    sync_entry("discard_recovered_capture", c::discard_recovered_capture),
    sync_entry("read_capture_manifest", c::read_capture_manifest),
    sync_entry("quit_desktop_app", c::quit_desktop_app),
    async_entry("open_saved_capture", c::open_saved_capture),
    async_entry("inspect_video_capture", c::inspect_video_capture),
    async_entry("upload_capture_to_cloud", c::upload_capture_to_cloud),
    async_entry("upload_video_capture_to_cloud", c::upload_video_capture_to_cloud),
    async_entry("finalize_smart_capture", c::finalize_smart_capture),
    async_entry("select_smart_capture_target", c::select_smart_capture_target),
    async_entry("select_mirrored_device_target", c::select_mirrored_device_target),
    async_entry("capture_with_picker", c::capture_with_picker),
    async_entry("choose_capture_root", c::choose_capture_root),
    async_entry("show_countdown_overlay", c::show_countdown_overlay),
    async_entry("hide_countdown_overlay", c::hide_countdown_overlay),
    sync_entry("desktop_settings", c::desktop_settings),
    sync_entry("set_capture_mode", c::set_capture_mode),
    sync_entry("set_capture_audio", c::set_capture_audio),
    sync_entry("set_clip_length", c::set_clip_length),
    sync_entry("set_start_delay", c::set_start_delay),
    sync_entry("set_delete_after_upload", c::set_delete_after_upload),
    sync_entry("set_capture_root", c::set_capture_root),
    sync_entry("shortcut_bindings", c::shortcut_bindings),
}};

const std::array<CommandInfo, 54> kCatalogue = [] {
  std::array<CommandInfo, 54> out{};
  for (std::size_t k = 0; k < kEntries.size(); ++k) out[k] = kEntries[k].info;
  return out;
}();

void deliver(page_bridge::Reply& reply, const page_bridge::Answer& answer) {
  if (answer.ok) reply.resolve(answer.json);
  else reply.reject(answer.json);
}

async::Task<void> run_async_command(App& app, page_bridge::Invocation invocation, commands::AsyncCommand fn) {
  Args args(invocation.command, invocation.payload);
  auto running = fn(app, args);
  page_bridge::Answer answer = co_await std::move(running);
  deliver(invocation.reply, answer);
}

}  // namespace

std::span<const CommandInfo> command_catalogue() { return kCatalogue; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

bool invoke_handler(App& app, page_bridge::Invocation invocation) {
  const Entry* entry = nullptr;
  for (const Entry& e : kEntries) {
    if (e.info.name == invocation.command) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;
  if (entry->sync) {
    Args args(invocation.command, invocation.payload);
    deliver(invocation.reply, entry->sync(app, args));
    return true;
  }
  async::spawn(app.runtime(), run_async_command(app, std::move(invocation), entry->async));
  return true;
}

void invoke_command(App& app, page_bridge::Invocation invocation) {
  std::string command = invocation.command;
  page_bridge::Reply reply = invocation.reply;
  if (!invoke_handler(app, std::move(invocation))) reply.reject(commands::reject_text(not_found_text(command)).json);
}

}  // namespace larkpin::commands
