// Clip recording control: which steps share a clip, when clips are cut, the
// file names and clips.json, on the worker's millisecond clock, over a
// scripted recorder; what reaches the disk before clips.json names a clip,
// with the program's own recorder; then the same plan driven by the step
// worker on the fake clock.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "capture_backend/video/screen_video_recorder.h"
#include "fakes/fake_capture_backend.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_capture_services.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_media.h"
#include "fakes/fake_video_recorder.h"
#include "smart_capture/session/session_fixture.h"
#include "smart_capture/worker/clip_recorder.h"

namespace larkpin::smart_capture::testing {
namespace {

using capture_backend::CaptureError;
using capture_backend::ClipFile;
using capture_backend::ClipFinish;
using capture_backend::SoundInclusion;
using capture_records::NativeStepType;
using capture_records::RecordedClip;

// A worker moment for a clock that starts at 0, as the fake clocks here do.
WorkerTime at(std::uint64_t ms) { return {ms, capture_backend::ClipInstant(std::chrono::milliseconds(ms))}; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ClipRecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClipRecorder> start(ClipTimingMs timing = {600, 1600}) {
    auto recorder = ClipRecorder::start(starter_, files_, target_, platform::FolderRoot::not_held(scratch_.path()), timing, SoundInclusion::With);
    EXPECT_TRUE(recorder) << recorder.error().message;
    return recorder ? std::move(*recorder) : nullptr;
  }
  std::vector<std::string> calls() { return starter_.script->recorded_calls(); }
  std::string index_text() { return read_text(scratch_.path() / "clips.json"); }

  fakes::FakeVideoRecorderStarter starter_;
  platform::PosixFileSystem files_;
  ScratchFolder scratch_;
  ResolvedTarget target_;
};

TEST_F(ClipRecorderTest, AStepWithinTheJoinWindowJoinsAndTheClipIsCutOnceNoStepCouldJoinIt) {
  auto clips = start();
  EXPECT_TRUE(std::filesystem::is_directory(scratch_.path() / "clips"));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "clips.json"));
  EXPECT_EQ(starter_.script->sound, SoundInclusion::With);
  clips->on_step(NativeStepType::Click, at(1000));
  clips->on_step(NativeStepType::Scroll, at(2900));  // 300 ms after the planned end 2600
  clips->cut_check(at(5099), false);                 // planned end 4500 + 600
  EXPECT_TRUE(clips->clips().empty());
  clips->cut_check(at(5100), false);
  EXPECT_EQ(calls(), (std::vector<std::string>{"start clip-0001-click.mp4", "finish"}));
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->clips()[0], (RecordedClip{5100, "clip-0001-click.mp4", 1, NativeStepType::Click, 1000, 2}));
  EXPECT_EQ(index_text(),
            "[\n"
            "  {\n"
            "    \"endMs\": 5100,\n"
            "    \"fileName\": \"clip-0001-click.mp4\",\n"
            "    \"index\": 1,\n"
            "    \"kind\": \"click\",\n"
            "    \"startMs\": 1000,\n"
            "    \"stepCount\": 2\n"
            "  }\n"
            "]\n");
  EXPECT_FALSE(clips->stop(at(6000)));
  EXPECT_EQ(calls().back(), "shutdown");
}

TEST_F(ClipRecorderTest, AStepPastTheJoinWindowClosesTheClipAtItsTimeAndOpensTheNext) {
  auto clips = start();
  clips->on_step(NativeStepType::Click, at(1000));
  clips->on_step(NativeStepType::Input, at(3300));  // 700 ms after 2600
  EXPECT_EQ(calls(), (std::vector<std::string>{"start clip-0001-click.mp4", "finish", "start clip-0002-input.mp4"}));
  // The recorder is given the step's own time for both ends.
  EXPECT_EQ(starter_.script->begins_at, (std::vector{at(1000).at, at(3300).at}));
  EXPECT_EQ(starter_.script->ends_at, std::vector{at(3300).at});
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->clips()[0].end_ms, 3300u);
  EXPECT_EQ(clips->clips()[0].step_count, 1u);
  // A stop right after a step closes the clip at the stop, before its plan.
  EXPECT_FALSE(clips->stop(at(3400)));
  ASSERT_EQ(clips->clips().size(), 2u);
  EXPECT_EQ(clips->clips()[1], (RecordedClip{3400, "clip-0002-input.mp4", 2, NativeStepType::Input, 3300, 1}));
}

TEST_F(ClipRecorderTest, EachClipLengthRunsOnForItsLengthAfterTheLatestStep) {
  for (std::uint64_t length : {800u, 1600u, 2600u}) {
    starter_.script = std::make_shared<fakes::VideoRecorderScript>();
    auto clips = start(ClipTimingMs{600, length});
    clips->on_step(NativeStepType::Manual, at(100));
    clips->cut_check(at(100 + length + 599), false);
    EXPECT_TRUE(clips->clips().empty()) << length;
    clips->cut_check(at(100 + length + 600), false);
    ASSERT_EQ(clips->clips().size(), 1u) << length;
    EXPECT_EQ(clips->clips()[0].end_ms, 100 + length + 600) << length;
    EXPECT_EQ(clips->clips()[0].file_name, "clip-0001-manual.mp4");
  }
}

TEST_F(ClipRecorderTest, PausingClosesTheClipAndTheNextStepOpensANewOne) {
  auto clips = start();
  clips->on_step(NativeStepType::Click, at(1000));
  clips->cut_check(at(1200), true);
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->clips()[0].end_ms, 1200u);
  clips->cut_check(at(1250), true);  // nothing left to close
  clips->on_step(NativeStepType::Click, at(1300));  // would have joined the paused clip
  EXPECT_EQ(calls().back(), "start clip-0002-click.mp4");
}

TEST_F(ClipRecorderTest, ARecordingWithoutStepsStillWritesAnEmptyIndex) {
  auto clips = start();
  EXPECT_FALSE(clips->stop(at(500)));
  EXPECT_EQ(index_text(), "[]\n");
  EXPECT_EQ(calls(), (std::vector<std::string>{"shutdown"}));
}

TEST_F(ClipRecorderTest, AClipThatFailsToStartConsumesItsNumberAndItsTextReachesTheEnd) {
  auto clips = start();
  starter_.script->start_results.push_back(CaptureError::message("영상 녹화: File exists (os error 17)"));
  clips->on_step(NativeStepType::Click, at(1000));
  clips->on_step(NativeStepType::Click, at(1100));  // no clip open: tries again
  EXPECT_EQ(calls(), (std::vector<std::string>{"start clip-0001-click.mp4", "start clip-0002-click.mp4"}));
  EXPECT_EQ(clips->stop(at(1200)), "영상 녹화: File exists (os error 17)");
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->clips()[0].index, 2u);
}

TEST_F(ClipRecorderTest, AFinalizedClipIsListedEvenWhenItsFinishReportedAnError) {
  auto clips = start();
  starter_.script->finish_results.push_back(ClipFinish{ClipFile::Finalized, CaptureError::target_closed()});
  starter_.script->finish_results.push_back(
      ClipFinish{ClipFile::Unfinished, CaptureError::message("영상 녹화: timed out waiting on channel")});
  clips->on_step(NativeStepType::Click, at(1000));
  clips->close_clip(at(1500));
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->last_error(), "selected target is closed");
  clips->on_step(NativeStepType::Scroll, at(5000));
  clips->close_clip(at(5500));
  // An unfinished file is not a clip anyone can play.
  EXPECT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->stop(at(6000)), "영상 녹화: timed out waiting on channel");
}

// The recorder finalizes a clip's file while the worker goes on: the next
// step's clip opens at once, and the clip is listed on the first pass that
// finds its answer, with the span its close gave it. The end waits for
// every answer still due.
TEST_F(ClipRecorderTest, TheWorkerGoesOnWhileAFinishIsUnansweredAndListsEachClipWhenItsAnswerComes) {
  auto& script = *starter_.script;
  script.hold_finish_answers = true;
  script.finish_results.push_back(ClipFinish{ClipFile::Finalized, std::nullopt});
  script.finish_results.push_back(
      ClipFinish{ClipFile::Unfinished, CaptureError::message("영상 녹화: Input/output error (os error 5)")});
  script.finish_results.push_back(ClipFinish{ClipFile::Finalized, std::nullopt});
  auto clips = start();
  clips->on_step(NativeStepType::Click, at(1000));
  clips->on_step(NativeStepType::Input, at(5000));
  clips->on_step(NativeStepType::Scroll, at(9000));
  EXPECT_EQ(calls(), (std::vector<std::string>{"start clip-0001-click.mp4", "finish", "start clip-0002-input.mp4",
                                               "finish", "start clip-0003-scroll.mp4"}));
  clips->cut_check(at(9050), false);
  EXPECT_TRUE(clips->clips().empty());
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "clips.json"));

  script.release_finish_answers(1);
  clips->cut_check(at(9100), false);
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(clips->clips()[0], (RecordedClip{5000, "clip-0001-click.mp4", 1, NativeStepType::Click, 1000, 1}));
  EXPECT_NE(index_text().find("clip-0001-click.mp4"), std::string::npos);

  std::thread answering([&] {
    for (;;) {
      const auto made = calls();
      if (std::count(made.begin(), made.end(), "finish") == 3) break;
      std::this_thread::yield();
    }
    script.release_finish_answers(3);
  });
  EXPECT_EQ(clips->stop(at(9500)), "영상 녹화: Input/output error (os error 5)");
  answering.join();
  // The unfinished file stays out; the one after it is listed.
  ASSERT_EQ(clips->clips().size(), 2u);
  EXPECT_EQ(clips->clips()[1], (RecordedClip{9500, "clip-0003-scroll.mp4", 3, NativeStepType::Scroll, 9000, 1}));
  EXPECT_EQ(calls().back(), "shutdown");
}

TEST_F(ClipRecorderTest, ARecorderThatCannotShutDownOrAnIndexThatCannotBeWrittenLeavesItsText) {
  auto clips = start();
  starter_.script->shutdown_error = CaptureError::message("영상 녹화: 녹화 작업이 비정상 종료되었습니다.");
  EXPECT_EQ(clips->stop(at(10)), "영상 녹화: 녹화 작업이 비정상 종료되었습니다.");

  fakes::FakeFileSystem failing(files_);
  failing.faults.rename_os_code = ENOSPC;
  auto recorder = ClipRecorder::start(starter_, failing, target_, platform::FolderRoot::not_held(scratch_.path()), {}, SoundInclusion::Without);
  ASSERT_TRUE(recorder);
  EXPECT_EQ(starter_.script->sound, SoundInclusion::Without);
  (*recorder)->on_step(NativeStepType::Click, at(0));
  (*recorder)->close_clip(at(100));
  EXPECT_EQ((*recorder)->clips().size(), 1u);
  ASSERT_TRUE((*recorder)->last_error());
  EXPECT_NE((*recorder)->last_error()->find("os error 28"), std::string::npos);

  // Only a list left short at the end keeps the capture from completing: the
  // write at the stop lists every clip again.
  ASSERT_TRUE((*recorder)->unlisted_clips());
  EXPECT_EQ((*recorder)->unlisted_clips()->code, capture_records::CaptureErrorCode::DiskFull);
  failing.faults = {};
  EXPECT_TRUE((*recorder)->stop(at(200))) << "the latest failure's text stays";
  EXPECT_EQ((*recorder)->unlisted_clips(), std::nullopt);
  EXPECT_EQ(capture_records::read_clip_index_text(index_text())->size(), 1u);
}

TEST_F(ClipRecorderTest, StartFailuresAreMappedErrors) {
  starter_.script->start_error = CaptureError::target_closed();
  auto closed = ClipRecorder::start(starter_, files_, target_, platform::FolderRoot::not_held(scratch_.path()), {}, SoundInclusion::With);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, capture_records::CaptureErrorCode::TargetClosed);

  fakes::FakeFileSystem failing(files_);
  failing.faults.create_directories_os_code = EACCES;
  starter_.script->start_error.reset();
  auto folder = ClipRecorder::start(starter_, failing, target_, platform::FolderRoot::not_held(scratch_.path()), {}, SoundInclusion::With);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Permission denied (os error 13)");
}

// The program's own recorder (its thread, over a fake sink and desktop) in a
// folder the session holds, on a file system that notes what it made durable.
class ClipDurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.add_window(7, platform::ScreenRect{100, 100, 164, 148}, 99);
    target_.handle = platform::WindowHandle{7};
    target_.process_id = 99;
    target_.canvas_width = 64;
    target_.canvas_height = 48;
    target_.kind = capture_records::TargetKind::Window;
    auto held = files_.open_folder(scratch_.path());
    ASSERT_TRUE(held);
    folder_ = *held;
  }
  std::unique_ptr<ClipRecorder> start(SoundInclusion sound = SoundInclusion::Without) {
    auto recorder = ClipRecorder::start(starter_, files_, target_, folder_, ClipTimingMs{600, 1600}, sound);
    EXPECT_TRUE(recorder) << recorder.error().message;
    return recorder ? std::move(*recorder) : nullptr;
  }
  std::string path_of(const std::string& name) const { return (scratch_.path() / name).string(); }
  std::vector<std::string> steps_after_start(std::size_t from) const {
    return {files_.durable_steps.begin() + static_cast<std::ptrdiff_t>(from), files_.durable_steps.end()};
  }

  ScratchFolder scratch_;
  fakes::FakeCaptureClock clock_;
  fakes::FakeCaptureBackend backend_{clock_};
  fakes::FakeCaptureProbe probe_;
  platform::PosixFileSystem real_files_;
  fakes::FakeFileSystem files_{real_files_};
  fakes::FakeClipSinkFactory sinks_;
  fakes::FakeLoopbackSource sound_;
  fakes::FakeMediaModule media_{sinks_, sound_};
  capture_backend::ScreenVideoRecorderStarter starter_{backend_, probe_, files_, media_, [this] { return clock_.now(); }};
  platform::FolderRoot folder_;
  ResolvedTarget target_;
};

// A power cut keeps nothing of the page cache: a list that reached the disk
// before the clip's bytes would name a file holding nothing. The rename's
// own call syncs the session folder.
TEST_F(ClipDurabilityTest, AClipsDataAndEntryAreSyncedBeforeClipsJsonIsRenamedOverTheList) {
  auto clips = start();
  ASSERT_TRUE(clips);
  const std::size_t started = files_.durable_steps.size();
  clips->on_step(NativeStepType::Click, at(1000));
  clips->close_clip(at(1500));
  clips->await_finishes();
  ASSERT_EQ(clips->clips().size(), 1u);
  EXPECT_EQ(steps_after_start(started),
            (std::vector<std::string>{"sync " + path_of("clips/clip-0001-click.mp4"), "sync " + path_of("clips.json.tmp"),
                                      "rename " + path_of("clips.json")}));
  EXPECT_FALSE(clips->last_error());
}

TEST_F(ClipDurabilityTest, AClipWhoseSyncFailsStaysOutOfTheListWithItsErrorAndTheNextIsListed) {
  auto clips = start();
  ASSERT_TRUE(clips);
  files_.faults.sync_os_code = EIO;
  files_.faults.sync_only_of = scratch_.path() / "clips" / "clip-0001-click.mp4";
  clips->on_step(NativeStepType::Click, at(1000));
  clips->close_clip(at(1500));
  clips->await_finishes();
  EXPECT_TRUE(clips->clips().empty());
  EXPECT_EQ(clips->last_error(), "영상 녹화: Input/output error (os error 5)");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "clips.json"));

  clips->on_step(NativeStepType::Input, at(5000));
  clips->close_clip(at(5500));
  EXPECT_EQ(clips->stop(at(6000)), "영상 녹화: Input/output error (os error 5)");
  const auto index = capture_records::read_clip_index_text(read_text(scratch_.path() / "clips.json"));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ((*index)[0].file_name, "clip-0002-input.mp4");
}

// A step past the join window closes the open clip and opens the next at its
// own time. On a busy machine the recorder gets to both a second late, and
// the next close reaches it only after a picture taken past that close: the
// list's spans still touch, and each file lasts its span, no more.
TEST_F(ClipDurabilityTest, AStepThatClosesAClipAndOpensTheNextGivesTwoTouchingSpansHoweverLateTheRecorderAnswers) {
  auto clips = start(SoundInclusion::With);
  ASSERT_TRUE(clips);
  clock_.set_ms(1000);
  clips->on_step(NativeStepType::Click, at(1000));
  clock_.set_ms(2000);
  ASSERT_TRUE(backend_.wait_for_grab_at(2000));

  // The recorder is a second behind the step at 3300 ms: it opens the
  // second clip only at 4300 ms.
  sinks_.block_at(fakes::SinkStep::Create);
  std::thread worker([&] { clips->on_step(NativeStepType::Input, at(3300)); });
  ASSERT_TRUE(sinks_.wait_until_blocked());
  clock_.set_ms(4300);
  sinks_.block_at(std::nullopt);
  sinks_.release();
  worker.join();
  ASSERT_EQ(sinks_.clip_count(), 2u);

  // The close at 4320 ms reaches the recorder after its picture of 4340 ms.
  clock_.set_ms(4340);
  ASSERT_TRUE(backend_.wait_for_grab_at(4340));
  clips->close_clip(at(4320));
  EXPECT_FALSE(clips->stop(at(4400)));

  ASSERT_EQ(clips->clips().size(), 2u);
  EXPECT_EQ(clips->clips()[0], (RecordedClip{3300, "clip-0001-click.mp4", 1, NativeStepType::Click, 1000, 1}));
  EXPECT_EQ(clips->clips()[1], (RecordedClip{4320, "clip-0002-input.mp4", 2, NativeStepType::Input, 3300, 1}));
  const auto files = sinks_.clips();
  const std::int64_t spans_100ns[] = {2'300 * 10'000, 1'020 * 10'000};
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& c = files[k];
    EXPECT_TRUE(c.finalized) << k;
    const auto video = c.of_stream(c.video_stream);
    ASSERT_FALSE(video.empty()) << k;
    EXPECT_EQ(video.front().time_100ns, 0) << k;
    EXPECT_EQ(fakes::end_of(video), spans_100ns[k]) << k;
    EXPECT_EQ(fakes::end_of(c.of_stream(c.audio_stream)), spans_100ns[k]) << k;
  }
}

TEST(ClipNames, TheIndexHasAtLeastFourDigitsAndTheKindWord) {
  EXPECT_EQ(capture_folder::clip_file_name(1, NativeStepType::Click), "clip-0001-click.mp4");
  EXPECT_EQ(capture_folder::clip_file_name(42, NativeStepType::Navigation), "clip-0042-navigation.mp4");
  EXPECT_EQ(capture_folder::clip_file_name(12345, NativeStepType::Input), "clip-12345-input.mp4");
}

TEST(ClipSegments, PlannedEndsSaturateAndAClosedSegmentNeverEndsBeforeItsStart) {
  ClipSegmentState state;
  state.clip_length_ms = 1600;
  auto [join, seg] = extend_clip_segment(state, NativeStepType::Click, UINT64_MAX - 10);
  EXPECT_EQ(join, StepJoin::Opened);
  EXPECT_EQ(seg.end_ms, UINT64_MAX);
  auto [join2, seg2] = extend_clip_segment(state, NativeStepType::Input, UINT64_MAX);
  EXPECT_EQ(join2, StepJoin::Joined);
  EXPECT_EQ(seg2.step_count, 2u);
  EXPECT_EQ(seg2.kind, NativeStepType::Click);
  auto closed = close_pending_segment(state, 5);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->end_ms, UINT64_MAX - 10);
  EXPECT_FALSE(close_pending_segment(state, 5));
}

// Each instant as nanoseconds after `start`, which a failure shows readably.
std::vector<std::int64_t> ns_after(capture_backend::ClipInstant start,
                                   const std::vector<capture_backend::ClipInstant>& instants) {
  std::vector<std::int64_t> out;
  for (const auto& instant : instants) {
    out.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(instant - start).count());
  }
  return out;
}
std::int64_t ns_of_ms(std::uint64_t ms) { return static_cast<std::int64_t>(ms) * 1'000'000; }

// The worker passes at least every 50 ms, so the clip of a click at 1000 ms
// is cut at the first pass at or after 1000 + 1600 + 600. The clock starts
// well past zero, so that only the worker's own start on it turns the
// milliseconds of a step or a cut into the recorder's steady times.
TEST(ClipRecordingInTheWorker, ClipsFollowTheWorkersActionsAndClockAndSeeTheSessionsSurfaces) {
  SessionFixture f;
  f.clock.set_ms(20'000);
  fakes::FakeVideoRecorderStarter starter;
  UiElement card;
  card.bounds = FloatRect{300, 300, 80, 20};
  card.name = "Card number";
  card.sensitive = true;
  {
    std::lock_guard lock(f.session->mutex);
    f.session->surfaces.push_back(card);
  }
  // The worker reads its start on the clock once its clip control is made.
  std::optional<capture_backend::ClipInstant> worker_start;
  f.clip_controls = [&](const ResolvedTarget& target, const platform::FolderRoot& folder)
      -> std::expected<std::unique_ptr<ClipControl>, capture_records::CaptureCommandError> {
    auto r = ClipRecorder::start(starter, f.real_files, target, folder, ClipTimingMs{600, 1600}, SoundInclusion::With);
    worker_start = f.clock.now();
    if (!r) return std::unexpected(r.error());
    return std::unique_ptr<ClipControl>(std::move(*r));
  };
  starter.script->finish_results.push_back(ClipFinish{ClipFile::Finalized, std::nullopt});
  ScriptedInbox inbox(f.clock);
  const std::uint64_t origin = f.clock.now_ms();
  inbox.at(origin + 1000, worker_message::Input{click_at(400, 300)});
  inbox.at(origin + 8000, worker_message::Stop{});
  f.run_worker(inbox);

  ASSERT_TRUE(worker_start);
  const auto started_at = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(worker_start->time_since_epoch()).count());
  ASSERT_EQ(starter.script->surfaces_seen_at_start.size(), 1u);
  EXPECT_EQ(starter.script->surfaces_seen_at_start[0], std::vector<UiElement>{card});
  const auto index = capture_records::read_clip_index_text(read_text((f.session->directory / "clips.json").whole()));
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);
  const RecordedClip& clip = (*index)[0];
  EXPECT_EQ(clip.file_name, "clip-0001-click.mp4");
  EXPECT_EQ(clip.start_ms, 1000u - (started_at - origin));
  EXPECT_GE(clip.end_ms, 3200u);
  EXPECT_LT(clip.end_ms, 3200u + 50u);
  // The recorder's time line runs on the same moments, to the nanosecond.
  EXPECT_EQ(ns_after(*worker_start, starter.script->begins_at), std::vector{ns_of_ms(clip.start_ms)});
  EXPECT_EQ(ns_after(*worker_start, starter.script->ends_at), std::vector{ns_of_ms(clip.end_ms)});
  EXPECT_FALSE(f.session->last_error);
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
