// The asynchronous commands. Each runs as a task on
// the async runtime's workers; dialog waits and video inspection go to the
// blocking pool, and the task resumes on a worker when they end.

#include <future>

#include "base/utf8_lossy.h"
#include "capture_records/manifest.h"
#include "commands/capture_control.h"
#include "commands/file_facility.h"
#include "commands/internal/commands.h"
#include "commands/internal/target_selection.h"
#include "commands/refusing_capture.h"
#include "commands/settings_commands.h"

namespace larkpin::commands::commands {

namespace fs = std::filesystem;

namespace {

// The hand-over channel of a folder dialog: the dialog's callback sends the
// picked item or none; a callback dropped without a message counts as none.
class PickChannel {
 public:
  PickChannel() : promise_(std::make_shared<std::promise<std::optional<platform::PickedItem>>>()) {
    // Shared because the receiver is captured in a std::function, which must be copyable, and a
    // plain std::future is not.
    future_ = promise_->get_future().share();
  }

  // All copies of the returned callback share one Sender. The first call sets the promise and
  // later calls are ignored, since setting a promise twice throws. When the last copy is destroyed
  // without a call, the destructor sends none, so a waiting receiver is released even if the
  // dialog drops its callback.
  std::function<void(std::optional<platform::PickedItem>)> sender() {
    struct Sender {
      std::shared_ptr<std::promise<std::optional<platform::PickedItem>>> promise;
      bool sent = false;
      ~Sender() {
        if (!sent) promise->set_value(std::nullopt);
      }
    };
    auto sender = std::make_shared<Sender>();
    sender->promise = promise_;
    return [sender](std::optional<platform::PickedItem> item) {
      if (sender->sent) return;
      sender->sent = true;
      sender->promise->set_value(std::move(item));
    };
  }

  std::shared_future<std::optional<platform::PickedItem>> receiver() const { return future_; }

 private:
  std::shared_ptr<std::promise<std::optional<platform::PickedItem>>> promise_;
  std::shared_future<std::optional<platform::PickedItem>> future_;
};

// Shows the folder picker and awaits the choice from the blocking pool.
async::Task<async::TaskResult<std::optional<platform::PickedItem>>> pick_folder(App& app,
                                                                               platform::FolderDialogOptions options) {
  PickChannel channel;
  auto receiver = channel.receiver();
  // The dialog is started from the task itself; just the wait for the choice moves to the blocking
  // pool, where it holds one thread until the user decides. Without a dialog facility none is sent
  // at once, so the wait ends immediately and looks like a cancelled dialog.
  if (app.shell().dialogs) app.shell().dialogs->pick_folder(options, channel.sender());
  else channel.sender()(std::nullopt);
  std::function<std::optional<platform::PickedItem>()> wait = [receiver]() { return receiver.get(); };
  auto waiting = async::run_blocking<std::optional<platform::PickedItem>>(app.runtime(), std::move(wait));
  auto picked = co_await std::move(waiting);
  co_return picked;
}

// Gives none both for a cancelled dialog and for a picked item that is not a local path. The
// callers answer null in both cases, not an error.
std::optional<fs::path> local_folder(const std::optional<platform::PickedItem>& item) {
  if (!item || !item->is_local_path) return std::nullopt;
  return fs::path(item->text);
}

// GCC 12 mishandles temporaries inside a co_await expression, so every
// awaited operation is built into a named local first.
template <class T>
using Starter = std::function<void(std::function<void(T)>)>;

// A desktop source carries its own target kind. For the other two the kind follows from the source
// alone, and the source's target_kind field is ignored.
capture_records::TargetKind target_kind_of(const capture_records::NativeSource& source) {
  switch (source.kind) {
    case capture_records::SourceKind::Desktop: return source.target_kind;
    case capture_records::SourceKind::Emulator: return capture_records::TargetKind::Emulator;
    case capture_records::SourceKind::MirroredDevice: return capture_records::TargetKind::MirroredDevice;
  }
  return source.target_kind;
}

}  // namespace

// ---- saved capture commands ----

async::Task<page_bridge::Answer> open_saved_capture(App& app, const Args&) {
  // Both sides are checked before any dialog opens, and one active capture is enough to refuse.
  // The device side is asked for its published status, not for a snapshot, so this does not wait
  // on a running device tool.
  auto smart = app.state<SmartCaptureManager>().snapshot();
  auto device = app.state<DeviceCaptureManager>().session_status();
  if (is_active_snapshot(smart) || is_active_status(device))
    co_return reject_record(CloudError{cloud_codes::kCaptureActive, "녹화를 마친 뒤 저장된 녹화를 열어 주세요.", false});
  platform::FolderDialogOptions options;
  options.title = "녹화 폴더 선택 (manifest-v1.json이 있는 폴더)";
  auto picking = pick_folder(app, options);
  auto picked = co_await std::move(picking);
  if (!picked) co_return reject_record(CloudError{cloud_codes::kPickerFailed, picked.error(), true});
  auto folder = local_folder(*picked);
  if (!folder) co_return resolve_null();
  // The manifest is read on the blocking pool: no worker thread waits on the disk.
  // A folder the user picked is reached by its name.
  using Loaded = CloudResult<json::Result<capture_records::NativeCaptureManifestV1>>;
  // The closure owns the folder root it reads from, so it does not depend on locals of this
  // coroutine while it runs on another thread.
  std::function<Loaded()> load = [files = &file_system(app), dir = platform::FolderRoot::not_held(*folder)] {
    return load_capture_manifest_record(*files, dir);
  };
  auto loading = async::run_blocking<Loaded>(app.runtime(), std::move(load));
  auto loaded = co_await std::move(loading);
  // The result is opened in three layers. The outer one fails when the blocking job itself failed,
  // the middle one when loading the record failed, and the inner one when the loaded text is not a
  // valid manifest. Each has to be checked before the next is dereferenced.
  if (!loaded) co_return reject_record(CloudError{cloud_codes::kLocalIoFailed, loaded.error(), true});
  if (!*loaded) co_return reject_record(loaded->error());
  auto& manifest = **loaded;
  if (!manifest) co_return reject_record(CloudError{cloud_codes::kInvalidCapture, manifest.error().to_string(), false});
  // Rebuilds the snapshot a finished session would show from the manifest alone. A manifest with 3
  // assets and 5 steps gives asset_count 3, step_count 5 and the type of the fifth step as
  // last_step_type. With no steps or no assets the matching last field keeps its default, because
  // back() on an empty list is undefined.
  SessionSnapshot snapshot;
  snapshot.session_id = manifest->session_id;
  snapshot.status = SessionStatus::Completed;
  snapshot.target_kind = target_kind_of(manifest->source);
  snapshot.canvas.width = manifest->canvas.width;
  snapshot.canvas.height = manifest->canvas.height;
  snapshot.asset_count = manifest->assets.size();
  snapshot.step_count = manifest->steps.size();
  if (!manifest->steps.empty()) snapshot.last_step_type = manifest->steps.back().step_type;
  snapshot.automatic_steps = true;
  snapshot.accessibility_granted = true;
  snapshot.directory = path_text(*folder);
  // The manifest's file path is joined to the picked folder, so for a relative path the result
  // follows the folder even if it was moved after recording.
  if (!manifest->assets.empty()) snapshot.last_asset_path = path_text(*folder / manifest->assets.back().file_path);
  co_return resolve_json(capture_records::snapshot_text(snapshot));
}

async::Task<page_bridge::Answer> inspect_video_capture(App& app, const Args& args) {
  // The folder is checked before any work is queued. Argument failures are answered as plain text,
  // while failures of the inspection itself become cloud error records.
  auto directory = args.capture_folder("directory");
  if (!directory) co_return reject_text(directory.error());
  auto* manager = &app.state<DesktopCloudManager>();
  // The closure is mutable because it moves its folder into the manager's call, so it is good for
  // one run.
  std::function<CloudResult<JsonText>()> inspect = [manager, dir = std::move(*directory)]() mutable {
    return manager->inspect_video_capture_folder(std::move(dir));
  };
  auto inspecting = async::run_blocking<CloudResult<JsonText>>(app.runtime(), std::move(inspect));
  auto inspected = co_await std::move(inspecting);
  // This is a failure of the blocking job, for example an exception that escaped it. An error the
  // inspection reports itself is in the inner result and keeps its own code.
  if (!inspected) co_return reject_record(CloudError{cloud_codes::kVideoInspectionFailed, inspected.error(), true});
  if (!*inspected) co_return reject_record(inspected->error());
  co_return resolve_json((*inspected)->text);
}

// ---- upload commands ----

async::Task<page_bridge::Answer> upload_capture_to_cloud(App& app, const Args& args) {
  auto& manager = app.state<DesktopCloudManager>();
  auto& settings = app.state<SettingsManager>();
  auto directory = args.capture_folder("directory");
  if (!directory) co_return reject_text(directory.error());
  // The manager reads its own record type here, so this layer handles the upload commands just as
  // a shared pointer to a constant object.
  auto commands = args.read_with<std::shared_ptr<const CloudUploadCommands>>(
      "commands", [&manager](json::Value value) { return manager.read_upload_commands(std::move(value)); });
  if (!commands) co_return reject_text(commands.error());
  // Read once before the upload starts and passed along by value, so a change of the setting
  // during the upload does not alter what this call was told to do.
  bool delete_after_upload = settings.delete_after_upload();
  // The starter owns copies of the folder and of the pointer to the commands. The manager calls
  // done with the outcome, which resumes this task, so no worker thread is blocked during the
  // upload.
  Starter<CloudResult<JsonText>> start = [&manager, cmds = *commands, dir = *directory,
                                         delete_after_upload](std::function<void(CloudResult<JsonText>)> done) {
    manager.upload_native_capture(cmds, dir, delete_after_upload, std::move(done));
  };
  auto uploading = async::await_callback<CloudResult<JsonText>>(app.runtime(), std::move(start));
  auto result = co_await std::move(uploading);
  if (!result) {
    // The service no longer accepts the stored login, so the credential is dropped before the
    // error goes to the page. The rejection is still sent with its code, so the page learns why
    // the upload failed.
    if (result.error().code == cloud_codes::kLoginRequired) manager.forget_credential();
    co_return reject_record(result.error());
  }
  co_return resolve_json(result->text);
}

async::Task<page_bridge::Answer> upload_video_capture_to_cloud(App& app, const Args& args) {
  auto& manager = app.state<DesktopCloudManager>();
  auto directory = args.capture_folder("directory");
  if (!directory) co_return reject_text(directory.error());
  // A required argument: leaving out allowPartial is an error, not a silent false.
  auto allow_partial = args.flag("allowPartial");
  if (!allow_partial) co_return reject_text(allow_partial.error());
  // Both values are copied into the starter, so it does not refer back to the decoded arguments.
  Starter<CloudResult<JsonText>> start = [&manager, dir = *directory,
                                         partial = *allow_partial](std::function<void(CloudResult<JsonText>)> done) {
    manager.upload_video_capture(dir, partial, std::move(done));
  };
  auto uploading = async::await_callback<CloudResult<JsonText>>(app.runtime(), std::move(start));
  auto result = co_await std::move(uploading);
  if (!result) co_return reject_record(result.error());
  co_return resolve_json(result->text);
}

// ---- asynchronous capture commands ----

async::Task<page_bridge::Answer> finalize_smart_capture(App& app, const Args&) {
  // Contains no await, so the whole finalize runs on the worker that started the task. The shared
  // routine also ends the companion session and publishes the update when it succeeds.
  co_return snapshot_answer(run_capture_action(app, CaptureSide::Desktop, CaptureAction::Finalize));
}

async::Task<page_bridge::Answer> select_smart_capture_target(App& app, const Args& args) {
  auto target = args.read<CaptureTarget>("target");
  if (!target) co_return reject_text(target.error());
  // An absent or null windowId is accepted and passed on as none; a value of another kind, such as
  // a number, is refused before the selection starts.
  auto window_id = args.optional_string("windowId");
  if (!window_id) co_return reject_text(window_id.error());
  // Any target other than Display is treated as a window, so a new CaptureTarget value would need
  // its own case here.
  const auto kind = *target == CaptureTarget::Display ? capture_records::TargetKind::Display
                                                      : capture_records::TargetKind::Window;
  auto selecting = select_smart_target(app, capture_backend::desktop_target_request(kind, std::move(*window_id)));
  auto result = co_await std::move(selecting);
  co_return snapshot_answer(result);
}

async::Task<page_bridge::Answer> select_mirrored_device_target(App& app, const Args& args) {
  auto device_platform = args.read_with<DevicePlatform>("platform", parse_device_platform);
  if (!device_platform) co_return reject_text(device_platform.error());
  // The same two-way choice for the platform: Ios is matched by name and whatever else the parser
  // lets through counts as Android.
  const auto platform = *device_platform == DevicePlatform::Ios ? capture_records::Platform::Ios
                                                                : capture_records::Platform::Android;
  auto selecting = select_smart_target(app, capture_backend::mirrored_device_target_request(platform));
  auto result = co_await std::move(selecting);
  co_return snapshot_answer(result);
}

async::Task<page_bridge::Answer> capture_with_picker(App& app, const Args& args) {
  auto target = args.read<CaptureTarget>("target");
  if (!target) co_return reject_text(target.error());
  // Every path of this command ends in a rejection. A bad argument is reported first, then a
  // refusal that comes from the display server, and the general unsupported-platform error when
  // neither applies.
  const std::optional<CaptureApiError> refusal = display_server_refusal(app);
  if (refusal) co_return reject_record(*refusal);
  co_return reject_record(CaptureApiError{CaptureErrorCode::UnsupportedPlatform,
                                          "이 기능은 현재 macOS 14.2 이상에서만 지원합니다.", Recovery::None});
}

async::Task<page_bridge::Answer> choose_capture_root(App& app, const Args&) {
  platform::FolderDialogOptions options;
  auto picking = pick_folder(app, options);
  auto picked = co_await std::move(picking);
  if (!picked) co_return reject_record(SettingsError{std::string(kSettingsPickerFailed), picked.error()});
  auto folder = local_folder(*picked);
  // Closing the dialog without a choice resolves with null and leaves the capture root as it was,
  // since the setting is applied further down.
  if (!folder) co_return resolve_null();
  auto view = apply_capture_root(app, *folder);
  if (!view) co_return reject_record(view.error());
  co_return resolve_record(*view);
}

// ---- countdown overlay ----

namespace {
// Show and hide find the overlay by this label, so both must use the same one.
constexpr const char* kCountdownLabel = "countdown";
}

async::Task<page_bridge::Answer> show_countdown_overlay(App& app, const Args& args) {
  auto seconds = args.u32("seconds");
  if (!seconds) co_return reject_text(seconds.error());
  auto* windows = app.shell().windows;
  // An overlay left from an earlier countdown is asked to close first, because the new window
  // takes the same label.
  if (windows && windows->has_window(kCountdownLabel)) windows->request_close(kCountdownLabel);
  platform::WebViewWindowOptions options;
  options.label = kCountdownLabel;
  // The number travels to the overlay page in the query, so 3 seconds gives
  // "index.html?window=countdown&seconds=3". It was decoded as an unsigned integer, so the text is
  // digits only and needs no escaping.
  options.url = "index.html?window=countdown&seconds=" + std::to_string(*seconds);
  options.title = "Larkpin";
  options.fullscreen = true;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.shadow = false;
  options.focused = false;
  // Starts out as a failure, so that a missing window facility takes the same error path as a
  // failed creation. Past that check windows is known to be non-null, which the call after it
  // relies on.
  platform::ShellResult created = std::unexpected(std::string("no window facility"));
  if (windows) created = windows->create_webview_window(options);
  if (!created) {
    co_return reject_record(CaptureApiError{CaptureErrorCode::CaptureFailed,
                                            "카운트다운 창을 열 수 없습니다: " + created.error(), Recovery::None});
  }
  (void)windows->set_ignore_cursor_events(kCountdownLabel, true);
  co_return resolve_null();
}

async::Task<page_bridge::Answer> hide_countdown_overlay(App& app, const Args&) {
  auto* windows = app.shell().windows;
  // Hiding when no overlay is open, or without a window facility, still resolves with null, so the
  // page may call it at any time.
  if (windows && windows->has_window(kCountdownLabel)) windows->request_close(kCountdownLabel);
  co_return resolve_null();
}

}  // namespace larkpin::commands::commands
