/*
 * Finds the handler for a command name and decides where it runs. One constant table pairs each
 * name with its failure kind and with a plain, queued or asynchronous handler. invoke_command
 * hands the call to invoke_handler, which searches the table and moves the invocation into the
 * matching runner; if no row matches, it returns false and invoke_command sends the rejection. The
 * public catalogue is copied from the same table, so names and failure kinds are kept in one
 * place.
 */
#include "commands/dispatcher.h"

#include <array>
#include <optional>

#include "base/shown_value.h"

#include "commands/internal/command_run.h"
#include "commands/internal/commands.h"

namespace larkpin::commands {

namespace {

// Exactly one of `sync` and `async` is set, and `queue` only goes with `sync`. The three helpers
// below keep this rule, so rows should be built through them and not by hand.
struct Entry {
  CommandInfo info;
  commands::SyncCommand sync;
  commands::AsyncCommand async;
  // A synchronous command that may wait on a device tool, on the lock a
  // device tool run holds, or on the secret service, runs in its queue
  // instead of on the main loop.
  std::optional<SerialQueue> queue;
};

constexpr Entry sync_entry(std::string_view name, FailureKind failure, commands::SyncCommand fn) {
  return Entry{{name, false, failure}, fn, nullptr, std::nullopt};
}
// Takes an ordinary synchronous handler; only the queue value separates it from sync_entry. Moving
// a command on or off the main loop is thus a change to its row, not to its handler.
constexpr Entry queued_entry(std::string_view name, FailureKind failure, SerialQueue queue, commands::SyncCommand fn) {
  return Entry{{name, false, failure}, fn, nullptr, queue};
}
constexpr Entry async_entry(std::string_view name, FailureKind failure, commands::AsyncCommand fn) {
  return Entry{{name, true, failure}, nullptr, fn, std::nullopt};
}

// Short names for the table rows. A row's kind should agree with the error its handler rejects
// with, so that the page sees the same form of record when the body throws.
constexpr FailureKind kText = FailureKind::PlainText;
constexpr FailureKind kApi = FailureKind::CaptureApi;
constexpr FailureKind kCapture = FailureKind::CaptureCommand;
constexpr FailureKind kCloud = FailureKind::Cloud;
constexpr FailureKind kSettings = FailureKind::Settings;
// Commands sharing a queue run in call order. The session commands share one because they work on
// the same device session, while listing and pairing each have their own and are not ordered with
// them.
constexpr SerialQueue kSession = SerialQueue::DeviceSession;
constexpr SerialQueue kListing = SerialQueue::DeviceListing;
constexpr SerialQueue kPairing = SerialQueue::CompanionPairing;

namespace c = commands;

// The size is written out, so a row too many does not compile, but a row too few leaves an entry
// with an empty name and null handlers. Change the number together with the rows. The names are
// what the page sends, so renaming one breaks its callers.
const std::array<Entry, 54> kEntries{{
    sync_entry("capture_support", kText, c::capture_support),
    sync_entry("request_accessibility_permission", kText, c::request_accessibility_permission),
    sync_entry("request_screen_recording_permission", kText, c::request_screen_recording_permission),
    sync_entry("request_input_monitoring_permission", kText, c::request_input_monitoring_permission),
    sync_entry("open_accessibility_settings", kApi, c::open_permission_settings),
    sync_entry("open_screen_recording_settings", kApi, c::open_permission_settings),
    sync_entry("open_input_monitoring_settings", kApi, c::open_permission_settings),
    sync_entry("prepare_input_monitoring_setup", kApi, c::prepare_input_monitoring_setup),
    sync_entry("start_smart_capture", kCapture, c::start_smart_capture),
    sync_entry("pause_smart_capture", kCapture, c::pause_smart_capture),
    sync_entry("resume_smart_capture", kCapture, c::resume_smart_capture),
    sync_entry("create_manual_step", kCapture, c::create_manual_step),
    sync_entry("smart_capture_snapshot", kText, c::smart_capture_snapshot),
    queued_entry("start_device_capture", kCapture, kSession, c::start_device_capture),
    queued_entry("pause_device_capture", kCapture, kSession, c::pause_device_capture),
    queued_entry("resume_device_capture", kCapture, kSession, c::resume_device_capture),
    queued_entry("create_manual_device_step", kCapture, kSession, c::create_manual_device_step),
    queued_entry("finalize_device_capture", kCapture, kSession, c::finalize_device_capture),
    queued_entry("device_capture_snapshot", kText, kSession, c::device_capture_snapshot),
    queued_entry("select_device_capture_target", kCapture, kSession, c::select_device_capture_target),
    sync_entry("session_clips", kText, c::session_clips),
    sync_entry("reveal_capture", kApi, c::reveal_capture),
    sync_entry("capture_window_options", kText, c::capture_window_options),
    queued_entry("device_inventory", kText, kListing, c::device_inventory),
    sync_entry("desktop_connection_snapshot", kText, c::desktop_connection_snapshot),
    sync_entry("begin_desktop_connection", kCloud, c::begin_desktop_connection),
    sync_entry("disconnect_desktop_connection", kCloud, c::disconnect_desktop_connection),
    sync_entry("open_studio_url", kCloud, c::open_studio_url),
    queued_entry("companion_snapshot", kText, kPairing, c::companion_snapshot),
    queued_entry("reset_companion_pairing", kText, kPairing, c::reset_companion_pairing),
    sync_entry("recoverable_sessions", kCapture, c::recoverable_sessions),
    sync_entry("preserve_recovered_capture", kCapture, c::preserve_recovered_capture),
    sync_entry("discard_recovered_capture", kCapture, c::discard_recovered_capture),
    sync_entry("read_capture_manifest", kCloud, c::read_capture_manifest),
    sync_entry("quit_desktop_app", kText, c::quit_desktop_app),
    async_entry("open_saved_capture", kCloud, c::open_saved_capture),
    async_entry("inspect_video_capture", kCloud, c::inspect_video_capture),
    async_entry("upload_capture_to_cloud", kCloud, c::upload_capture_to_cloud),
    async_entry("upload_video_capture_to_cloud", kCloud, c::upload_video_capture_to_cloud),
    async_entry("finalize_smart_capture", kCapture, c::finalize_smart_capture),
    async_entry("select_smart_capture_target", kCapture, c::select_smart_capture_target),
    async_entry("select_mirrored_device_target", kCapture, c::select_mirrored_device_target),
    async_entry("capture_with_picker", kApi, c::capture_with_picker),
    async_entry("choose_capture_root", kSettings, c::choose_capture_root),
    async_entry("show_countdown_overlay", kApi, c::show_countdown_overlay),
    async_entry("hide_countdown_overlay", kText, c::hide_countdown_overlay),
    sync_entry("desktop_settings", kSettings, c::desktop_settings),
    sync_entry("set_capture_mode", kSettings, c::set_capture_mode),
    sync_entry("set_capture_audio", kSettings, c::set_capture_audio),
    sync_entry("set_clip_length", kSettings, c::set_clip_length),
    sync_entry("set_start_delay", kSettings, c::set_start_delay),
    sync_entry("set_delete_after_upload", kSettings, c::set_delete_after_upload),
    sync_entry("set_capture_root", kSettings, c::set_capture_root),
    sync_entry("shortcut_bindings", kText, c::shortcut_bindings),
}};

// Both sizes must change together, because the loop runs to the size of kEntries and writes into
// `out` at the same index. The order is that of the table.
const std::array<CommandInfo, 54> kCatalogue = [] {
  std::array<CommandInfo, 54> out{};
  for (std::size_t k = 0; k < kEntries.size(); ++k) out[k] = kEntries[k].info;
  return out;
}();

}  // namespace

// The span looks at an array with static lifetime, so callers may keep it for as long as the
// program runs.
std::span<const CommandInfo> command_catalogue() { return kCatalogue; }

std::string not_found_text(std::string_view command) { return "Command " + shown_value(command) + " not found"; }

bool invoke_handler(App& app, page_bridge::Invocation invocation) {
  const Entry* entry = nullptr;
  // A linear search from the top that stops at the first equal name. A second row with the same
  // name would never be reached.
  for (const Entry& e : kEntries) {
    if (e.info.name == invocation.command) {
      entry = &e;
      break;
    }
  }
  // Nothing has been moved out or answered yet, but the invocation ends with this function. A
  // caller that wants to answer an unknown name must have kept the reply itself.
  if (!entry) return false;
  // The queue has to be tested first, because a queued entry also has `sync` set. With the two
  // tests swapped, start_device_capture would run on the calling thread and hold up the main loop.
  if (entry->queue) start_queued_command(app, std::move(invocation), entry->sync, entry->info.failure, *entry->queue);
  else if (entry->sync) run_sync_command(app, std::move(invocation), entry->sync, entry->info.failure);
  else start_async_command(app, std::move(invocation), entry->async, entry->info.failure);
  // True says that the call was handed to a runner, not that it succeeded or has finished. Queued
  // and asynchronous commands may still be waiting.
  return true;
}

void invoke_command(App& app, page_bridge::Invocation invocation) {
  // The name and the reply are copied before the invocation is moved away, since both are needed
  // afterwards if no row matches. For a matched name the copies go unused, as the runner does the
  // answering.
  std::string command = invocation.command;
  page_bridge::Reply reply = invocation.reply;
  if (!invoke_handler(app, std::move(invocation))) reply.reject(commands::reject_text(not_found_text(command)).json);
}

}  // namespace larkpin::commands
