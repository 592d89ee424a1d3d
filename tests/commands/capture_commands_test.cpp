// The capture control commands: run_capture_action around the managers, the
// companion session that follows a desktop capture, session_clips and
// reveal_capture.

#include "capture_records/clips.h"
#include "commands/capture_control.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// Follows one start through all its effects: the manager's new state, the companion session, the
// event to the page, and the menu bar report with its tray icon.
TEST(CaptureCommands, StartBeginsTheCompanionSessionAndAnnounces) {
  Harness h;
  // Starting needs a selected target, which a Ready session stands for. Without a session the
  // command is refused, as the next test shows.
  h.smart->current = sample_snapshot(SessionStatus::Ready);
  page_bridge::Answer a = h.call("start_smart_capture");
  ASSERT_TRUE(a.ok) << a.json;
  // current is read after the call, so this compares the answer with the state the manager moved
  // to and not with the Ready snapshot put in above.
  EXPECT_EQ(a.json, capture_records::snapshot_text(*h.smart->current));
  EXPECT_EQ(h.companion->log.calls(), (std::vector<std::string>{"begin_session " + h.smart->current->session_id}));
  auto events = h.shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "smart-capture-updated");
  // The event carries the same text as the answer, so a page that listens and a page that called
  // see one snapshot.
  EXPECT_EQ(events[0].payload, a.json);
  EXPECT_EQ(menu_bar_capture_state(*h.app), (MenuBarReport{CaptureSide::Desktop, SessionStatus::Recording}));
  EXPECT_TRUE(h.shell.tray()->visible());
}

// A failed action must leave the companion and the page alone. Only the final, successful finalize
// may end the companion session.
TEST(CaptureCommands, FailuresPassThroughUnchangedAndTouchNothing) {
  Harness h;
  page_bridge::Answer a = h.call("start_smart_capture");
  EXPECT_EQ(a, (page_bridge::Answer{false, R"({"code":"invalid_state","message":"활성 세션이 없습니다.","recovery":"retry"})"}));
  h.smart->current = sample_snapshot(SessionStatus::Recording);
  h.smart->next_error =
      CaptureCommandError{CaptureErrorCode::DiskFull, "No space left on device (os error 28)", Recovery::FreeSpace};
  a = h.call("finalize_smart_capture");
  // The raw string needs the delimiter j, as the message ends in a parenthesis directly before a
  // quote.
  EXPECT_EQ(a.json, R"j({"code":"disk_full","message":"No space left on device (os error 28)","recovery":"free_space"})j");
  EXPECT_TRUE(h.companion->log.calls().empty());
  EXPECT_TRUE(h.shell.events().empty());
  // The armed error was used up by the call before, so the same command now succeeds. A capture
  // that failed to finalize can therefore be finalized again, with its companion session still
  // open until then.
  a = h.call("finalize_smart_capture");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(h.companion->log.calls(), (std::vector<std::string>{"end_session"}));
}

TEST(CaptureCommands, PauseResumeAndManualStepAnnounce) {
  Harness h;
  h.smart->current = sample_snapshot(SessionStatus::Recording);
  ASSERT_TRUE(h.call("pause_smart_capture").ok);
  ASSERT_TRUE(h.call("resume_smart_capture").ok);
  ASSERT_TRUE(h.call("create_manual_step").ok);
  auto events = h.shell.events();
  // One event for each of the three commands, in call order. The first two are told apart by the
  // status in their payload.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NE(events[0].payload.find(R"("status":"paused")"), std::string::npos);
  EXPECT_NE(events[1].payload.find(R"("status":"recording")"), std::string::npos);
  EXPECT_EQ(h.smart->log.calls(), (std::vector<std::string>{"pause_session", "resume_session", "request_manual_step"}));
  // The session went away between queuing the step and the snapshot.
  h.smart->drop_session_on_manual_step = true;
  EXPECT_EQ(h.call("create_manual_step"),
            (page_bridge::Answer{false, R"({"code":"invalid_state","message":"활성 세션이 없습니다.","recovery":"retry"})"}));
}

// The device commands go through the other manager. They neither touch the companion session nor
// announce anything, unlike the desktop commands with the same roles.
TEST(CaptureCommands, DeviceCommandsCallTheDeviceManagerOnly) {
  Harness h;
  // The target is given as an array, so its four values are matched by position and their order
  // matters.
  ASSERT_TRUE(h.call("select_device_capture_target",
                     R"({"target":["emulator-5554","Pixel","android","emulator"],"customAdbPath":""})")
                  .ok);
  // An empty adb path is handed on as an empty string and is not turned into an absent one.
  EXPECT_EQ(*h.device->last_adb_path, std::optional<std::string>(""));
  // The order matters: the names run through one session from start to finalize, and the log below
  // must list the manager calls in the same order after select_target.
  for (const char* name : {"start_device_capture", "pause_device_capture", "resume_device_capture",
                           "create_manual_device_step", "finalize_device_capture"}) {
    page_bridge::Answer a = h.call(name);
    EXPECT_TRUE(a.ok) << name << " " << a.json;
  }
  EXPECT_EQ(h.device->log.calls(),
            (std::vector<std::string>{"select_target", "start_recording", "pause_session", "resume_session",
                                      "create_manual_step", "finalize_session"}));
  EXPECT_TRUE(h.companion->log.calls().empty());
  EXPECT_TRUE(h.shell.events().empty());
  // Once the session is finalized the device snapshot is null again. The desktop one is null
  // because no desktop session was ever set up.
  EXPECT_EQ(h.call("device_capture_snapshot"), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.call("smart_capture_snapshot"), (page_bridge::Answer{true, "null"}));
}

// Three states of clips.json: absent, cut off in the middle, and complete. The first two both
// answer an empty list and no error, so a page cannot tell them apart.
TEST(CaptureCommands, SessionClips) {
  Harness h;
  auto dir = h.data_dir / "session";
  std::filesystem::create_directories(dir);
  std::string payload = "{\"directory\":" + json_string(dir.string()) + "}";
  EXPECT_EQ(h.call("session_clips", payload), (page_bridge::Answer{true, "[]"}));
  write_file(dir / "clips.json", "[{\"endMs\":");
  EXPECT_EQ(h.call("session_clips", payload), (page_bridge::Answer{true, "[]"}));
  capture_records::RecordedClip clip;
  clip.end_ms = 2400;
  clip.file_name = "clip-0000-click.mp4";
  clip.index = 0;
  clip.start_ms = 800;
  clip.step_count = 2;
  write_file(dir / "clips.json", capture_records::clip_index_file_text({clip}));
  // The file is written in its file form, while the answer uses the compact form, so the command
  // must parse and write the list anew instead of passing the file's text through.
  EXPECT_EQ(h.call("session_clips", payload), (page_bridge::Answer{true, capture_records::clip_index_compact_text({clip})}));
}

// Only an existing file may reach the shell. The spaces in its folder and file name check that the
// path is handed over as it is, without escaping.
TEST(CaptureCommands, RevealCapture) {
  Harness h;
  auto file = h.data_dir / "with space" / "asset one.png";
  write_file(file, "png");
  // The link itself exists but its target does not, so a check that does not follow links would
  // wrongly accept it.
  std::filesystem::create_symlink(h.data_dir / "gone.png", h.data_dir / "dangling.png");
  const std::string missing = R"({"code":"capture_failed","message":"저장된 캡처 파일을 찾을 수 없습니다.","recovery":"none"})";
  // A folder, a missing file and a dangling link all give the same refusal, and the shell is not
  // asked to reveal any of them.
  for (auto path : {h.data_dir, h.data_dir / "nothing.png", h.data_dir / "dangling.png"}) {
    EXPECT_EQ(h.call("reveal_capture", "{\"path\":" + json_string(path.string()) + "}"), (page_bridge::Answer{false, missing}));
  }
  EXPECT_TRUE(h.shell.revealed_paths().empty());
  std::string payload = "{\"path\":" + json_string(file.string()) + "}";
  EXPECT_EQ(h.call("reveal_capture", payload), (page_bridge::Answer{true, "null"}));
  EXPECT_EQ(h.shell.revealed_paths(), (std::vector<std::string>{file.string()}));
  // When the shell itself fails, its reason is appended to the message and the recovery becomes
  // "retry", whereas a missing file has "none".
  h.shell.fail_reveal("org.freedesktop.FileManager1 is not available");
  EXPECT_EQ(h.call("reveal_capture", payload),
            (page_bridge::Answer{false, R"({"code":"capture_failed","message":"파일 탐색기를 열 수 없습니다: org.freedesktop.FileManager1 is not available","recovery":"retry"})"}));
}

}  // namespace
}  // namespace larkpin::testing
