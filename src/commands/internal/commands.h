/*
 * Gives the command bodies one shape and one way to answer. Every body takes the App and its Args
 * and yields a page_bridge::Answer, at once or through a coroutine, so the runners can call it
 * through one of two function pointer types. An Answer pairs a flag, true for resolved and false
 * for rejected, with JSON text; the small helpers here build that pair from ready JSON, plain text
 * or a record.
 */
#pragma once
// The command bodies behind the dispatcher's catalogue. Each
// decodes its arguments in catalogue order and produces its one answer.

#include <string>

#include "json/writer.h"
#include "commands/app.h"
#include "commands/args.h"
#include "commands/internal/async.h"
#include "platform/page_bridge/invocation.h"
#include "commands/managers.h"

namespace larkpin::commands::commands {

using SyncCommand = page_bridge::Answer (*)(App&, const Args&);
using AsyncCommand = async::Task<page_bridge::Answer> (*)(App&, const Args&);

// The string must already be JSON, since it is moved into the answer without quoting or checking.
// Plain words belong in resolve_text.
inline page_bridge::Answer resolve_json(std::string json) { return page_bridge::Answer{true, std::move(json)}; }
inline page_bridge::Answer reject_json(std::string json) { return page_bridge::Answer{false, std::move(json)}; }
// For success without a value. The text is the bare JSON null, whereas resolve_text("null") would
// answer a quoted string.
inline page_bridge::Answer resolve_null() { return page_bridge::Answer{true, "null"}; }
// A rejection with a plain JSON string (argument failures, plain-text errors).
inline page_bridge::Answer reject_text(std::string_view text) {
  // Starts empty because the writer appends. The text busy ends up as "busy" with its quotes, a
  // complete JSON value.
  std::string out;
  json::append_json_string(out, text);
  return page_bridge::Answer{false, std::move(out)};
}
inline page_bridge::Answer resolve_text(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return page_bridge::Answer{true, std::move(out)};
}
// T needs a write_json overload that is visible here or found through the namespaces of its
// arguments; without one the instantiation fails to compile.
template <class T>
std::string record_json(const T& record) {
  return json::compact_text([&record](json::Writer& w) { return write_json(w, record); });
}
template <class T>
page_bridge::Answer resolve_record(const T& record) { return resolve_json(record_json(record)); }
// The page receives an object instead of a string: a CloudError with code login_required, message
// x and retryable false is rejected as {"code":"login_required","message":"x","retryable":false}.
template <class T>
page_bridge::Answer reject_record(const T& record) { return reject_json(record_json(record)); }

page_bridge::Answer snapshot_answer(const CaptureResult<SessionSnapshot>& result);
// Takes what both capture managers' snapshot() returns, where an empty optional is a regular value
// and not a failure.
page_bridge::Answer optional_snapshot_answer(const std::optional<SessionSnapshot>& snapshot);

// Must match SyncCommand exactly, or the body cannot be passed to run_sync_command or
// start_queued_command.
#define LARKPIN_SYNC(name) page_bridge::Answer name(App& app, const Args& args)
// Must match AsyncCommand. Calling such a body runs none of it until the awaitable is awaited or
// spawned, and both parameters are references, so the App and the Args have to outlive the whole
// coroutine.
#define LARKPIN_ASYNC(name) async::Task<page_bridge::Answer> name(App& app, const Args& args)

// capability commands
LARKPIN_SYNC(capture_support);
LARKPIN_SYNC(request_accessibility_permission);
LARKPIN_SYNC(request_screen_recording_permission);
LARKPIN_SYNC(request_input_monitoring_permission);
LARKPIN_SYNC(open_permission_settings);  // the three open-settings commands
LARKPIN_SYNC(prepare_input_monitoring_setup);
// capture control commands
LARKPIN_SYNC(start_smart_capture);
LARKPIN_SYNC(pause_smart_capture);
LARKPIN_SYNC(resume_smart_capture);
LARKPIN_SYNC(create_manual_step);
LARKPIN_SYNC(smart_capture_snapshot);
LARKPIN_SYNC(start_device_capture);
LARKPIN_SYNC(pause_device_capture);
LARKPIN_SYNC(resume_device_capture);
LARKPIN_SYNC(create_manual_device_step);
LARKPIN_SYNC(finalize_device_capture);
LARKPIN_SYNC(device_capture_snapshot);
// Synchronous, unlike the smart selection below, as DeviceCaptureManager::select_target returns
// its result directly.
LARKPIN_SYNC(select_device_capture_target);
LARKPIN_SYNC(session_clips);
LARKPIN_SYNC(reveal_capture);
// commands served by the other managers
LARKPIN_SYNC(capture_window_options);
LARKPIN_SYNC(device_inventory);
LARKPIN_SYNC(desktop_connection_snapshot);
LARKPIN_SYNC(begin_desktop_connection);
LARKPIN_SYNC(disconnect_desktop_connection);
LARKPIN_SYNC(open_studio_url);
LARKPIN_SYNC(companion_snapshot);
LARKPIN_SYNC(reset_companion_pairing);
LARKPIN_SYNC(recoverable_sessions);
LARKPIN_SYNC(preserve_recovered_capture);
LARKPIN_SYNC(discard_recovered_capture);
LARKPIN_SYNC(read_capture_manifest);
LARKPIN_SYNC(quit_desktop_app);
// settings commands
LARKPIN_SYNC(desktop_settings);
LARKPIN_SYNC(set_capture_mode);
LARKPIN_SYNC(set_capture_audio);
LARKPIN_SYNC(set_clip_length);
LARKPIN_SYNC(set_start_delay);
LARKPIN_SYNC(set_delete_after_upload);
LARKPIN_SYNC(set_capture_root);
// global shortcuts
LARKPIN_SYNC(shortcut_bindings);
// the asynchronous commands
LARKPIN_ASYNC(open_saved_capture);
LARKPIN_ASYNC(inspect_video_capture);
// The cloud manager reports an upload through a callback from any thread, which a coroutine can
// await without holding a worker.
LARKPIN_ASYNC(upload_capture_to_cloud);
LARKPIN_ASYNC(upload_video_capture_to_cloud);
LARKPIN_ASYNC(finalize_smart_capture);
LARKPIN_ASYNC(select_smart_capture_target);
LARKPIN_ASYNC(select_mirrored_device_target);
LARKPIN_ASYNC(capture_with_picker);
LARKPIN_ASYNC(choose_capture_root);
LARKPIN_ASYNC(show_countdown_overlay);
LARKPIN_ASYNC(hide_countdown_overlay);

#undef LARKPIN_SYNC
#undef LARKPIN_ASYNC

}  // namespace larkpin::commands::commands
