// The asynchronous commands: target selection, finalize, the folder dialogs
// of choose_capture_root and open_saved_capture, video inspection, uploads
// and the countdown overlay.

#include "capture_records/manifest.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// The fake keeps the request it was given in last_request, so each case compares the whole
// TargetRequest that the command built from its JSON payload. A successful selection leaves a
// session in current, which is why the test resets it before selecting again.
TEST(AsyncCommands, SelectTargets) {
  Harness h;
  // A display selection drops the window id: "77" goes in, and the request below holds nullopt in
  // its place.
  page_bridge::Answer a = h.call("select_smart_capture_target", R"({"target":"display","windowId":"77"})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(*h.smart->last_request,
            (TargetRequest{TargetKind::Display, std::nullopt,
                           NativeSource::desktop(capture_records::Platform::Windows, TargetKind::Display)}));
  // The display selection above left its session active, so this one is refused. The refusal
  // depends on that leftover state, and moving the reset above it would make the call succeed.
  EXPECT_EQ(h.call("select_smart_capture_target", R"({"target":"window"})"),
            (page_bridge::Answer{false, R"({"code":"invalid_state","message":"현재 세션을 완료한 뒤 새 대상을 선택해 주세요.","recovery":"retry"})"}));
  h.smart->current.reset();
  // The window id travels as text, sign included, and reaches the manager as the string "-12" and
  // not as a number.
  ASSERT_TRUE(h.call("select_smart_capture_target", R"({"target":"window","windowId":"-12"})").ok);
  EXPECT_EQ(*h.smart->last_request,
            (TargetRequest{TargetKind::Window, std::string("-12"),
                           NativeSource::desktop(capture_records::Platform::Windows, TargetKind::Window)}));
  h.smart->current.reset();
  // The platform arrives as an object whose key names the variant and whose value is null. It must
  // decode to Platform::Ios and end up in the native source of the request.
  ASSERT_TRUE(h.call("select_mirrored_device_target", R"({"platform":{"ios":null}})").ok);
  EXPECT_EQ(*h.smart->last_request, (TargetRequest{TargetKind::MirroredDevice, std::nullopt,
                                                    NativeSource::mirrored_device(capture_records::Platform::Ios)}));
}

TEST(AsyncCommands, FinalizeWithoutSession) {
  Harness h;
  // The armed error replaces the manager's normal result. The command must pass on its code and
  // message and add the "retry" recovery that invalid_state carries.
  h.smart->next_error = CaptureCommandError::invalid_state("완료할 세션이 없습니다.");
  EXPECT_EQ(h.call("finalize_smart_capture"),
            (page_bridge::Answer{false, R"({"code":"invalid_state","message":"완료할 세션이 없습니다.","recovery":"retry"})"}));
}

TEST(AsyncCommands, ChooseCaptureRoot) {
  Harness h;
  auto folder = h.data_dir / "picked";
  std::filesystem::create_directories(folder);
  // The fake shell hands out these answers in order, one per dialog: a cancelled dialog, a pick
  // that is a URL and not a folder, then a real folder. The first two must both answer null.
  h.shell.queue_dialog_answers({std::nullopt, std::string("url:https://example.invalid/x"), folder.string()});
  EXPECT_EQ(h.call("choose_capture_root"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.call("choose_capture_root"), (page_bridge::Answer{true, "null"}));
  // Neither the cancelled dialog nor the URL may write settings, so the file must not exist before
  // the third call.
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  page_bridge::Answer a = h.call("choose_capture_root");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_NE(a.json.find(R"("isDefaultRoot":false)"), std::string::npos);
  // Three calls opened three dialogs, and each passed no title. The vector holds three copies of
  // nullopt.
  EXPECT_EQ(h.shell.dialog_titles(), (std::vector<std::optional<std::string>>(3, std::nullopt)));
  // While recording, the dialog is shown and the pick refused.
  h.device->current = sample_snapshot(SessionStatus::Recording);
  h.shell.queue_dialog_answers({folder.string()});
  EXPECT_EQ(h.call("choose_capture_root"),
            (page_bridge::Answer{false, R"({"code":"capture_running","message":"녹화 중에는 저장 위치를 바꿀 수 없습니다."})"}));
  // Three earlier dialogs plus this one make four, which shows that the refusal came after the
  // dialog was shown.
  EXPECT_EQ(h.shell.dialog_titles().size(), 4u);
}

// Builds the manifest that the saved-capture test writes to disk. With empty set, both the asset
// and the step list stay empty, which exercises the null forms of the last step type and last
// asset path.
capture_records::NativeCaptureManifestV1 sample_manifest(bool empty) {
  capture_records::NativeCaptureManifestV1 m;
  m.session_id = "s-1";
  m.project_id = "project-s-1";
  m.title = "t";
  m.created_at = "2026-01-01T00:00:00Z";
  m.source = NativeSource::mirrored_device(capture_records::Platform::Android);
  m.canvas = {1080, 1920, 30};
  if (!empty) {
    // One asset and one step are enough to make both counts 1. The asset path is relative to the
    // capture folder, and the command joins it to the chosen folder when it answers.
    capture_records::NativeAsset asset;
    asset.id = "asset-native-0000";
    asset.file_path = "assets/asset-native-0000.png";
    m.assets.push_back(asset);
    capture_records::NativeStep step;
    step.id = "step-0000";
    step.step_type = capture_records::NativeStepType::Scroll;
    m.steps.push_back(step);
  }
  return m;
}

// Walks one command through five dialog results and then through the session states that block or
// allow it. The queue order has to match the order of the calls, as each dialog takes the next
// answer.
TEST(AsyncCommands, OpenSavedCapture) {
  Harness h;
  const char* title = "녹화 폴더 선택 (manifest-v1.json이 있는 폴더)";
  auto full = h.data_dir / "full";
  auto empty = h.data_dir / "empty";
  auto wrong = h.data_dir / "wrong";
  write_file(full / "manifest-v1.json", capture_records::manifest_file_text(sample_manifest(false)));
  write_file(empty / "manifest-v1.json", capture_records::manifest_file_text(sample_manifest(true)));
  write_file(wrong / "manifest-v1.json", R"({"protocolVersion":1})");
  // In order: cancelled, a full capture, one without assets or steps, a manifest lacking nearly
  // all its fields, and a folder that was never created, so that reading its manifest fails.
  h.shell.queue_dialog_answers({std::nullopt, full.string(), empty.string(), wrong.string(), (h.data_dir / "none").string()});
  EXPECT_EQ(h.call("open_saved_capture"), (page_bridge::Answer{true, "null"}));
  page_bridge::Answer a = h.call("open_saved_capture");
  // The snapshot is rebuilt from the manifest: the counts are the list sizes, lastStepType is the
  // type of the one step, and lastAssetPath is the folder joined with the relative asset path.
  // Paths go through json_string so that the temporary folder name is escaped as the command
  // escapes it.
  EXPECT_EQ(a.json, "{\"sessionId\":\"s-1\",\"status\":\"completed\",\"targetKind\":\"mirrored-device\",\"canvas\":{\"width\":1080,"
                    "\"height\":1920},\"assetCount\":1,\"stepCount\":1,\"lastStepType\":\"scroll\",\"automaticSteps\":true,"
                    "\"accessibilityGranted\":true,\"directory\":" + json_string(full.string()) +
                    ",\"lastAssetPath\":" + json_string((full / "assets/asset-native-0000.png").string()) + ",\"lastError\":null}");
  a = h.call("open_saved_capture");
  // With nothing recorded, the keys stay in the answer with null values instead of being left out.
  EXPECT_NE(a.json.find(R"("assetCount":0,"stepCount":0,"lastStepType":null)"), std::string::npos) << a.json;
  EXPECT_NE(a.json.find(R"("lastAssetPath":null)"), std::string::npos) << a.json;
  a = h.call("open_saved_capture");
  EXPECT_FALSE(a.ok);
  // Only the start and end of the answer are fixed here, which leaves the parser's wording in the
  // middle free to change.
  EXPECT_TRUE(a.json.starts_with(R"({"code":"invalid_capture","message":")")) << a.json;
  EXPECT_TRUE(a.json.ends_with(R"(","retryable":false})")) << a.json;
  a = h.call("open_saved_capture");
  // A missing file is an I/O failure and retryable, unlike the malformed manifest before it. The
  // raw string uses the delimiter j because the message contains a closing parenthesis followed by
  // a quote, which would end a plain R"(...)" literal early.
  EXPECT_EQ(a, (page_bridge::Answer{false, R"j({"code":"local_io_failed","message":"No such file or directory (os error 2)","retryable":true})j"}));
  // All five calls opened a dialog with the same title, the two failing ones included.
  EXPECT_EQ(h.shell.dialog_titles(), (std::vector<std::optional<std::string>>(5, std::string(title))));

  // A paused device capture refuses before any dialog.
  h.device->current = sample_snapshot(SessionStatus::Paused);
  EXPECT_EQ(h.call("open_saved_capture"),
            (page_bridge::Answer{false, R"({"code":"capture_active","message":"녹화를 마친 뒤 저장된 녹화를 열어 주세요.","retryable":false})"}));
  // The count stays at five, so the paused session was checked before the shell was asked for a
  // folder.
  EXPECT_EQ(h.shell.dialog_titles().size(), 5u);
  // A completed session no longer blocks the command. The five queued answers are used up by now,
  // and the call answers null just as it did for the cancelled dialog.
  h.device->current = sample_snapshot(SessionStatus::Completed);
  EXPECT_EQ(h.call("open_saved_capture"), (page_bridge::Answer{true, "null"}));
}

// Reading a saved capture's records skips what they do not keep; the value
// tree of this manifest alone would take some 21 times its size.
TEST(AsyncCommands, OpenSavedCaptureOfEmptyArraysTakesAFewTimesItsSize) {
  Harness h;
  auto dir = h.data_dir / "arrays";
  // The limit is 16 MiB, but the writer works in whole pieces and stops at 16,500,004 bytes. The
  // real size is kept because the bound below is a multiple of it.
  const std::uint64_t file_bytes = write_empty_arrays_manifest(dir, 16u << 20);
  h.shell.queue_dialog_answers({dir.string()});
  page_bridge::Answer answer;
  // Only the command call runs inside the measured function. The file was written in pieces
  // beforehand, so its text does not count towards the growth.
  const std::uint64_t growth_bytes = peak_growth_bytes([&] { answer = h.call("open_saved_capture"); });

  // The parse has to fail on an array found where a u16 was due. Checking the exact message shows
  // that the reader got as far as the manifest's content and did not give up for some other
  // reason.
  EXPECT_EQ(answer, (page_bridge::Answer{false, R"({"code":"invalid_capture","message":"invalid type: sequence, expected u16","retryable":false})"}));
  // The bound is checked only where the support header says that peak memory can be measured
  // meaningfully. Four times the file is about 66 MB, while a full value tree at 21 times would
  // need some 346 MB.
  if (test_support::kPeakMemoryMeaningful) {
    EXPECT_LT(growth_bytes, 4 * file_bytes) << "peak resident memory grew by " << (growth_bytes >> 20) << " MiB for "
                                            << (file_bytes >> 20) << " MiB";
  }
}

TEST(AsyncCommands, InspectVideoCapture) {
  Harness h;
  EXPECT_EQ(h.call("inspect_video_capture", R"({"directory":"/v"})"),
            (page_bridge::Answer{true, R"({"totalClips":2,"uploadableClips":2,"warnings":[]})"}));
  // An armed CloudError serves one call and must come through with its code, message and retryable
  // flag unchanged.
  h.cloud->next_error = CloudError{"local_io_failed", "clips.json: bad", true};
  EXPECT_EQ(h.call("inspect_video_capture", R"({"directory":"/v"})").json,
            R"({"code":"local_io_failed","message":"clips.json: bad","retryable":true})");
  // Here the manager throws instead of returning an error. The command has to turn the exception
  // into an answer with its own code, and the test leaves the message after the prefix open.
  h.cloud->inspection_throws = true;
  page_bridge::Answer a = h.call("inspect_video_capture", R"({"directory":"/v"})");
  EXPECT_TRUE(a.json.starts_with(R"({"code":"video_inspection_failed","message":")")) << a.json;
}

TEST(AsyncCommands, Uploads) {
  Harness h;
  // Stored before the upload, so that the false seen in last_delete_after_upload shows the setting
  // being read and handed to the manager.
  ASSERT_TRUE(h.call("set_delete_after_upload", R"({"value":false})").ok);
  EXPECT_EQ(h.call("upload_capture_to_cloud", R"({"directory":"/c","commands":{"assets":[]}})"),
            (page_bridge::Answer{true, R"({"status":"uploaded"})"}));
  EXPECT_EQ(h.cloud->last_delete_after_upload, false);
  // An argument that cannot be decoded is answered with a bare JSON string and not with an error
  // object, hence json_string around the expected text.
  EXPECT_EQ(h.call("upload_capture_to_cloud", R"({"directory":"/c","commands":7})"),
            (page_bridge::Answer{false, json_string("invalid args `commands` for command `upload_capture_to_cloud`: invalid type: integer `7`, expected struct CloudUploadCommands")}));
  // Two failures in a row with different consequences: a server error leaves the stored credential
  // alone, while login_required makes the command forget it.
  h.cloud->next_error = CloudError{"server_error", "500", true};
  EXPECT_FALSE(h.call("upload_capture_to_cloud", R"({"directory":"/c","commands":{}})").ok);
  h.cloud->next_error = CloudError{"login_required", "Larkpin 계정을 먼저 연결해 주세요.", false};
  EXPECT_EQ(h.call("upload_capture_to_cloud", R"({"directory":"/c","commands":{}})"),
            (page_bridge::Answer{false, R"({"code":"login_required","message":"Larkpin 계정을 먼저 연결해 주세요.","retryable":false})"}));
  auto calls = h.cloud->log.calls();
  // Exactly one call proves that the server error did not drop the credential. As the last entry,
  // it also shows that the credential goes only after the manager has reported the failure.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "forget_credential"), 1);
  EXPECT_EQ(calls.back(), "forget_credential");

  EXPECT_EQ(h.call("upload_video_capture_to_cloud", R"({"directory":"/v","allowPartial":true})"),
            (page_bridge::Answer{true, R"({"status":"uploaded"})"}));
  EXPECT_EQ(h.cloud->last_allow_partial, true);
}

TEST(AsyncCommands, CountdownOverlay) {
  Harness h;
  // Hiding an overlay that does not exist succeeds and makes no window call.
  EXPECT_EQ(h.call("hide_countdown_overlay"), (page_bridge::Answer{true, "null"}));
  EXPECT_TRUE(h.shell.window_calls().empty());
  EXPECT_EQ(h.call("show_countdown_overlay", R"({"seconds":3})"), (page_bridge::Answer{true, "null"}));
  // A copy of the window record, so the checks below do not depend on the window that the second
  // show replaces.
  auto w = h.shell.windows().at("countdown");
  EXPECT_EQ(w.options.url, "index.html?window=countdown&seconds=3");
  EXPECT_EQ(w.options.title, "Larkpin");
  EXPECT_TRUE(w.options.fullscreen && w.options.transparent && w.options.always_on_top && w.options.skip_taskbar);
  // The overlay takes neither focus nor, through ignore_cursor_events, mouse input, so whatever
  // lies beneath it stays usable during the countdown.
  EXPECT_FALSE(w.options.decorations || w.options.shadow || w.options.focused);
  EXPECT_TRUE(w.ignore_cursor_events);
  // Zero seconds is accepted as it stands. Showing again while a window is open replaces it, so
  // the new URL carries the new number.
  EXPECT_EQ(h.call("show_countdown_overlay", R"({"seconds":0})"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.shell.windows().at("countdown").options.url, "index.html?window=countdown&seconds=0");
  // The old window must be closed before the new one is created, since both use the label
  // "countdown". Cursor events have to be switched off again because the setting belongs to the
  // window and not to the label.
  EXPECT_EQ(h.shell.window_calls(), (std::vector<std::string>{"create countdown", "ignore_cursor countdown true",
                                                              "close countdown", "create countdown",
                                                              "ignore_cursor countdown true"}));
  EXPECT_EQ(h.call("hide_countdown_overlay"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.shell.windows().count("countdown"), 0u);
  // A failed creation must surface as capture_failed with the shell's reason appended to the
  // message.
  h.shell.fail_window_creation("no display");
  EXPECT_EQ(h.call("show_countdown_overlay", R"({"seconds":5})"),
            (page_bridge::Answer{false, R"({"code":"capture_failed","message":"카운트다운 창을 열 수 없습니다: no display","recovery":"none"})"}));
}

}  // namespace
}  // namespace larkpin::testing
