/*
 * Drives a DeviceCaptureManager through device capture sessions, using a fake adb, a fake clock
 * and a host that keeps what is published. Outcomes are judged from three sides: the returned
 * snapshot or error, the snapshots the host received, and the files in the session folder, above
 * all the order of the journal lines. A session begins with select_target, takes manual steps only
 * while recording, and ends with finalize_session, which is accepted from ready, recording and
 * paused alike. Failure tests put an obstacle in the file system or take the device's screen away,
 * then check what the session still holds.
 */
#include "device_capture/manager/device_capture_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "bridge_fixture.h"
#include "capture_records/journal.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_file_system.h"
#include "json/writer.h"
#include "support/png_decode.h"

namespace larkpin::device_capture {
namespace {

using capture_records::CaptureErrorCode;
using capture_records::JournalRecord;
using capture_records::Recovery;

// Keeps the snapshots in the order of publication, so a test can check both what was announced and
// that a failure announced nothing.
class RecordingHost final : public DeviceSessionHost {
 public:
  explicit RecordingHost(std::filesystem::path data) : data_(std::move(data)) {}
  std::expected<std::filesystem::path, std::string> app_data_dir() override { return data_; }
  void publish(const SessionSnapshot& snapshot) override { published.push_back(snapshot); }
  std::vector<SessionSnapshot> published;

 private:
  std::filesystem::path data_;
};

// A file that cannot be opened gives an empty list, and the newline that ends the last line adds
// no empty entry.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Shortens a journal line to its record type plus the id or status that tells it apart, as in
// "asset-committed:asset-native-0000". The line is parsed by the production reader, so one that
// cannot be read back fails the test and shows up as "?".
std::string kind_of(const std::string& line) {
  auto record = JournalRecord::from_line(line);
  EXPECT_TRUE(record.has_value()) << line;
  if (!record) return "?";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The branches are chosen at compile time because each record type has different members:
        // v.asset would not compile for a step.
        if constexpr (std::is_same_v<T, capture_records::SessionStarted>) return "session-started";
        if constexpr (std::is_same_v<T, capture_records::AssetCommitted>) return "asset-committed:" + v.asset.id;
        if constexpr (std::is_same_v<T, capture_records::StepCommitted>) return "step-committed:" + v.step.id;
        if constexpr (std::is_same_v<T, capture_records::StateChanged>)
          return std::string("state-changed:") + std::string(capture_records::word(v.status));
      },
      record->value);
}

std::vector<std::string> journal_kinds(const std::filesystem::path& journal) {
  std::vector<std::string> kinds;
  for (const auto& line : read_lines(journal)) kinds.push_back(kind_of(line));
  return kinds;
}

// Starts every test with one working device, emulator-5554, and with no session selected.
class DeviceManager : public BridgeFixture {
 protected:
  // manager_ is built from clock_ and host_, so both have to be declared before it.
  DeviceManager() : host_(scratch_ / "data"), manager_(DeviceCaptureServices{tools_, clock_, host_}) {
    clock_.set_ms(10'000);
    adb_.set_screen("emulator-5554", 540, 1200);
    // Orientation 0 is the upright screen, which the first test expects in the asset record as a
    // rotation of 0 degrees.
    adb_.set_dumpsys("emulator-5554", "    SurfaceOrientation: 0\n");
  }

  DeviceTarget emulator() const {
    return DeviceTarget{"emulator-5554", "sdk gphone64 x86 64", DevicePlatform::Android, DeviceConnection::Emulator};
  }
  // Uses EXPECT because ASSERT needs a function that returns void. After a failed selection the
  // test goes on with a default snapshot.
  SessionSnapshot select() {
    auto selected = manager_.select_target(emulator(), adb_path());
    EXPECT_TRUE(selected.has_value()) << (selected ? "" : selected.error().message);
    return selected.value_or(SessionSnapshot{});
  }
  std::filesystem::path folder(const SessionSnapshot& s) const { return s.directory; }

  fakes::FakeCaptureClock clock_;
  RecordingHost host_;
  DeviceCaptureManager manager_;
};

TEST_F(DeviceManager, SelectionCommitsTheFirstFrameOnTheDeviceCanvas) {
  const auto s = select();
  EXPECT_EQ(s.status, SessionStatus::Ready);
  EXPECT_EQ(s.target_kind, capture_records::TargetKind::Emulator);
  // The 540 by 1200 screen is scaled to a height of 1080: the factor is 1080 / 1200 = 0.9, and 540
  // * 0.9 = 486.
  EXPECT_EQ(s.canvas, (capture_records::PixelSize{486, 1080}));
  // Selection stores a frame by itself, but that frame is an asset only and does not count as a
  // step.
  EXPECT_EQ(s.asset_count, 1u);
  EXPECT_EQ(s.step_count, 0u);
  EXPECT_FALSE(s.automatic_steps);
  EXPECT_FALSE(s.accessibility_granted);
  EXPECT_FALSE(s.last_error.has_value());
  EXPECT_EQ(std::filesystem::path(s.directory), scratch_ / "data" / "captures" / s.session_id);
  EXPECT_EQ(s.last_asset_path, s.directory + "/assets/asset-native-0000.png");
  // The ready line comes last, so a journal that says ready already names the first frame.
  EXPECT_EQ(journal_kinds(folder(s) / "journal.jsonl"),
            (std::vector<std::string>{"session-started", "asset-committed:asset-native-0000", "state-changed:ready"}));

  // Decoding the stored file shows that the pixels themselves were scaled, not just the canvas
  // size in the snapshot. The record still gives the device's own 540 by 1200 as the source size.
  std::ifstream png_file(*s.last_asset_path, std::ios::binary);
  std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(png_file)), {});
  auto decoded = test_support::decode_png(png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 486u);
  EXPECT_EQ(decoded->height, 1080u);

  // These checks search the raw text because key names, key order and spacing are part of what
  // they pin; parsing the line first would hide a change in them.
  const auto lines = read_lines(folder(s) / "journal.jsonl");
  EXPECT_NE(lines[0].find(R"("source":{"kind":"emulator","platform":"android"})"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"("title":"Larkpin Device Capture")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("producer":"android.adb")"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("sourcePixelSize":{"width":540,"height":1200})"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(R"("rotationDegrees":0)"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("masked_sensitive_rect_count":0)"), std::string::npos);
  // The whole selection is announced once, with the same snapshot that the caller gets.
  ASSERT_EQ(host_.published.size(), 1u);
  EXPECT_EQ(host_.published[0], s);
}

TEST_F(DeviceManager, RefusalsChangeNothing) {
  // Before a target is selected, these commands give the same refusal, and none of them creates a
  // session.
  EXPECT_EQ(manager_.start_recording().error(), CaptureCommandError::invalid_state(refusal::kNoActiveSession));
  EXPECT_EQ(manager_.finalize_session().error(), CaptureCommandError::invalid_state(refusal::kNoActiveSession));
  EXPECT_EQ(manager_.create_manual_step().error(), CaptureCommandError::invalid_state(refusal::kNoActiveSession));
  EXPECT_FALSE(manager_.snapshot().has_value());
  const auto s = select();
  // Calls that do not fit the ready state. They are stored as functions so that each runs inside
  // the loop, where its result is checked at once.
  struct Case {
    const char* name;
    std::function<CaptureResult<SessionSnapshot>()> operation;
    const char* refusal;
  } cases[] = {
      {"second target", [&] { return manager_.select_target(emulator(), adb_path()); }, refusal::kSessionExists},
      {"pause while ready", [&] { return manager_.pause_session(); }, refusal::kOnlyRecordingPauses},
      {"resume while ready", [&] { return manager_.resume_session(); }, refusal::kOnlyPausedResumes},
      {"step while ready", [&] { return manager_.create_manual_step(); }, refusal::kManualStepNeedsRecording},
  };
  for (const auto& c : cases) {
    auto result = c.operation();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), CaptureCommandError::invalid_state(c.refusal)) << c.name;
  }
  // From here the session really moves on, which makes a second start and then a step during the
  // pause the wrong calls.
  ASSERT_TRUE(manager_.start_recording().has_value());
  EXPECT_EQ(manager_.start_recording().error(), CaptureCommandError::invalid_state(refusal::kOnlyReadyStarts));
  ASSERT_TRUE(manager_.pause_session().has_value());
  EXPECT_EQ(manager_.create_manual_step().error(), CaptureCommandError::invalid_state(refusal::kManualStepNeedsRecording));
  EXPECT_TRUE(clock_.sleeps.empty());  // nothing was waited for
  // The five lines are session started, first asset, ready, recording and paused; the refused
  // calls added none.
  EXPECT_EQ(journal_kinds(folder(s) / "journal.jsonl").size(), 5u);
  // The refused second selection left no folder of its own behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_ / "data" / "captures"), {}), 1);
}

TEST_F(DeviceManager, ManualStepsAreSpacedAndRecordedAsManualDeviceSteps) {
  const auto s = select();
  ASSERT_TRUE(manager_.start_recording().has_value());
  // Only 100 ms have passed since the first frame and the start of recording, so the step has to
  // sleep the remaining 500 of the 600 ms spacing.
  clock_.advance(std::chrono::milliseconds(100));
  auto first = manager_.create_manual_step();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(clock_.sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)}));
  clock_.advance(std::chrono::milliseconds(600));
  auto second = manager_.create_manual_step();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(clock_.sleeps.size(), 1u);  // 600 ms or more: no wait
  EXPECT_EQ(second->step_count, 2u);
  // Two steps make three assets, because the frame taken at selection counts as well.
  EXPECT_EQ(second->asset_count, 3u);
  EXPECT_EQ(second->last_step_type, capture_records::NativeStepType::Manual);
  EXPECT_EQ(second->last_asset_path, s.directory + "/assets/asset-native-0002.png");

  const auto lines = read_lines(folder(s) / "journal.jsonl");
  // Each step journals its new asset before the step record that names it, so a step line refers
  // only to assets already in the journal.
  EXPECT_EQ(journal_kinds(folder(s) / "journal.jsonl"),
            (std::vector<std::string>{"session-started", "asset-committed:asset-native-0000", "state-changed:ready",
                                      "state-changed:recording", "asset-committed:asset-native-0001",
                                      "step-committed:step-native-0000", "asset-committed:asset-native-0002",
                                      "step-committed:step-native-0001"}));
  auto step_record = JournalRecord::from_line(lines[7]);
  const auto& step = std::get<capture_records::StepCommitted>(step_record->value).step;
  EXPECT_EQ(step.index, 1u);
  EXPECT_EQ(step.before_asset_id, "asset-native-0001");
  EXPECT_EQ(step.after_asset_id, "asset-native-0002");
  // A manual step has no tap position, so the pointer is the middle of the 486 by 1080 canvas: 243
  // and 540, or 0.5 and 0.5 when normalized.
  EXPECT_EQ(step.trigger.x, 243.0);
  EXPECT_EQ(step.trigger.y, 540.0);
  EXPECT_EQ(step.trigger.label, "수동 Device Step");
  EXPECT_FALSE(step.trigger.selector.has_value());
  EXPECT_GT(step.trigger.occurred_at_ms, 1'600'000'000'000u);  // Unix time, not the capture clock
  // The interaction context, keys in byte order, the times masked.
  std::string context = json::to_compact_string(*step.trigger.interaction_context);
  // Replaces everything from the key up to the next comma with a fixed text, so the rest can be
  // compared letter by letter. This needs the time to be followed by another key.
  const auto at = context.find("\"occurredAtMs\":");
  context.replace(at, context.find(',', at) - at, "\"occurredAtMs\":T");
  EXPECT_EQ(context,
            R"({"eventId":"step-native-0001","eventType":"manual","occurredAtMs":T,)"
            R"("pointer":{"normalizedX":0.5,"normalizedY":0.5,"x":243.0,"y":540.0},)"
            R"("surroundings":{"addedText":[],"afterText":[],"ancestorLabels":[],"beforeText":[],"changedText":[],"nearbyText":[],"removedText":[]},)"
            R"("target":{"label":"수동 장면"},"version":1})");
  // Whole coordinates keep their decimal part in the journal: 243.0, not 243.
  EXPECT_NE(lines[7].find(R"("x":243.0,"y":540.0,"normalizedX":0.5)"), std::string::npos) << lines[7];
}

TEST_F(DeviceManager, FinalizeWritesTheManifestAndRemovesTheSession) {
  const auto s = select();
  ASSERT_TRUE(manager_.start_recording().has_value());
  ASSERT_TRUE(manager_.create_manual_step().has_value());
  auto done = manager_.finalize_session();
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(done->status, SessionStatus::Completed);
  // A completed session is dropped from the manager; its last state is only in the returned
  // snapshot and in the files.
  EXPECT_FALSE(manager_.snapshot().has_value());
  EXPECT_EQ(journal_kinds(folder(s) / "journal.jsonl").back(), "state-changed:completed");
  std::ifstream manifest_file(folder(s) / "manifest-v1.json");
  std::stringstream manifest;
  manifest << manifest_file.rdbuf();
  // The manifest is written with a space after the colon, unlike the compact journal lines, so the
  // searched texts differ in form.
  EXPECT_NE(manifest.str().find("\"producer\": \"android.adb\""), std::string::npos);
  EXPECT_NE(manifest.str().find("\"id\": \"step-native-0000\""), std::string::npos);
  EXPECT_NE(manifest.str().find("\"framesPerSecond\": 30"), std::string::npos);
  std::vector<SessionStatus> published;
  for (const auto& p : host_.published) published.push_back(p.status);
  // Selection, start, step and finalize publish once each. The step repeats Recording because its
  // counts changed, and the finalizing state in between is journaled but not announced.
  EXPECT_EQ(published, (std::vector<SessionStatus>{SessionStatus::Ready, SessionStatus::Recording,
                                                   SessionStatus::Recording, SessionStatus::Completed}));
  EXPECT_TRUE(manager_.select_target(emulator(), adb_path()).has_value());  // a new capture may start
}

TEST_F(DeviceManager, ASessionFolderMovedAwayAndReplacedByALinkKeepsEveryStepAndWritesNothingThere) {
  const auto s = select();
  ASSERT_TRUE(manager_.start_recording().has_value());
  ASSERT_TRUE(manager_.create_manual_step().has_value());
  const std::filesystem::path moved = scratch_ / "moved";
  const std::filesystem::path outside = scratch_ / "outside";
  std::filesystem::create_directories(outside);
  // The folder is renamed while the session is open, and its old path then leads to an empty
  // folder elsewhere. A write through the remembered path would land in that folder, so the
  // session has to hold on to the folder itself.
  std::filesystem::rename(folder(s), moved);
  std::filesystem::create_directory_symlink(outside, folder(s));

  // A full 600 ms since the last step, so the next one needs no wait.
  clock_.advance(std::chrono::milliseconds(600));
  ASSERT_TRUE(manager_.create_manual_step().has_value());
  auto done = manager_.finalize_session();
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(done->status, SessionStatus::Completed);
  // The result names the place where the folder is now, not the path given at selection.
  EXPECT_EQ(std::filesystem::path(done->directory), moved);
  // Steps from before and after the move stand in one journal without a gap or a second start.
  EXPECT_EQ(journal_kinds(moved / "journal.jsonl"),
            (std::vector<std::string>{"session-started", "asset-committed:asset-native-0000", "state-changed:ready",
                                      "state-changed:recording", "asset-committed:asset-native-0001",
                                      "step-committed:step-native-0000", "asset-committed:asset-native-0002",
                                      "step-committed:step-native-0001", "state-changed:finalizing",
                                      "state-changed:completed"}));
  for (const char* asset : {"asset-native-0000.png", "asset-native-0001.png", "asset-native-0002.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(moved / "assets" / asset)) << asset;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(moved / "manifest-v1.json"));
  // Nothing followed the link, neither an asset nor a journal line nor the manifest.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(DeviceManager, AFailedFinalizeCanBeFinalizedAgain) {
  const auto s = select();
  // A folder where the manifest goes: the rename over it fails.
  std::filesystem::create_directories(folder(s) / "manifest-v1.json" / "blocker");
  auto failed = manager_.finalize_session();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, CaptureErrorCode::FileWriteFailed);
  // The session stays in place as finalizing. It still blocks a new target and cannot go back to
  // recording, so finalizing again is the way on.
  EXPECT_EQ(manager_.snapshot()->status, SessionStatus::Finalizing);
  EXPECT_EQ(manager_.select_target(emulator(), adb_path()).error(), CaptureCommandError::invalid_state(refusal::kSessionExists));
  EXPECT_EQ(manager_.start_recording().error(), CaptureCommandError::invalid_state(refusal::kOnlyReadyStarts));
  EXPECT_EQ(host_.published.size(), 1u);  // the failure announced nothing

  std::filesystem::remove_all(folder(s) / "manifest-v1.json");
  auto retried = manager_.finalize_session();
  ASSERT_TRUE(retried.has_value()) << retried.error().message;
  EXPECT_EQ(retried->status, SessionStatus::Completed);
  EXPECT_FALSE(manager_.snapshot().has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder(s) / "manifest-v1.json"));
  // finalizing once, completed once: the retry journals only what was missing.
  EXPECT_EQ(journal_kinds(folder(s) / "journal.jsonl"),
            (std::vector<std::string>{"session-started", "asset-committed:asset-native-0000", "state-changed:ready",
                                      "state-changed:finalizing", "state-changed:completed"}));
}

// The main loop reads the published session to tell whether a capture runs
// and which folder it uses: it follows every change and answers while a step
// waits on the device.
TEST_F(DeviceManager, ThePublishedSessionFollowsEveryChangeAndNeverWaitsOnATool) {
  // Asks the manager anew on each call, and turns "no session" into nullopt so that both cases
  // compare in one line.
  auto published_status = [this]() -> std::optional<SessionStatus> {
    auto published = manager_.published_session();
    if (!published) return std::nullopt;
    return published->status;
  };
  EXPECT_EQ(published_status(), std::nullopt);
  const auto s = select();
  EXPECT_EQ(published_status(), SessionStatus::Ready);
  EXPECT_EQ(manager_.published_session()->folder, folder(s));
  ASSERT_TRUE(manager_.start_recording().has_value());
  EXPECT_EQ(published_status(), SessionStatus::Recording);

  // Counted before the step starts, so that a higher count later means the step has reached adb.
  const std::size_t before = adb_.command_lines().size();
  // The hold has to be in place before the step begins, or the step could finish before the read
  // is tried.
  adb_.hold();
  auto step = std::async(std::launch::async, [this] { return manager_.create_manual_step(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the step's command shows up in the fake adb's log. The ten second limit keeps a
  // step that never gets there from hanging the test.
  while (adb_.command_lines().size() <= before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read on a thread of its own with a time limit, so that a read that blocks fails the check and
  // can still finish after the release.
  auto read = std::async(std::launch::async, published_status);
  // EXPECT and not ASSERT: leaving the test here would wait in the futures' destructors while adb
  // is still held.
  EXPECT_EQ(read.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the read waited on the held step";
  // Has to come before step.get(), which would otherwise wait for a command that cannot end.
  adb_.release();
  ASSERT_TRUE(step.get().has_value());
  EXPECT_EQ(read.get(), SessionStatus::Recording);
  ASSERT_TRUE(manager_.pause_session().has_value());
  EXPECT_EQ(published_status(), SessionStatus::Paused);

  // A failed finalize keeps the session, finalizing; a finished one is gone.
  std::filesystem::create_directories(folder(s) / "manifest-v1.json" / "blocker");
  ASSERT_FALSE(manager_.finalize_session().has_value());
  EXPECT_EQ(published_status(), SessionStatus::Finalizing);
  // The folder stays published as well while the session waits for another finalize.
  EXPECT_EQ(manager_.published_session()->folder, folder(s));
  std::filesystem::remove_all(folder(s) / "manifest-v1.json");
  ASSERT_TRUE(manager_.finalize_session().has_value());
  EXPECT_EQ(published_status(), std::nullopt);
}

TEST_F(DeviceManager, AFailedStartAppendKeepsTheNewStatus) {
  const auto s = select();
  // With a folder in the journal's place, the next append cannot open it as a file and fails.
  std::filesystem::remove(folder(s) / "journal.jsonl");
  std::filesystem::create_directories(folder(s) / "journal.jsonl");
  auto started = manager_.start_recording();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().code, CaptureErrorCode::FileWriteFailed);
  EXPECT_EQ(started.error().recovery, Recovery::Retry);
  // The refusal shows that the status had already left ready, even though its journal line could
  // not be written.
  EXPECT_EQ(manager_.start_recording().error(), CaptureCommandError::invalid_state(refusal::kOnlyReadyStarts));
}

TEST_F(DeviceManager, DeviceFailuresBecomeCaptureErrorsAndStoreNothing) {
  // Only emulator-5554 was given a screen, so this serial is unknown to the fake adb and the user
  // is told to choose again.
  auto missing = manager_.select_target(
      DeviceTarget{"emulator-5556", "gone", DevicePlatform::Android, DeviceConnection::Emulator}, adb_path());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (CaptureCommandError{CaptureErrorCode::TargetClosed, "device is not available",
                                                  Recovery::ChooseAgain}));
  // A simulator needs a macOS tool, and no answer is prepared for one, so starting it fails with
  // error 2, which is reported as a failed capture that may be retried.
  auto simulator =
      manager_.select_target(DeviceTarget{"SIM-1", "iPhone", DevicePlatform::Ios, DeviceConnection::Simulator}, std::nullopt);
  ASSERT_FALSE(simulator.has_value());
  EXPECT_EQ(simulator.error(), (CaptureCommandError{CaptureErrorCode::CaptureFailed,
                                                    "device I/O failed: No such file or directory (os error 2)",
                                                    Recovery::Retry}));
  // The identifier contains a space and is refused with a message of its own.
  auto bad = manager_.select_target(DeviceTarget{"a b", "x", DevicePlatform::Android, DeviceConnection::Usb}, adb_path());
  EXPECT_EQ(bad.error().message, "invalid device identifier");
  EXPECT_FALSE(manager_.snapshot().has_value());
  // Even the capture root is missing, so a device that gives no frame leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "data" / "captures"));
  EXPECT_TRUE(host_.published.empty());

  // A device that goes away during a capture fails the step, not the session.
  select();
  ASSERT_TRUE(manager_.start_recording().has_value());
  // Removes the picture that the fake adb serves as this device's screen, as if the device had
  // been unplugged between two steps.
  std::filesystem::remove(scratch_ / "tools" / "screen-emulator-5554.png");
  auto step = manager_.create_manual_step();
  EXPECT_EQ(step.error().code, CaptureErrorCode::TargetClosed);
  EXPECT_EQ(manager_.snapshot()->status, SessionStatus::Recording);
  // The count still stands at the frame from selection; the failed step added no asset.
  EXPECT_EQ(manager_.snapshot()->asset_count, 1u);
}

TEST_F(DeviceManager, ANewSessionFolderIsSyncedIntoTheCaptureRoot) {
  // Wraps the real file system and notes each synced folder. The fixture's own manager works
  // without this wrapper, so the test builds a second one.
  fakes::FakeFileSystem files{files_};
  DeviceTools tools{runner_, files};
  DeviceCaptureManager manager{DeviceCaptureServices{tools, clock_, host_}};
  const auto root = scratch_ / "data" / "captures";
  // The root exists beforehand, so the list holds only the syncs that the new session itself
  // needs.
  std::filesystem::create_directories(root);
  auto selected = manager.select_target(emulator(), adb_path());
  ASSERT_TRUE(selected) << selected.error().message;
  const std::filesystem::path folder = selected->directory;
  // The session folder's entry in the root, then its assets folder's in it.
  EXPECT_EQ(files.synced_directories, (std::vector<std::filesystem::path>{root, folder}));
}

}  // namespace
}  // namespace larkpin::device_capture
