// The constant capability commands and the capture
// control commands.

#include <system_error>

#include "capture_records/clips.h"
#include "capture_records/file_bounds.h"
#include "commands/capture_control.h"
#include "commands/error_records.h"
#include "commands/file_facility.h"
#include "commands/internal/commands.h"
#include "commands/refusing_capture.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::commands::commands {

namespace fs = std::filesystem;

// Shared ending of the commands that change a capture. A manager's error turns into a rejection
// record, and a snapshot is written out as JSON text for the page.
page_bridge::Answer snapshot_answer(const CaptureResult<SessionSnapshot>& result) {
  if (!result) return reject_record(result.error());
  return resolve_json(capture_records::snapshot_text(*result));
}

// Having no session is a successful answer of null, not a rejection, so the page can tell an idle
// manager from a failed call.
page_bridge::Answer optional_snapshot_answer(const std::optional<SessionSnapshot>& snapshot) {
  if (!snapshot) return resolve_null();
  return resolve_json(capture_records::snapshot_text(*snapshot));
}

// ---- capability commands ----

page_bridge::Answer capture_support(App& app, const Args&) {
  // Starts from the constant platform record and can only lower `supported`. When the display
  // server is refused, the permission and video fields still go out as the constants gave them.
  CaptureSupport support = platform_capture_support();
  if (display_server_refusal(app)) support.supported = false;
  return resolve_record(support);
}
page_bridge::Answer request_accessibility_permission(App&, const Args&) { return resolve_json("true"); }
// Answers with a word, while the two neighbouring permission requests answer a bare true, so the
// page has to read this result differently.
page_bridge::Answer request_screen_recording_permission(App&, const Args&) {
  return resolve_text(word_of(PermissionState::Unsupported));
}
page_bridge::Answer request_input_monitoring_permission(App&, const Args&) { return resolve_json("true"); }
// One handler behind three names in the dispatcher's table, for accessibility, screen recording
// and input monitoring. All three reject with the same record.
page_bridge::Answer open_permission_settings(App&, const Args&) { return reject_record(macos_only_error()); }
page_bridge::Answer prepare_input_monitoring_setup(App&, const Args&) { return reject_record(macos_only_error()); }

// ---- capture control commands ----

page_bridge::Answer start_smart_capture(App& app, const Args&) {
  return snapshot_answer(run_capture_action(app, CaptureSide::Desktop, CaptureAction::Start));
}

page_bridge::Answer pause_smart_capture(App& app, const Args&) {
  auto result = app.state<SmartCaptureManager>().pause_session();
  // The update event is sent only for a pause that succeeded, and before the answer is returned. A
  // failed pause reaches the caller as a rejection and announces nothing.
  if (result) emit_smart_capture_updated(app, *result);
  return snapshot_answer(result);
}

page_bridge::Answer resume_smart_capture(App& app, const Args&) {
  auto result = app.state<SmartCaptureManager>().resume_session();
  if (result) emit_smart_capture_updated(app, *result);
  return snapshot_answer(result);
}

page_bridge::Answer create_manual_step(App& app, const Args&) {
  return snapshot_answer(run_capture_action(app, CaptureSide::Desktop, CaptureAction::ManualStep));
}

page_bridge::Answer smart_capture_snapshot(App& app, const Args&) {
  return optional_snapshot_answer(app.state<SmartCaptureManager>().snapshot());
}

page_bridge::Answer start_device_capture(App& app, const Args&) {
  // The device manager is handed the app, and no event is sent from this handler, unlike the
  // desktop pause and resume above.
  return snapshot_answer(app.state<DeviceCaptureManager>().start_recording(app));
}
page_bridge::Answer pause_device_capture(App& app, const Args&) {
  return snapshot_answer(app.state<DeviceCaptureManager>().pause_session(app));
}
page_bridge::Answer resume_device_capture(App& app, const Args&) {
  return snapshot_answer(app.state<DeviceCaptureManager>().resume_session(app));
}
page_bridge::Answer create_manual_device_step(App& app, const Args&) {
  return snapshot_answer(app.state<DeviceCaptureManager>().create_manual_step(app));
}
page_bridge::Answer finalize_device_capture(App& app, const Args&) {
  return snapshot_answer(app.state<DeviceCaptureManager>().finalize_session(app));
}
page_bridge::Answer device_capture_snapshot(App& app, const Args&) {
  // Although it only reads, this runs in the same serial queue as the other device session
  // commands, so it reports the state after those called before it.
  return optional_snapshot_answer(app.state<DeviceCaptureManager>().snapshot());
}

page_bridge::Answer select_device_capture_target(App& app, const Args& args) {
  auto& manager = app.state<DeviceCaptureManager>();
  // The target is parsed before the custom path, so when both arguments are bad the page hears
  // about the target. Nothing reaches the manager until both have been read.
  auto target = args.read_with<DeviceTarget>("target", parse_device_target);
  if (!target) return reject_text(target.error());
  auto custom = args.optional_path_string("customAdbPath");
  if (!custom) return reject_text(custom.error());
  return snapshot_answer(manager.select_target(app, *target, *custom));
}

page_bridge::Answer session_clips(App& app, const Args& args) {
  auto directory = args.capture_folder("directory");
  if (!directory) return reject_text(directory.error());
  // Read beneath the folder with no link in any name, as the recorder wrote it.
  auto text = platform::read_own_file_beneath(file_system(app), {fs::path(*directory), "clips.json"},
                                              capture_records::kMaxClipIndexBytes);
  // A failed read, such as a folder with no clips.json, counts as a session without clips. Only a
  // bad `directory` argument makes this command reject.
  if (!text) return resolve_json("[]");
  auto clips = capture_records::read_clip_index_text(*text);
  if (!clips) return resolve_json("[]");
  // The list is written again from the parsed clips instead of passing the file's text through, so
  // the page gets only what the index reader accepted.
  return resolve_json(capture_records::clip_index_compact_text(*clips));
}

page_bridge::Answer reveal_capture(App& app, const Args& args) {
  auto path = args.path_string("path");
  if (!path) return reject_text(path.error());
  std::error_code ec;
  // The error_code overload does not throw for a file system error; it returns false. A missing
  // file, a folder and a path that cannot be examined therefore all end in this one rejection, and
  // `ec` needs no separate check.
  if (!fs::is_regular_file(fs::path(*path), ec)) {
    return reject_record(CaptureApiError{CaptureErrorCode::CaptureFailed, "저장된 캡처 파일을 찾을 수 없습니다.", Recovery::None});
  }
  // Starts out as a failure so that a shell without an opener takes the same rejection path below,
  // with this text as the reason in the message.
  platform::ShellResult revealed = std::unexpected(std::string("no opener facility"));
  if (app.shell().opener) revealed = app.shell().opener->reveal_file(fs::path(*path));
  if (!revealed) {
    // Unlike the missing file above, a failed reveal offers Retry, because the file was found and
    // only the opening went wrong.
    return reject_record(CaptureApiError{CaptureErrorCode::CaptureFailed,
                                         std::string("파일 탐색기") + "를 열 수 없습니다: " + revealed.error(),
                                         Recovery::Retry});
  }
  return resolve_null();
}

}  // namespace larkpin::commands::commands
