// The manager's life cycle on the scripted desktop with a real worker thread:
// refusals, the first screenshot, start, pause, manual steps, failures and
// finalization.

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <future>
#include <latch>
#include <mutex>

#include "base/thread_names.h"
#include "capture_folder/sample_capture.h"
#include "capture_records/file_bounds.h"
#include "json/de.h"
#include "fakes/fake_capture_backend.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_capture_services.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_video_recorder.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/manager/smart_capture_manager.h"
#include "smart_capture/worker/clip_recorder.h"

namespace larkpin::smart_capture::testing {
namespace {

using namespace capture_folder::testing;

using capture_records::NativeSource;
using capture_records::Platform;

NativeSource desktop(TargetKind kind) { return NativeSource::desktop(Platform::Windows, kind); }

// Puts a real manager, worker thread and file system behind a scripted screen, clock, input and
// host. Commands are answered on the test's own thread, while steps are committed on the worker,
// so tests follow the worker through the snapshots the host receives.
class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() {
    // The rectangle is left, top, right, bottom: 900 - 100 by 700 - 100 gives the 800 x 600 canvas
    // expected further down. Window 7 is also in front, so a request without an id resolves to it.
    backend.add_window(7, {100, 100, 900, 700}, 55);
    backend.set_foreground_capturable(7);
    backend.set_display({0, 0, 1920, 1080});
  }

  // Without an id the target is the window in front. With one, the text has to name an existing
  // window.
  CaptureResult<SessionSnapshot> select_window(std::optional<std::string> id = std::nullopt) {
    return manager.select_target(TargetRequest{TargetKind::Window, std::move(id), desktop(TargetKind::Window)});
  }
  // Brings the fixture's manager from no session to Recording and returns the snapshot that start
  // answered. It uses EXPECT because ASSERT needs a function that returns void.
  SessionSnapshot recording() {
    EXPECT_TRUE(select_window());
    auto started = manager.start_recording();
    EXPECT_TRUE(started) << (started ? "" : started.error().message);
    return *started;
  }
  // Turns the journal into a list of record kinds, one for each line, so a test can compare the
  // whole history at once. A line that does not parse becomes "unreadable" instead of being
  // dropped, so a torn record shows up in the comparison.
  std::vector<std::string> journal_types(const std::string& directory) {
    std::ifstream in(std::filesystem::path(directory) / "journal.jsonl");
    std::vector<std::string> types;
    // Indexed by the active alternative of the record's variant, so the order here has to follow
    // the order of the alternatives.
    static constexpr const char* kNames[] = {"session-started", "asset-committed", "step-committed", "state-changed"};
    for (std::string line; std::getline(in, line);) {
      auto record = capture_records::JournalRecord::from_line(line);
      types.push_back(record ? kNames[record->value.index()] : "unreadable");
    }
    return types;
  }

  // The order of these members matters. The backend is built on the clock and the manager on
  // everything above it; destruction runs in reverse, so the manager goes first, while its fakes
  // and the scratch folder still exist.
  fakes::SkippingCaptureClock clock;
  fakes::FakeCaptureBackend backend{clock};
  fakes::FakeCaptureProbe probe;
  fakes::FakeInputMonitorStarter input;
  platform::PosixFileSystem real_files;
  // Passes work on to the real file system, so folders and files really appear on disk, but can be
  // told to fail journal writes.
  fakes::FakeCaptureJournalFiles files{real_files};
  ScratchFolder scratch;
  fakes::FakeCaptureHost host{scratch.path() / "captures"};
  SmartCaptureManager manager{SmartCaptureServices{SessionServices{backend, probe, files, clock, host}, input, {}}};
};

capture_records::CaptureCommandError refused(const char* message) { return capture_records::CaptureCommandError::invalid_state(message); }

// Takes the error out of a result that should have failed. If it succeeded, the test is marked
// failed and an empty error is returned, so the caller's comparison can go on without reading an
// error that is not there.
template <class T>
capture_records::CaptureCommandError error_of(const CaptureResult<T>& result) {
  EXPECT_FALSE(result);
  return result ? capture_records::CaptureCommandError{} : result.error();
}

// A page event that fits window 7: the geometry starts at 100, 100 and spans 800 x 600, as the
// window does. A refusal in these tests therefore comes from the session's state or target, not
// from a mismatched window.
capture_records::CompanionSemanticEvent page_click() {
  capture_records::CompanionSemanticEvent e;
  e.client_point = capture_records::CompanionPoint{10, 10};
  e.window_geometry = {100, 100, 800, 600, 790, 520};
  return e;
}

// Start and finalize have their own words for a missing session, while the other operations share
// one message. The comparisons cover code, message and recovery together.
TEST_F(ManagerTest, WithoutASessionEveryOperationIsRefused) {
  EXPECT_EQ(error_of(manager.start_recording()), refused("먼저 캡처 대상을 선택해 주세요."));
  EXPECT_EQ(error_of(manager.pause_session()), refused("활성 세션이 없습니다."));
  EXPECT_EQ(error_of(manager.resume_session()), refused("활성 세션이 없습니다."));
  EXPECT_EQ(error_of(manager.request_manual_step()), refused("활성 세션이 없습니다."));
  EXPECT_EQ(error_of(manager.forward_companion_event(page_click())), refused("활성 세션이 없습니다."));
  EXPECT_EQ(error_of(manager.finalize_session()), refused("완료할 세션이 없습니다."));
  EXPECT_EQ(manager.snapshot(), std::nullopt);
}

TEST_F(ManagerTest, AReadySessionRefusesWhatNeedsARecording) {
  ASSERT_TRUE(select_window());
  // A session that is merely ready already occupies the manager, so a second selection is refused
  // before anything has been recorded.
  EXPECT_EQ(error_of(select_window()), refused("현재 세션을 완료한 뒤 새 대상을 선택해 주세요."));
  EXPECT_EQ(error_of(manager.pause_session()), refused("녹화 중인 세션만 일시정지할 수 있습니다."));
  EXPECT_EQ(error_of(manager.resume_session()), refused("일시정지된 세션만 재개할 수 있습니다."));
  EXPECT_EQ(error_of(manager.request_manual_step()), refused("녹화 중일 때만 수동 Step을 만들 수 있습니다."));
  EXPECT_EQ(error_of(manager.forward_companion_event(page_click())),
            refused("녹화 중일 때만 companion event를 받을 수 있습니다."));
}

TEST_F(ManagerTest, RecordingAndPausedSessionsRefuseTheWrongTransitions) {
  recording();
  EXPECT_EQ(error_of(manager.start_recording()), refused("준비된 세션만 시작할 수 있습니다."));
  EXPECT_EQ(error_of(manager.resume_session()), refused("일시정지된 세션만 재개할 수 있습니다."));
  ASSERT_TRUE(manager.pause_session());
  EXPECT_EQ(error_of(manager.pause_session()), refused("녹화 중인 세션만 일시정지할 수 있습니다."));
  EXPECT_EQ(error_of(manager.request_manual_step()), refused("녹화 중일 때만 수동 Step을 만들 수 있습니다."));
  EXPECT_EQ(error_of(manager.forward_companion_event(page_click())),
            refused("녹화 중일 때만 companion event를 받을 수 있습니다."));
  EXPECT_EQ(error_of(manager.start_recording()), refused("준비된 세션만 시작할 수 있습니다."));
  // Resuming still works after the refusals above, so none of them moved the session out of
  // Paused.
  ASSERT_TRUE(manager.resume_session());
}

TEST_F(ManagerTest, PageEventsAreOnlyForAWindowTarget) {
  ASSERT_TRUE(manager.select_target(TargetRequest{TargetKind::Display, std::string("7"), desktop(TargetKind::Display)}));
  // Recording has to be running here: otherwise the event would be refused for the session's state
  // and the target's kind would not be what is tested.
  ASSERT_TRUE(manager.start_recording());
  EXPECT_EQ(error_of(manager.forward_companion_event(page_click())),
            refused("Chrome DOM companion은 선택한 단일 Chrome 창에서만 사용할 수 있습니다."));
}

TEST_F(ManagerTest, TargetsThatCannotBeResolvedAreRefusedWithTheBackendsWords) {
  const capture_records::CaptureCommandError closed{capture_records::CaptureErrorCode::TargetClosed, "selected target is closed", capture_records::Recovery::ChooseAgain};
  EXPECT_EQ(error_of(select_window("123456")), closed);
  // The whole text must be a number. "7x" starts with the id of an existing window but is treated
  // like the unknown 123456, as a closed target.
  EXPECT_EQ(error_of(select_window("7x")), closed);
  // With no window in front and no id given there is nothing to pick, which is a different error
  // from naming a window that is gone.
  backend.set_foreground_capturable(std::nullopt);
  EXPECT_EQ(error_of(select_window()),
            (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::InvalidTarget, "picker returned a different target kind",
                                 capture_records::Recovery::ChooseAgain}));
  // A failed selection holds nothing.
  backend.set_foreground_capturable(7);
  EXPECT_TRUE(select_window());
}

TEST_F(ManagerTest, DisplayTargetIsThePrimaryDisplayWhateverWindowIsNamed) {
  auto snapshot =
      manager.select_target(TargetRequest{TargetKind::Display, std::string("7"), desktop(TargetKind::Display)});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->target_kind, TargetKind::Display);
  // The id "7" names the 800 x 600 window, so a canvas of 1920 x 1080 shows that the kind decided
  // and the id was ignored.
  EXPECT_EQ(snapshot->canvas, (capture_records::PixelSize{1920, 1080}));
}

TEST_F(ManagerTest, NewSessionHasItsFirstScreenshotAndIsReady) {
  auto snapshot = select_window();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->status, SessionStatus::Ready);
  EXPECT_EQ(snapshot->canvas, (capture_records::PixelSize{800, 600}));
  EXPECT_EQ(snapshot->asset_count, 1u);
  EXPECT_EQ(snapshot->step_count, 0u);
  EXPECT_EQ(snapshot->last_step_type, std::nullopt);
  EXPECT_FALSE(snapshot->automatic_steps);
  EXPECT_TRUE(snapshot->accessibility_granted);
  EXPECT_EQ(snapshot->last_asset_path, snapshot->directory + "/assets/asset-native-0000.png");
  EXPECT_EQ(snapshot->last_error, std::nullopt);
  EXPECT_EQ(std::filesystem::path(snapshot->directory).parent_path(), scratch.path() / "captures");
  // Selecting writes three records: the start of the session, its first screenshot and the change
  // to Ready.
  EXPECT_EQ(journal_types(snapshot->directory),
            (std::vector<std::string>{"session-started", "asset-committed", "state-changed"}));
  // The selection is announced once, with the same snapshot the caller gets, so a listener and the
  // caller cannot disagree about the new session.
  ASSERT_EQ(host.published().size(), 1u);
  EXPECT_EQ(host.published()[0], *snapshot);
}

TEST_F(ManagerTest, WithoutAccessibilityTheSnapshotPromisesNoMasking) {
  // An unreachable accessibility service does not block the selection. It shows up as a flag in
  // the snapshot.
  probe.reachable = false;
  auto snapshot = select_window();
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->accessibility_granted);
}

TEST_F(ManagerTest, ManualStepIsCommittedByTheWorkerAndFinalizeWritesTheManifest) {
  auto started = recording();
  EXPECT_TRUE(started.automatic_steps);
  ASSERT_TRUE(manager.request_manual_step());
  // The request returns before the step exists, because the worker commits it. Waiting for the
  // published count makes sure the step is in before the session is finalized.
  ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 1; }));
  auto finished = manager.finalize_session();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, SessionStatus::Completed);
  // The first screenshot and the step's own make two assets.
  EXPECT_EQ(finished->asset_count, 2u);
  EXPECT_EQ(finished->last_step_type, capture_records::NativeStepType::Manual);
  EXPECT_EQ(input.closes, 1);
  // The four state records are Ready, Recording, Finalizing and Completed. The step's picture is
  // journalled before the step that refers to it, so a journal cut between the two has an unused
  // asset and not a step without a picture.
  EXPECT_EQ(journal_types(finished->directory),
            (std::vector<std::string>{"session-started", "asset-committed", "state-changed", "state-changed",
                                      "asset-committed", "step-committed", "state-changed", "state-changed"}));
  auto manifest_text = read_file(std::filesystem::path(finished->directory) / "manifest-v1.json");
  EXPECT_NE(manifest_text.find("\"step-0000\""), std::string::npos);
  EXPECT_EQ(error_of(manager.finalize_session()), refused("완료할 세션이 없습니다."));
}

TEST_F(ManagerTest, TheStepWorkerThreadCarriesItsName) {
  std::mutex names_mutex;
  std::vector<std::string> grab_threads;
  // The callback runs on whichever thread grabs the screen, so asking for the current thread's
  // name here tells who took the picture.
  backend.set_frame_content([&](std::size_t) -> std::uint8_t {
    // Linux thread names have at most 15 characters and a closing zero, so 16 bytes hold any of
    // them.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The selection's grab and the step's come from different threads, so the list is guarded here
    // and where it is read at the end.
    std::lock_guard lock(names_mutex);
    grab_threads.emplace_back(name);
    return 0;
  });
  recording();
  ASSERT_TRUE(manager.request_manual_step());
  ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 1; }));
  ASSERT_TRUE(manager.finalize_session());
  std::lock_guard lock(names_mutex);
  // The first grab is the selection's, on the caller; the step's is the worker's.
  ASSERT_GE(grab_threads.size(), 2u);
  EXPECT_EQ(grab_threads.back(), thread_names::kStepWorker);
}

TEST_F(ManagerTest, PendingActionIsCommittedBeforeThePauseTakesEffect) {
  recording();
  // The click at 400, 300 lies inside window 7. It is delivered but not waited for, so it can
  // still be pending when pause is called.
  ASSERT_TRUE(input.deliver(InputEvent{0, capture_records::NativeStepType::Click, 400, 300, false, false}));
  auto paused = manager.pause_session();
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, SessionStatus::Paused);
  // The count is read from pause's own answer, without waiting on the host: pause returns after
  // the pending click has become a step.
  EXPECT_EQ(paused->step_count, 1u);
}

TEST_F(ManagerTest, StartWhoseJournalFailsDoesNotTakeEffect) {
  ASSERT_TRUE(select_window());
  // With 0 writes allowed, the very next journal record fails, which is the one for the change to
  // Recording.
  files.fail_journal_after(0);
  auto error = error_of(manager.start_recording());
  EXPECT_EQ(error.code, capture_records::CaptureErrorCode::DiskFull);
  EXPECT_EQ(error.recovery, capture_records::Recovery::FreeSpace);
  // The state follows the journal: a change that could not be recorded is not made. The session
  // stays Ready, and the same start succeeds once the files are healed.
  EXPECT_EQ(manager.snapshot()->status, SessionStatus::Ready);
  files.heal();
  EXPECT_TRUE(manager.start_recording());
}

TEST_F(ManagerTest, WithoutInputHooksTheCaptureRunsOnManualSteps) {
  input.hooks_available = false;
  auto started = recording();
  // Missing input hooks are not an error. The session records without automatic steps, and the
  // snapshot says so without a last error.
  EXPECT_FALSE(started.automatic_steps);
  EXPECT_EQ(started.last_error, std::nullopt);
  ASSERT_TRUE(manager.request_manual_step());
  EXPECT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 1; }));
}

TEST_F(ManagerTest, MirroredDeviceSessionShowsItsOwnKindAlsoWhenItFails) {
  auto selected = manager.select_target(
      TargetRequest{TargetKind::MirroredDevice, std::nullopt, NativeSource::mirrored_device(Platform::Android)});
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->target_kind, TargetKind::MirroredDevice);
  ASSERT_TRUE(manager.start_recording());
  EXPECT_EQ(error_of(manager.forward_companion_event(page_click())),
            refused("Chrome DOM companion은 선택한 단일 Chrome 창에서만 사용할 수 있습니다."));
  // The mirrored device was resolved to window 7, so closing that window ends this session as
  // well. The worker notices it, which is why the failure is awaited through the host.
  backend.close_window(7);
  auto failed = host.wait_for([](const SessionSnapshot& s) { return s.status == SessionStatus::Failed; });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->target_kind, TargetKind::MirroredDevice);
  EXPECT_EQ(failed->last_error->code, capture_records::CaptureErrorCode::TargetClosed);
}

TEST_F(ManagerTest, FailedSessionBlocksANewTargetUntilItIsFinalized) {
  recording();
  backend.close_window(7);
  ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.status == SessionStatus::Failed; }));
  EXPECT_EQ(error_of(select_window()), refused("현재 세션을 완료한 뒤 새 대상을 선택해 주세요."));
  // Finalizing a failed session still ends in Completed, since what was captured before the
  // failure is kept. It also frees the manager for the next target.
  auto finished = manager.finalize_session();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, SessionStatus::Completed);
  // Window 7 is closed, so a new window has to be in front before a selection can succeed.
  backend.add_window(8, {0, 0, 400, 300}, 56);
  backend.set_foreground_capturable(8);
  EXPECT_TRUE(select_window());
}

// The status the journal's last state record gives, as the recovery list reads it.
std::optional<SessionStatus> journal_status(const std::string& directory) {
  std::ifstream in(std::filesystem::path(directory) / "journal.jsonl");
  std::optional<SessionStatus> status;
  for (std::string line; std::getline(in, line);) {
    auto record = capture_records::JournalRecord::from_line(line);
    // Lines that do not parse are skipped and later state records replace earlier ones: Ready,
    // Recording, Finalizing gives Finalizing. A journal without a state record gives no value.
    if (!record) continue;
    if (const auto* changed = std::get_if<capture_records::StateChanged>(&record->value)) status = changed->status;
  }
  return status;
}

// The error expected when a temporary file's name is already taken. Error 17 is EEXIST, and the
// message begins with the path, so a test also checks which file was blocked.
capture_records::CaptureCommandError named_in_the_way(const std::filesystem::path& temporary) {
  return {capture_records::CaptureErrorCode::FileWriteFailed, temporary.string() + ": File exists (os error 17)",
          capture_records::Recovery::None};
}

// A finalize that fails has already taken the session out of the manager, so
// finalizing again is refused; the capture is left interrupted, for the
// recovery list to keep once what stood in the way is gone. The answer names
// it and does not ask for a retry that cannot work.
TEST_F(ManagerTest, AFinalizeThatFailsNamesWhatStoodInTheWayAndLeavesAnInterruptedCapture) {
  auto selected = select_window();
  ASSERT_TRUE(selected);
  // The manifest is first written under this temporary name. A folder put there makes its creation
  // fail while the rest of the session folder stays writable, so the journal can still be
  // extended.
  const std::filesystem::path temporary = std::filesystem::path(selected->directory) / "manifest-v1.json.tmp";
  std::filesystem::create_directory(temporary);
  EXPECT_EQ(error_of(manager.finalize_session()), named_in_the_way(temporary));
  EXPECT_EQ(error_of(manager.finalize_session()), refused("완료할 세션이 없습니다."));
  // Finalizing was journalled before the manifest was tried, and Completed was not added after the
  // failure. That last state marks the capture as interrupted.
  EXPECT_EQ(journal_status(selected->directory), SessionStatus::Finalizing);
  // The folder is no longer reported as open, so the recovery list is free to take it up.
  EXPECT_TRUE(manager.open_session_folders().empty());
}

// A video capture whose clip list could not be written at its end would
// answer completed while its clips are listed nowhere, and every video upload
// would fail on the missing list. Its finalize fails instead, and the capture
// stays interrupted, for the recovery list's keep to rebuild the list.
TEST_F(ManagerTest, AVideoCaptureWhoseClipListCannotBeWrittenIsNotAnsweredCompleted) {
  fakes::FakeVideoRecorderStarter starter;
  // Runs the real clip recorder over a scripted video source. The lambda refers to the starter and
  // the fixture's files, so both have to outlive the manager below, which the order of declaration
  // ensures.
  ClipControlFactory recorders = [&](const ResolvedTarget& target, const platform::FolderRoot& folder)
      -> std::expected<std::unique_ptr<ClipControl>, capture_records::CaptureCommandError> {
    auto r = ClipRecorder::start(starter, files, target, folder, ClipTimingMs{600, 1600},
                                 capture_backend::SoundInclusion::Without);
    if (!r) return std::unexpected(r.error());
    return std::unique_ptr<ClipControl>(std::move(*r));
  };
  // A second manager on the fixture's fakes, differing in the clip factory it is given. Its
  // snapshots reach the same host, so the fixture's manager is left idle in this test.
  SmartCaptureManager video{
      SmartCaptureServices{SessionServices{backend, probe, files, clock, host}, input, [&] { return recorders; }}};
  auto selected = video.select_target(TargetRequest{TargetKind::Window, std::nullopt, desktop(TargetKind::Window)});
  ASSERT_TRUE(selected);
  const std::filesystem::path folder = selected->directory;
  // The folder's name is known only after the selection, so the obstacle is placed between
  // selecting and finalizing.
  std::filesystem::create_directory(folder / "clips.json.tmp");
  ASSERT_TRUE(video.start_recording());
  ASSERT_TRUE(video.request_manual_step());
  ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 1; }));

  EXPECT_EQ(error_of(video.finalize_session()), named_in_the_way(folder / "clips.json.tmp"));
  // The clip list's failure ends the finalize before a manifest exists. With Finalizing as the
  // last state and neither file present, the capture cannot be mistaken for a finished one.
  EXPECT_EQ(journal_status(folder), SessionStatus::Finalizing);
  EXPECT_FALSE(std::filesystem::exists(folder / "clips.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "manifest-v1.json"));
}

// A session may go from Ready straight to finalized. It then has the selection's screenshot as its
// one asset, no steps, and still a manifest.
TEST_F(ManagerTest, SessionNeverStartedFinalizesWithOneAssetAndNoSteps) {
  ASSERT_TRUE(select_window());
  auto finished = manager.finalize_session();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, SessionStatus::Completed);
  EXPECT_EQ(finished->asset_count, 1u);
  EXPECT_EQ(finished->step_count, 0u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(finished->directory) / "manifest-v1.json"));
}

// Two latches make the race repeatable: the first tells that the selection on the other thread has
// reached its grab, and the second keeps it there until the rival selection has been answered.
TEST_F(ManagerTest, ASelectionRacingAnotherIsRefused) {
  std::latch grabbing(1);
  std::latch release(1);
  backend.set_frame_content([&](std::size_t index) -> std::uint8_t {
    // Just the first grab waits. A later one returns at once, so a rival that got this far would
    // not block the test.
    if (index == 0) {
      grabbing.count_down();
      release.wait();
    }
    return 0;
  });
  auto first = std::async(std::launch::async, [&] { return select_window(); });
  grabbing.wait();
  // The first session is not ready yet, but its place is already taken. The check does not return
  // early, so the release below is reached and the waiting thread can finish.
  EXPECT_EQ(error_of(select_window()), refused("현재 세션을 완료한 뒤 새 대상을 선택해 주세요."));
  release.count_down();
  auto snapshot = first.get();
  ASSERT_TRUE(snapshot);
  // The refused rival left no trace: the manager holds the session of the selection that came
  // first.
  EXPECT_EQ(manager.snapshot()->session_id, snapshot->session_id);
}

// A clip control whose stop waits for the test: a finalize held halfway.
class HeldClipStop final : public ClipControl {
 public:
  // Keeps references to the test's latches, so they have to outlive the manager that owns this
  // control.
  HeldClipStop(std::latch& stopping, std::latch& release) : stopping_(stopping), release_(release) {}
  void on_step(capture_records::NativeStepType, WorkerTime) override {}
  void cut_check(WorkerTime, bool) override {}
  void share_surfaces(std::vector<capture_backend::UiElement>) override {}
  // Signals that the finalize has arrived and then blocks it, so the test can look at the manager
  // while the session is neither held nor finished.
  std::optional<std::string> stop(WorkerTime) override {
    stopping_.count_down();
    release_.wait();
    return std::nullopt;
  }
  // With no error reported here, a released finalize goes on to Completed.
  std::optional<capture_records::CaptureCommandError> unlisted_clips() const override { return std::nullopt; }

 private:
  std::latch& stopping_;
  std::latch& release_;
};

TEST_F(ManagerTest, RecoveryLeavesTheFoldersOfHeldAndFinalizingSessionsAlone) {
  std::latch stopping(1);
  std::latch release(1);
  ClipControlFactory held_stops = [&](const ResolvedTarget&, const platform::FolderRoot&)
      -> std::expected<std::unique_ptr<ClipControl>, capture_records::CaptureCommandError> {
    return std::make_unique<HeldClipStop>(stopping, release);
  };
  SmartCaptureManager held{
      SmartCaptureServices{SessionServices{backend, probe, files, clock, host}, input, [&] { return held_stops; }}};
  using Folders = std::vector<std::filesystem::path>;
  // Follows one folder through the states of its session. The recovery list relies on this answer
  // to keep away from folders still being written.
  EXPECT_EQ(held.open_session_folders(), Folders{});
  auto first = held.select_target(TargetRequest{TargetKind::Window, std::nullopt, desktop(TargetKind::Window)});
  ASSERT_TRUE(first);
  EXPECT_EQ(held.open_session_folders(), Folders{first->directory}) << "ready";
  ASSERT_TRUE(held.start_recording());
  EXPECT_EQ(held.open_session_folders(), Folders{first->directory}) << "recording";

  auto finishing = std::async(std::launch::async, [&] { return held.finalize_session(); });
  // Once this returns, the other thread is inside the clip control's stop. Without the wait, the
  // folder might be listed merely because the finalize had not begun.
  stopping.wait();
  EXPECT_EQ(held.open_session_folders(), Folders{first->directory}) << "finalizing";
  // The next capture may be chosen while the last one is still finalizing.
  auto second = held.select_target(TargetRequest{TargetKind::Window, std::nullopt, desktop(TargetKind::Window)});
  ASSERT_TRUE(second);
  // Both sessions are listed, the one being finalized before the newly selected one.
  EXPECT_EQ(held.open_session_folders(), (Folders{first->directory, second->directory}));
  release.count_down();
  auto finished = finishing.get();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, SessionStatus::Completed);
  EXPECT_EQ(held.open_session_folders(), Folders{second->directory}) << "a finished folder is free again";
}

// The step that would take the journal or the manifest past its bound fails
// the session as a full disk does, but as a write the file system refused;
// the steps before it stay, and the session still finalizes into files
// within their bounds.
class BoundedManagerTest : public ManagerTest, public ::testing::WithParamInterface<capture_records::CaptureFileBounds> {};

TEST_P(BoundedManagerTest, TheStepThatWouldPassABoundFailsTheSessionWhichStillFinalizes) {
  // The bound belongs to the services a manager is built with, so this test builds its own manager
  // instead of using the fixture's.
  SessionServices services{backend, probe, files, clock, host};
  services.file_bounds = GetParam();
  SmartCaptureManager bounded{SmartCaptureServices{services, input, {}}};
  ASSERT_TRUE(bounded.select_target(TargetRequest{TargetKind::Window, std::nullopt, desktop(TargetKind::Window)}));
  ASSERT_TRUE(bounded.start_recording());

  std::uint64_t announced = 0;
  std::optional<SessionSnapshot> failed;
  // Asks for one step at a time and waits for its result, so the announced count is exact when the
  // failure comes. The limit of 100 ends the loop if the bound is not enforced.
  for (int step = 0; step < 100 && !failed; ++step) {
    ASSERT_TRUE(bounded.request_manual_step());
    // The comparison is strict: snapshots already seen with the current count do not satisfy it,
    // and a new step or a failure does.
    auto next = host.wait_for([&](const SessionSnapshot& s) {
      return s.step_count > announced || s.status == SessionStatus::Failed;
    });
    ASSERT_TRUE(next);
    if (next->status == SessionStatus::Failed) failed = next;
    else announced = next->step_count;
  }
  ASSERT_TRUE(failed);
  EXPECT_GT(announced, 0u);
  // The step that failed is not counted. If the fourth request fails, for example, the snapshot
  // still says 3.
  EXPECT_EQ(failed->step_count, announced);
  EXPECT_EQ(failed->last_error, (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::FileWriteFailed,
                                                                      "File too large (os error 27)",
                                                                      capture_records::Recovery::Retry}));
  EXPECT_EQ(error_of(bounded.request_manual_step()), refused("녹화 중일 때만 수동 Step을 만들 수 있습니다."));

  auto finished = bounded.finalize_session();
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(finished->status, SessionStatus::Completed);
  EXPECT_EQ(finished->step_count, announced);
  const std::filesystem::path folder = finished->directory;
  EXPECT_LE(std::filesystem::file_size(folder / "journal.jsonl"), services.file_bounds.journal_bytes);
  const auto types = journal_types(finished->directory);
  EXPECT_EQ(std::count(types.begin(), types.end(), "unreadable"), 0);
  // The journal holds as many step records as were announced, so the refused step left no record
  // behind, whole or torn.
  EXPECT_EQ(std::count(types.begin(), types.end(), "step-committed"), static_cast<std::ptrdiff_t>(announced));
  EXPECT_EQ(std::vector<std::string>(types.end() - 3, types.end()),
            (std::vector<std::string>{"state-changed", "state-changed", "state-changed"}));  // failed, finalizing, completed
  // Both files are measured after finalizing, because the closing state records and the manifest
  // have to fit as well as the steps.
  EXPECT_LE(std::filesystem::file_size(folder / "manifest-v1.json"), services.file_bounds.manifest_bytes);
  auto manifest = json::from_text<capture_records::NativeCaptureManifestV1>(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->steps.size(), announced);
}

// Each case tightens one bound and leaves the other at its maximum, so it is clear which file
// stopped the session. The manifest's bound is 12 * 1024 = 12288 bytes; the journal's adds the
// same amount to its closing room.
INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundedManagerTest,
    ::testing::Values(
        capture_records::CaptureFileBounds{capture_records::kJournalClosingRoomBytes + 12 * 1024, capture_records::kMaxManifestBytes},
        capture_records::CaptureFileBounds{capture_records::kMaxJournalBytes, 12 * 1024}),
    [](const auto& info) { return info.index == 0 ? "Journal" : "Manifest"; });

TEST_F(ManagerTest, ANewSessionFolderIsSyncedIntoTheCaptureRoot) {
  // This fake records which folders are synced. On POSIX systems a new name is sure to survive a
  // power loss once the folder that contains it has been synced, so parents are what is looked
  // for.
  fakes::FakeFileSystem synced_files{real_files};
  SmartCaptureManager syncing{SmartCaptureServices{SessionServices{backend, probe, synced_files, clock, host}, input, {}}};
  const auto root = scratch.path() / "captures";
  // The capture root exists beforehand, so the new folders are the session's and its assets'.
  std::filesystem::create_directories(root);
  auto ready = syncing.select_target(TargetRequest{TargetKind::Window, std::nullopt, desktop(TargetKind::Window)});
  ASSERT_TRUE(ready) << ready.error().message;
  const std::filesystem::path folder = ready->directory;
  // The session folder's entry in the root, then its assets folder's in it.
  EXPECT_EQ(synced_files.synced_directories, (std::vector<std::filesystem::path>{root, folder}));
}

namespace session_folder_swaps {

namespace fs = std::filesystem;

// What another program does to the running session's folder after step 1.
struct Swap {
  // Printed as the trace of a failed check, so the report tells which case was running.
  const char* what;
  bool moves_capture_root;  // else the session folder itself is moved
  bool puts_link;           // else a fresh folder is put at the name
};

// Covers both choices for each flag. A link tests that writes are not led to another place, and a
// fresh folder tests that they do not go to a lookalike under the old name.
constexpr Swap kSwaps[] = {
    {"session folder moved, a link to another folder put at its name", false, true},
    {"session folder moved, a fresh folder put at its name", false, false},
    {"capture root moved, a link to another folder put at its name", true, true},
    {"capture root moved, a fresh folder put at its name", true, false},
};

}  // namespace session_folder_swaps

// Shows that a running session is bound to the folder it opened and not to that folder's path. One
// step is committed before the swap and one after, so the pictures and the journal have to
// continue across it in the moved folder.
TEST_F(ManagerTest, ASessionWhoseFolderIsMovedAwayGoesOnInItAndWritesNothingAtTheName) {
  using namespace session_folder_swaps;
  const fs::path root = scratch.path() / "captures";
  int round = 0;
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.what);
    // The rounds share one scratch folder, so the number keeps their target names apart: outside-0
    // and moved-0, then outside-1 and moved-1.
    const std::string tag = std::to_string(round++);
    const fs::path outside = scratch.path() / ("outside-" + tag);
    const fs::path moved = scratch.path() / ("moved-" + tag);
    fs::create_directories(outside);

    // The same manager serves all rounds, which works because each round finalizes its session
    // before the next selection.
    const fs::path folder = recording().directory;
    ASSERT_TRUE(manager.request_manual_step());
    ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 1; }));

    const fs::path name = swap.moves_capture_root ? root : folder;
    // Both names lie in the scratch folder, so this renames the folder in place without copying
    // it, and handles already open on it stay valid.
    fs::rename(name, moved);
    if (swap.puts_link) {
      fs::create_directory_symlink(outside, name);
    } else {
      fs::create_directories(name);
    }
    // Where the capture now lies. If the root moved, the session folder keeps its name below it,
    // as in moved-2/NAME; otherwise the moved folder is the session folder itself.
    const fs::path held = swap.moves_capture_root ? moved / folder.filename() : moved;

    ASSERT_TRUE(manager.request_manual_step());
    ASSERT_TRUE(host.wait_for([](const SessionSnapshot& s) { return s.step_count == 2; }));
    auto finished = manager.finalize_session();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(finished->status, SessionStatus::Completed);
    // One picture from the selection and one for each of the two steps.
    EXPECT_EQ(finished->asset_count, 3u);

    // The answer names the folder that holds the capture, every asset its
    // manifest names beside it, and no step is lost.
    EXPECT_EQ(fs::path(finished->directory), held);
    const std::string manifest = read_file(held / "manifest-v1.json");
    for (const char* asset : {"asset-native-0000.png", "asset-native-0001.png", "asset-native-0002.png"}) {
      EXPECT_NE(manifest.find(asset), std::string::npos) << asset;
      EXPECT_TRUE(fs::is_regular_file(held / "assets" / asset)) << asset;
    }
    EXPECT_NE(manifest.find("\"step-0001\""), std::string::npos);
    // One unbroken journal: the second asset and step follow the first as if nothing had moved,
    // and the two closing states are Finalizing and Completed.
    EXPECT_EQ(journal_types(held.string()),
              (std::vector<std::string>{"session-started", "asset-committed", "state-changed", "state-changed",
                                        "asset-committed", "step-committed", "asset-committed", "step-committed",
                                        "state-changed", "state-changed"}));
    // Nothing reached the name's new target.
    EXPECT_TRUE(fs::is_empty(outside));
    // A fresh folder has to stay empty too. For a moved root this also shows that the session
    // folder was not made again under the old path. With a link, the check on its target above
    // covers this.
    if (!swap.puts_link) {
      EXPECT_TRUE(fs::is_empty(name));
    }
    // Clears the name for the next round. remove_all takes away a link itself and not what it
    // points to.
    fs::remove_all(name);
  }
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
