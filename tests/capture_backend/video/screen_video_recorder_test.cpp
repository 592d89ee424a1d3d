// The clip recorder's thread over fake sinks, sound and desktop: the calling
// order, every text a caller can meet, the frame pacing on a fake clock, and
// which elements each frame paints over; its starter over a fake media module.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "capture_backend/video/clip_writer.h"
#include "capture_backend/video/closing_clips.h"
#include "capture_backend/video/screen_video_recorder.h"
#include "fakes/fake_capture_backend.h"
#include "fakes/fake_capture_clock.h"
#include "fakes/fake_capture_services.h"
#include "fakes/fake_file_system.h"
#include "fakes/fake_media.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::capture_backend {
namespace {

using namespace std::chrono_literals;
using fakes::SinkStep;

constexpr const char* kPrefix = "영상 녹화: ";

std::string prefixed(const std::string& detail) { return kPrefix + detail; }

UiElement password_at(double x, double y, std::optional<std::uint32_t> process = std::nullopt) {
  UiElement e;
  e.bounds = FloatRect{x, y, 40, 10};
  e.role = "edit";
  e.name = "Password";
  e.process_id = process;
  e.sensitive = true;
  return e;
}

class ScreenVideoRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() / ("larkpin-recorder-" + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
    backend_.add_window(7, platform::ScreenRect{100, 100, 165, 149}, 99);
    target_.handle = platform::WindowHandle{7};
    target_.process_id = 99;
    target_.canvas_width = 65;
    target_.canvas_height = 49;
    target_.kind = TargetKind::Window;
    clock_.set_ms(1'000);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  std::expected<std::unique_ptr<ScreenVideoRecorder>, CaptureError> start(SoundInclusion sound = SoundInclusion::Without,
                                                                          RecorderTimeouts timeouts = {}) {
    return ScreenVideoRecorder::start(facilities_, target_, sound, surfaces_, timeouts);
  }
  std::filesystem::path clip(const std::string& name) { return folder_ / name; }
  platform::PathBeneath clip_beneath(const std::string& name) { return {platform::FolderRoot::not_held(folder_), name}; }

  fakes::FakeCaptureClock clock_;
  fakes::FakeCaptureBackend backend_{clock_};
  fakes::FakeCaptureProbe probe_;
  platform::PosixFileSystem files_;
  fakes::FakeClipSinkFactory sinks_;
  fakes::FakeLoopbackSource sound_;
  RecorderFacilities facilities_{backend_, probe_, files_, sinks_, sound_, [this] { return clock_.now(); }};
  std::shared_ptr<SensitiveSurfaces> surfaces_ = std::make_shared<SensitiveSurfaces>();
  // The sound a recorder's thread keeps for its clips, for the clips opened here.
  RecorderSound recorder_sound_;
  ResolvedTarget target_;
  std::filesystem::path folder_;
};

TEST_F(ScreenVideoRecorderTest, AClosedTargetFailsTheStartWithItsOwnErrorAndTouchesNothing) {
  backend_.close_window(7);
  auto recorder = start(SoundInclusion::With);
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error(), CaptureError::target_closed());
  EXPECT_EQ(recorder.error().text(), "selected target is closed");
  EXPECT_EQ(sound_.opened(), 0);
}

TEST_F(ScreenVideoRecorderTest, WithSoundAndNoOutputDeviceTheStartFailsWithTheSystemSoundText) {
  sound_.fail_open(platform::LoopbackOpenError{platform::LoopbackFailure::NoOutputDevice,
                                              platform::MediaError{"Connection refused", 6}});
  auto recorder = start(SoundInclusion::With);
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().text(),
            prefixed("시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: "
                     "기본 오디오 출력 장치를 찾지 못했습니다. (0x00000006)"));
}

TEST_F(ScreenVideoRecorderTest, TheSoundIsOpenedAndStartedOnceForEveryClipAndSoundOffTouchesNoDevice) {
  {
    auto recorder = start(SoundInclusion::With);
    ASSERT_TRUE(recorder);
    EXPECT_EQ(sound_.opened(), 1);
    EXPECT_EQ(sound_.started(), 1);
    for (const char* name : {"s1.mp4", "s2.mp4"}) {
      ASSERT_TRUE((*recorder)->start_clip(clip_beneath(name), clock_.now()));
      ASSERT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
    }
    EXPECT_EQ(sound_.opened(), 1);
    EXPECT_EQ(sound_.started(), 1);
    EXPECT_EQ(sound_.stopped(), 0);
  }
  EXPECT_EQ(sound_.stopped(), 1);
  auto silent = start(SoundInclusion::Without);
  ASSERT_TRUE(silent);
  ASSERT_TRUE((*silent)->start_clip(clip_beneath("a.mp4"), clock_.now()));
  ASSERT_EQ((*silent)->finish_clip(clock_.now()).file, ClipFile::Finalized);
  EXPECT_EQ(sound_.opened(), 1);
  const auto clips = sinks_.clips();
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_FALSE(clips[2].audio);
}

TEST_F(ScreenVideoRecorderTest, AClipIsOneFinalizedFileWithTheEvenVideoSizeAndItsFirstFrameAtZero) {
  auto recorder = start(SoundInclusion::With);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("clip-0001-click.mp4"), clock_.now()));
  EXPECT_TRUE(std::filesystem::exists(clip("clip-0001-click.mp4")));
  const ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  EXPECT_FALSE(finish.error);
  const auto clips = sinks_.clips();
  ASSERT_EQ(clips.size(), 1u);
  const auto& c = clips[0];
  EXPECT_EQ(c.path, clip("clip-0001-click.mp4"));
  ASSERT_TRUE(c.video);
  EXPECT_EQ(c.video->width, 66u);
  EXPECT_EQ(c.video->height, 50u);
  EXPECT_EQ(c.video->frames_per_second, 30u);
  EXPECT_EQ(c.video->bits_per_second, 6'000'000u);
  EXPECT_TRUE(c.audio);
  EXPECT_TRUE(c.finalized);
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].time_100ns, 0);
  EXPECT_EQ(video[0].duration_100ns, 333'333);
  EXPECT_EQ(video[0].bytes.size(), 66u * 50 * 3 / 2);
  EXPECT_EQ(sound_.started(), 1);
}

TEST_F(ScreenVideoRecorderTest, FramesAreDueEveryThirtiethOfASecondAndStampedWithTheirRealTimes) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("pace.mp4"), clock_.now()));
  EXPECT_EQ(sinks_.video_samples(0), 1u);  // the first picture, at once
  clock_.advance(20ms);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(backend_.grab_times_ms().size(), 1u);
  clock_.advance(14ms);  // 34 ms after the start
  ASSERT_TRUE(backend_.wait_for_grabs(2));
  // Behind by three frames: one frame per pass until the schedule is ahead.
  clock_.advance(66ms);  // 100 ms
  ASSERT_TRUE(backend_.wait_for_grabs(4));
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(backend_.grab_times_ms().size(), 4u);
  clock_.advance(10ms);
  (void)(*recorder)->finish_clip(clock_.now());
  const auto c = sinks_.clips()[0];
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 4u);
  EXPECT_EQ(video[0].time_100ns, 0);
  EXPECT_EQ(video[1].time_100ns, 340'000);
  EXPECT_EQ(video[2].time_100ns, 1'000'000);
  EXPECT_EQ(video[3].time_100ns, 1'000'000);
}

// A busy machine opens a clip late: its time line still starts when its
// caller opened it, so its first picture stands from there and nothing due
// meanwhile is made up.
TEST_F(ScreenVideoRecorderTest, AClipsTimeLineStartsWhenItWasAskedForNotWhenItsThreadOpenedIt) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  sinks_.block_at(SinkStep::Begin);
  std::expected<void, CaptureError> started;
  const ClipInstant asked = clock_.now();
  std::thread caller([&] { started = (*recorder)->start_clip(clip_beneath("late.mp4"), asked); });
  // The sink exists once the thread took the command, so the call is behind it.
  ASSERT_TRUE(sinks_.wait_for_clips(1));
  clock_.advance(300ms);
  sinks_.release();
  caller.join();
  ASSERT_TRUE(started);
  clock_.advance(40ms);  // 340 ms after the call, past the frame due at 333 ms
  ASSERT_TRUE(backend_.wait_for_grabs(2));
  std::this_thread::sleep_for(40ms);
  clock_.advance(10ms);
  EXPECT_FALSE((*recorder)->finish_clip(clock_.now()).error);
  const auto c = sinks_.clips()[0];
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].time_100ns, 0);
  EXPECT_EQ(video[1].time_100ns, 3'400'000);
}

// The caller closed the clip at 150 ms, and its close reached the thread only
// after a picture of 200 ms: that one is left out, the picture before the
// close stands until it, and the sound ends there too.
TEST_F(ScreenVideoRecorderTest, APictureGrabbedAfterTheCloseIsLeftOutAndTheLastBeforeItStandsToTheClose) {
  backend_.set_frame_content([](std::size_t grab) { return static_cast<std::uint8_t>(0x10 * (grab + 1)); });
  const ClipContext context{facilities_, target_, SoundInclusion::With, surfaces_.get(), &recorder_sound_};
  const auto opened_at = clock_.now();
  auto opened = open_clip(context, clip_beneath("closed.mp4"), opened_at);
  ASSERT_TRUE(opened) << opened.error().text();
  std::optional<ClipWriter> open = std::move(*opened);
  clock_.advance(34ms);
  clip_periodic_work(context, *open, clock_.now());
  clock_.advance(166ms);  // 200 ms: a recorder that fell behind
  clip_periodic_work(context, *open, clock_.now());
  ASSERT_EQ(backend_.grab_times_ms().size(), 3u);
  ClosingClips closing;
  const ClipFinish finish = finish_every_clip(context, open, closing, opened_at + 150ms);
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  EXPECT_FALSE(finish.error);
  const auto c = sinks_.clips()[0];
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[1].time_100ns, 340'000);
  EXPECT_NE(video[1].bytes, video[0].bytes);
  EXPECT_EQ(video[2].bytes, video[1].bytes);
  EXPECT_EQ(fakes::end_of(video), 1'500'000);
  EXPECT_EQ(fakes::end_of(c.of_stream(c.audio_stream)), 1'500'000);
}

// A recorder behind on a busy machine took its last picture well before the
// end: the picture stands until the end, and the sound is padded to there.
TEST_F(ScreenVideoRecorderTest, AClipThatFellBehindHoldsItsLastPictureAndItsSoundUntilItsEnd) {
  const ClipContext context{facilities_, target_, SoundInclusion::With, surfaces_.get(), &recorder_sound_};
  const auto asked = clock_.now();
  auto opened = open_clip(context, clip_beneath("held.mp4"), asked);
  ASSERT_TRUE(opened) << opened.error().text();
  std::optional<ClipWriter> open = std::move(*opened);
  clock_.advance(500ms);
  ClosingClips closing;
  const ClipFinish finish = finish_every_clip(context, open, closing, clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  EXPECT_FALSE(finish.error);
  const auto c = sinks_.clips()[0];
  EXPECT_TRUE(c.finalized);
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].time_100ns, 0);
  EXPECT_EQ(video[1].time_100ns + video[1].duration_100ns, 5'000'000);
  EXPECT_EQ(video[1].bytes, video[0].bytes);
  const auto sound = c.of_stream(c.audio_stream);
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(sound.back().time_100ns + sound.back().duration_100ns, 5'000'000);
}

// The sound of the 100 ms that starts `from` after the clip opened, every
// sample holding the value.
platform::LoopbackPacket sound_at(ClipInstant opened, std::chrono::milliseconds from, std::uint8_t value) {
  platform::LoopbackPacket p;
  p.frame_count = 4'800;
  p.bytes.assign(4'800 * platform::kLoopbackFrameBytes, value);
  p.position_100ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>((opened + from).time_since_epoch()).count() / 100);
  return p;
}

// The recorder thread's clock on a busy machine, where a pass takes a while:
// it reads the fixture's clock, except in the first pass that begins after
// the next picture is grabbed. That pass's first reading, its moment, is the
// fixture's time; every later one runs `step` ahead, until the pass grabs a
// picture. `at_moment` runs at that first reading, so what it queues is
// pulled and drained by that pass and no earlier one.
class PassTakingTime {
 public:
  PassTakingTime(fakes::FakeCaptureClock& clock, fakes::FakeCaptureBackend& backend) : clock_(clock), backend_(backend) {}
  void arm(std::chrono::nanoseconds step, std::function<void()> at_moment) {
    std::lock_guard lock(mutex_);
    step_ = step;
    at_moment_ = std::move(at_moment);
    grabs_seen_ = backend_.grab_times_ms().size();
    phase_ = Phase::UntilTheNextGrab;
  }
  ClipInstant now() {
    std::lock_guard lock(mutex_);
    const ClipInstant standing = clock_.now();
    const std::size_t grabs = backend_.grab_times_ms().size();
    switch (phase_) {
      case Phase::Standing:
        return standing;
      case Phase::UntilTheNextGrab:
        if (grabs == grabs_seen_) return standing;
        at_moment_();
        grabs_seen_ = grabs;
        phase_ = Phase::UntilThePassGrabs;
        return standing;
      case Phase::UntilThePassGrabs:
        if (grabs == grabs_seen_) return standing + step_;
        phase_ = Phase::Standing;
        return standing;
    }
    return standing;
  }

 private:
  enum class Phase { Standing, UntilTheNextGrab, UntilThePassGrabs };
  fakes::FakeCaptureClock& clock_;
  fakes::FakeCaptureBackend& backend_;
  std::mutex mutex_;
  Phase phase_ = Phase::Standing;
  std::chrono::nanoseconds step_{0};
  std::function<void()> at_moment_;
  std::size_t grabs_seen_ = 0;
};

// The close reaches a busy recorder's thread only after it drained sound
// captured past the close time: none of that sound is in the clip, and the
// track still runs from the start to the close exactly. A pass at the close
// time takes a while, as one that waits for commands and then works does:
// past its start, every reading of the clock lies beyond the close.
TEST_F(ScreenVideoRecorderTest, SoundCapturedAfterTheCloseNeverReachesTheClipHoweverLateTheCloseArrives) {
  PassTakingTime pass_clock{clock_, backend_};
  RecorderFacilities facilities{backend_, probe_, files_, sinks_, sound_, [&] { return pass_clock.now(); }};
  auto recorder = ScreenVideoRecorder::start(facilities, target_, SoundInclusion::With, surfaces_, {});
  ASSERT_TRUE(recorder);
  const ClipInstant opened = clock_.now();
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("late-close.mp4"), opened));
  constexpr std::uint8_t kBefore = 1, kAfter = 2;
  for (auto from : {700ms, 800ms, 900ms}) sound_.queue(sound_at(opened, from, kBefore));
  // No picture is due before the clock moves, so the next one is grabbed at
  // the close time; the sound after the close is captured as the pass after
  // it begins, and that pass's drain is the first to find it.
  pass_clock.arm(50ms, [&] {
    for (auto from : {1000ms, 1100ms, 1200ms}) sound_.queue(sound_at(opened, from, kAfter));
  });
  clock_.advance(1s);
  const ClipInstant closed = clock_.now();
  // The pass that began at the close time has taken all of the sound; the
  // close reaches a later one.
  ASSERT_TRUE(sound_.wait_until_taken(6));
  const ClipFinish finish = (*recorder)->finish_clip(closed);
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  EXPECT_FALSE(finish.error);
  const auto c = sinks_.clips()[0];
  const auto sound = c.of_stream(c.audio_stream);
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(sound.front().time_100ns, 0);
  EXPECT_EQ(fakes::end_of(sound), 10'000'000);
  std::size_t heard = 0;
  for (const auto& sample : sound) {
    EXPECT_EQ(std::count(sample.bytes.begin(), sample.bytes.end(), kAfter), 0) << "at " << sample.time_100ns;
    heard += static_cast<std::size_t>(std::count(sample.bytes.begin(), sample.bytes.end(), kBefore));
  }
  EXPECT_EQ(heard, 3u * 4'800 * platform::kLoopbackFrameBytes);
}

// A trailer and a sync take long on a busy machine, and the next clip's
// pictures fall due meanwhile: the next clip opens and records while the file
// before it is being finalized, and each finish is answered once its file is.
TEST_F(ScreenVideoRecorderTest, TheNextClipRecordsWhileTheOneBeforeIsFinalizedAndEachFinishAnswersWhenItsFileIs) {
  auto recorder = start(SoundInclusion::With);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("a.mp4"), clock_.now()));
  sinks_.block_at(SinkStep::Finalize);
  PendingClipFinish first = (*recorder)->request_finish(clock_.now());
  ASSERT_TRUE(sinks_.wait_until_blocked());
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("b.mp4"), clock_.now()));
  clock_.set_ms(1'100);
  ASSERT_TRUE(backend_.wait_for_grab_at(1'100));
  EXPECT_FALSE(first.poll());

  sinks_.release();
  const ClipFinish a = first.wait();
  EXPECT_EQ(a.file, ClipFile::Finalized);
  EXPECT_FALSE(a.error);
  const ClipFinish b = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(b.file, ClipFile::Finalized);
  EXPECT_FALSE(b.error);
  const auto clips = sinks_.clips();
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(clips[0].finalized);
  EXPECT_TRUE(clips[1].finalized);
}

// A clip closed while its last sound is still on its way keeps waiting on
// the capture; a capture that fails meanwhile is that clip's outcome, and its
// file is still finalized.
TEST_F(ScreenVideoRecorderTest, ASoundFailureWhileAClipWaitsForItsLastSoundIsItsOutcomeOnAFinalizedFile) {
  const ClipContext context{facilities_, target_, SoundInclusion::With, surfaces_.get(), &recorder_sound_};
  auto opened = open_clip(context, clip_beneath("closing.mp4"), clock_.now());
  ASSERT_TRUE(opened) << opened.error().text();
  ClosingClips closing;
  std::vector<ClipFinish> answers;
  closing.add(std::move(*opened), clock_.now() + 500ms, [&answers](ClipFinish finish) { answers.push_back(finish); });
  sound_.fail_next_packet(platform::MediaError{"Connection terminated", 7});
  std::optional<ClipWriter> none;
  feed_and_advance(context, none, closing);
  closing.complete_all(context);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error);
  EXPECT_EQ(answers[0].error->text(), prefixed("Connection terminated (0x00000007)"));
  EXPECT_EQ(answers[0].file, ClipFile::Finalized);
  EXPECT_FALSE(recorder_sound_.feed);
}

// The calling thread's own nice value: on Linux each thread has one.
int current_thread_nice_value() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// Sinks made on the thread that opens the encoder, which starts the
// encoder's own threads; each creation notes that thread's nice value.
class NiceNotingSinks final : public platform::ClipSinkFactory {
 public:
  explicit NiceNotingSinks(platform::ClipSinkFactory& inner) : inner_(inner) {}
  std::expected<std::unique_ptr<platform::ClipSink>, platform::MediaError> create(
      const platform::PathBeneath& clip) override {
    nice_values.push_back(current_thread_nice_value());
    return inner_.create(clip);
  }
  std::vector<int> nice_values;

 private:
  platform::ClipSinkFactory& inner_;
};

// The step worker waits on the recorder for every clip's start: a recorder
// below the worker's priority would hold the worker on a busy machine.
TEST_F(ScreenVideoRecorderTest, TheEncoderIsOpenedAtTheCallersPriority) {
  const int caller_before = current_thread_nice_value();
  NiceNotingSinks noting(sinks_);
  RecorderFacilities facilities{backend_, probe_, files_, noting, sound_, [this] { return clock_.now(); }};
  auto recorder = ScreenVideoRecorder::start(facilities, target_, SoundInclusion::With, surfaces_, {});
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("one.mp4"), clock_.now()));
  ASSERT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("two.mp4"), clock_.now()));
  ASSERT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
  ASSERT_TRUE((*recorder)->shutdown());
  EXPECT_EQ(noting.nice_values, std::vector<int>(2, caller_before));
  EXPECT_EQ(current_thread_nice_value(), caller_before);
}

TEST_F(ScreenVideoRecorderTest, ASecondStartIsRefusedAndTheFirstClipGoesOn) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("one.mp4"), clock_.now()));
  auto second = (*recorder)->start_clip(clip_beneath("two.mp4"), clock_.now());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), prefixed("이미 기록 중인 클립이 있습니다."));
  EXPECT_FALSE(std::filesystem::exists(clip("two.mp4")));
  clock_.advance(40ms);
  ASSERT_TRUE(backend_.wait_for_grabs(2));
  EXPECT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
}

TEST_F(ScreenVideoRecorderTest, AnExistingFileIsNeverOverwritten) {
  {
    std::ofstream existing(clip("taken.mp4"));
    existing << "keep";
  }
  auto recorder = start();
  ASSERT_TRUE(recorder);
  auto r = (*recorder)->start_clip(clip_beneath("taken.mp4"), clock_.now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), prefixed("File exists (os error 17)"));
  std::ifstream in(clip("taken.mp4"));
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
  EXPECT_EQ(sinks_.clip_count(), 0u);
  // The recorder stays usable.
  EXPECT_TRUE((*recorder)->start_clip(clip_beneath("next.mp4"), clock_.now()));
}

TEST_F(ScreenVideoRecorderTest, FinishingWithoutAClipSucceedsAndNamesNoFile) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  const ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(finish.file, ClipFile::None);
  EXPECT_FALSE(finish.error);
}

TEST_F(ScreenVideoRecorderTest, ATargetClosedDuringAClipStopsItsFramesAndItsFinishReportsItOnAFinalizedFile) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("gone.mp4"), clock_.now()));
  backend_.close_window(7);
  clock_.advance(100ms);
  // The opening's grab, then the first of the closed window.
  ASSERT_TRUE(backend_.wait_for_grab_attempts(2));
  const ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), "selected target is closed");
  EXPECT_EQ(sinks_.video_samples(0), 1u);
  EXPECT_TRUE(sinks_.clips()[0].finalized);
}

// A picture whose write failed after the clip's first is not tried again,
// though the sink would take it now, and the clip takes no more: the file
// keeps what was written before the failure, nothing is held to the end,
// and the finish reports the failure on a finalized file.
TEST_F(ScreenVideoRecorderTest, APictureWriteThatFailsMidClipIsNotTriedAgainAndEndsTheClipsPictures) {
  const ClipContext context{facilities_, target_, SoundInclusion::Without, surfaces_.get(), &recorder_sound_};
  auto opened = open_clip(context, clip_beneath("failed.mp4"), clock_.now());
  ASSERT_TRUE(opened) << opened.error().text();
  std::optional<ClipWriter> open = std::move(*opened);
  clock_.advance(34ms);
  clip_periodic_work(context, *open, clock_.now());  // held until the next grab
  sinks_.fail_once_at(SinkStep::WriteVideo, {"No space left on device", 0xFFFFFFE4});
  clock_.advance(33ms);
  clip_periodic_work(context, *open, clock_.now());  // its write of the held picture fails
  clock_.advance(100ms);               // three frames due since
  clip_periodic_work(context, *open, clock_.now());
  clip_periodic_work(context, *open, clock_.now());
  EXPECT_EQ(backend_.grab_times_ms().size(), 3u);
  ClosingClips closing;
  const ClipFinish finish = finish_every_clip(context, open, closing, clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), prefixed("No space left on device (0xFFFFFFE4)"));
  const auto c = sinks_.clips()[0];
  EXPECT_TRUE(c.finalized);
  const auto video = c.of_stream(c.video_stream);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].time_100ns, 0);
}

struct OpeningFailure {
  const char* name;
  SinkStep step;
  platform::MediaError error;
  std::string text;
};

TEST_F(ScreenVideoRecorderTest, AFailedOpeningLeavesNoClipOpenAndItsFileOnDisk) {
  const OpeningFailure cases[] = {
      {"create", SinkStep::Create, {"Invalid argument", 0xFFFFFFEA}, prefixed("Invalid argument (0xFFFFFFEA)")},
      {"video", SinkStep::AddVideo, {"Encoder not found", 0xABAFB8B0}, prefixed("Encoder not found (0xABAFB8B0)")},
      {"audio", SinkStep::AddAudio, {"", 0xFFFFFFEA},
       prefixed("시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: (0xFFFFFFEA)")},
      {"begin", SinkStep::Begin, {"Permission denied", 0xFFFFFFF3}, prefixed("Permission denied (0xFFFFFFF3)")},
      {"first frame", SinkStep::WriteVideo, {"No space left on device", 0xFFFFFFE4},
       prefixed("No space left on device (0xFFFFFFE4)")},
  };
  auto recorder = start(SoundInclusion::With);
  ASSERT_TRUE(recorder);
  int n = 0;
  for (const auto& c : cases) {
    sinks_.clear_failures();
    sinks_.fail_at(c.step, c.error);
    const auto name = "fail-" + std::to_string(n++) + ".mp4";
    const auto path = clip(name);
    auto r = (*recorder)->start_clip(clip_beneath(name), clock_.now());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    EXPECT_TRUE(std::filesystem::exists(path)) << c.name;
    EXPECT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::None) << c.name;
  }
  for (const auto& made : sinks_.clips()) EXPECT_FALSE(made.finalized);
  // The recorder's one sound capture runs on through the failed openings,
  // and ends with the recorder.
  EXPECT_EQ(sound_.opened(), 1);
  EXPECT_EQ(sound_.stopped(), 0);
  ASSERT_TRUE((*recorder)->shutdown());
  EXPECT_EQ(sound_.stopped(), 1);
}

// The sound opened at the start fails mid-way (a device unplugged): the clip
// that has it open takes the failure, and the next clip opens the sound again,
// failing with the system-sound text while there is no device, the recorder
// still usable.
TEST_F(ScreenVideoRecorderTest, ASoundCaptureThatFailsIsOpenedAgainByTheNextClip) {
  auto recorder = start(SoundInclusion::With);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("one.mp4"), clock_.now()));
  sound_.fail_next_packet(platform::MediaError{"Connection terminated", 7});
  sound_.fail_open(platform::LoopbackOpenError{platform::LoopbackFailure::NoOutputDevice,
                                              platform::MediaError{"No such entity", 5}});
  // A pass or at the latest the finish reads the sound and meets the failure.
  const ClipFinish first = (*recorder)->finish_clip(clock_.now());
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->text(), prefixed("Connection terminated (0x00000007)"));
  EXPECT_EQ(first.file, ClipFile::Finalized);
  sound_.fail_next_packet(std::nullopt);
  auto refused = (*recorder)->start_clip(clip_beneath("two.mp4"), clock_.now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            prefixed("시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: "
                     "기본 오디오 출력 장치를 찾지 못했습니다. (0x00000005)"));
  sound_.fail_open(std::nullopt);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("three.mp4"), clock_.now()));
  EXPECT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
  EXPECT_EQ(sound_.opened(), 2);
}

TEST_F(ScreenVideoRecorderTest, TheFirstErrorOfAClipIsItsOutcomeAndFinalizeStillRuns) {
  auto recorder = start(SoundInclusion::With);
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("sound.mp4"), clock_.now()));
  sound_.fail_next_packet(platform::MediaError{"Connection terminated", 0xFFFFFFFF});
  std::this_thread::sleep_for(40ms);
  sinks_.fail_at(SinkStep::Finalize, platform::MediaError{"Broken pipe", 0xFFFFFFE0});
  ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), prefixed("Connection terminated (0xFFFFFFFF)"));
  EXPECT_EQ(finish.file, ClipFile::Unfinished);

  sound_.fail_next_packet(std::nullopt);
  sinks_.clear_failures();
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("final.mp4"), clock_.now()));
  sinks_.fail_at(SinkStep::Finalize, platform::MediaError{"Broken pipe", 0xFFFFFFE0});
  finish = (*recorder)->finish_clip(clock_.now());
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), prefixed("Broken pipe (0xFFFFFFE0)"));
}

// A finish answered Finalized is one whose bytes are on the disk, so that
// whoever lists the clip next names a file a power cut keeps; a clip whose
// sync fails is no finished clip, whatever the sink said.
TEST_F(ScreenVideoRecorderTest, AFinishedClipIsSyncedAndOneWhoseSyncFailsIsUnfinishedWithTheSyncsError) {
  fakes::FakeFileSystem files(files_);
  RecorderFacilities facilities{backend_, probe_, files, sinks_, sound_, [this] { return clock_.now(); }};
  auto recorder = ScreenVideoRecorder::start(facilities, target_, SoundInclusion::Without, surfaces_, {});
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("kept.mp4"), clock_.now()));
  ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Finalized);
  EXPECT_FALSE(finish.error);
  EXPECT_EQ(files.durable_steps, std::vector<std::string>{"sync " + clip("kept.mp4").string()});

  files.faults.sync_os_code = ENOSPC;
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("lost.mp4"), clock_.now()));
  finish = (*recorder)->finish_clip(clock_.now());
  EXPECT_EQ(finish.file, ClipFile::Unfinished);
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), prefixed("No space left on device (os error 28)"));
  ASSERT_EQ(sinks_.clips().size(), 2u);
  EXPECT_TRUE(sinks_.clips()[1].finalized);
  EXPECT_EQ(files.durable_steps.size(), 1u);
}

// The sink opens the clip again by its name. A file put in its place after
// the create is not the one a finish would sync, so the clip does not begin
// and nothing is written to either file.
TEST_F(ScreenVideoRecorderTest, AClipWhoseFileIsReplacedBeforeTheSinkOpensItIsRefused) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  sinks_.block_at(SinkStep::Begin);
  std::expected<void, CaptureError> started;
  std::thread starting([&] { started = (*recorder)->start_clip(clip_beneath("swapped.mp4"), clock_.now()); });
  ASSERT_TRUE(sinks_.wait_for_clips(1));
  ASSERT_EQ(sinks_.clip_count(), 1u);
  std::filesystem::rename(clip("swapped.mp4"), clip("made.mp4"));
  std::ofstream{clip("swapped.mp4")};
  sinks_.release();
  starting.join();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(), prefixed("File exists (os error 17)"));
  EXPECT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::None);
  EXPECT_FALSE(sinks_.clips()[0].finalized);
  EXPECT_TRUE(sinks_.clips()[0].samples.empty());
}

TEST_F(ScreenVideoRecorderTest, ShutdownTwiceSucceedsAndAnEndedRecorderRefusesWithItsTexts) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("open.mp4"), clock_.now()));
  EXPECT_TRUE((*recorder)->shutdown());
  EXPECT_TRUE(sinks_.clips()[0].finalized);
  EXPECT_TRUE((*recorder)->shutdown());
  auto r = (*recorder)->start_clip(clip_beneath("late.mp4"), clock_.now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), prefixed("sending on a closed channel"));
  const ClipFinish finish = (*recorder)->finish_clip(clock_.now());
  ASSERT_TRUE(finish.error);
  EXPECT_EQ(finish.error->text(), prefixed("sending on a closed channel"));
}

TEST_F(ScreenVideoRecorderTest, AStartReplyTooLateTimesOutAndTheRecorderEndsOnItsOwn) {
  auto recorder = start(SoundInclusion::Without, RecorderTimeouts{15'000ms, 100ms});
  ASSERT_TRUE(recorder);
  sinks_.block_at(SinkStep::Begin);
  auto r = (*recorder)->start_clip(clip_beneath("slow.mp4"), clock_.now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), prefixed("timed out waiting on channel"));
  sinks_.release();
  // The thread opened the clip, could not deliver the answer and ended.
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    auto next = (*recorder)->start_clip(clip_beneath("after.mp4"), clock_.now());
    if (!next && next.error().text() == prefixed("sending on a closed channel")) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ((*recorder)->start_clip(clip_beneath("after.mp4"), clock_.now()).error().text(), prefixed("sending on a closed channel"));
  EXPECT_TRUE(sinks_.clips()[0].finalized);
  auto down = (*recorder)->shutdown();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text(), prefixed("녹화 작업이 종료되었습니다."));
}

TEST_F(ScreenVideoRecorderTest, AStartThatHangsTimesOut) {
  sound_.block_open(true);
  auto recorder = start(SoundInclusion::With, RecorderTimeouts{100ms, 100ms});
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().text(), prefixed("timed out waiting on channel"));
  sound_.block_open(false);
  // The thread finds its caller gone and ends without recording.
  std::this_thread::sleep_for(50ms);
}

TEST_F(ScreenVideoRecorderTest, AThreadThatDiesMidCommandIsReportedWhenJoined) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  sinks_.throw_at(SinkStep::AddVideo);
  auto r = (*recorder)->start_clip(clip_beneath("fault.mp4"), clock_.now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), prefixed("channel is empty and sending half is closed"));
  auto down = (*recorder)->shutdown();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().text(), prefixed("녹화 작업이 비정상 종료되었습니다."));
}

TEST_F(ScreenVideoRecorderTest, AFocusedPasswordStaysMaskedAtItsOldPlaceAndIsListedOnce) {
  auto recorder = start();
  ASSERT_TRUE(recorder);
  probe_.set_focused(password_at(120, 120, 99));
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("mask.mp4"), clock_.now()));
  probe_.set_focused(std::nullopt);
  clock_.advance(34ms);
  ASSERT_TRUE(backend_.wait_for_grabs(2));
  probe_.set_focused(password_at(120, 120, 99));  // the same field again
  clock_.advance(34ms);
  ASSERT_TRUE(backend_.wait_for_grabs(3));
  // A sensitive element of the program's own window is never added.
  probe_.set_focused(password_at(130, 130, fakes::FakeCaptureProbe::kOwnProcessId));
  clock_.advance(34ms);
  ASSERT_TRUE(backend_.wait_for_grabs(4));
  (void)(*recorder)->finish_clip(clock_.now());
  const auto masks = backend_.masked_lists();
  // One list of the clip per frame (the session's list is empty).
  ASSERT_EQ(masks.size(), 4u);
  for (const auto& list : masks) {
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bounds, (FloatRect{120, 120, 40, 10}));
  }
}

TEST_F(ScreenVideoRecorderTest, EveryFrameMasksWhatTheSessionHasMetBeforeAndDuringTheClip) {
  surfaces_->replace({password_at(110, 110)});
  auto recorder = start();
  ASSERT_TRUE(recorder);
  ASSERT_TRUE((*recorder)->start_clip(clip_beneath("session.mp4"), clock_.now()));
  surfaces_->replace({password_at(110, 110), password_at(140, 140)});
  clock_.advance(34ms);
  ASSERT_TRUE(backend_.wait_for_grabs(2));
  (void)(*recorder)->finish_clip(clock_.now());
  std::vector<std::vector<UiElement>> session_lists;
  for (const auto& list : backend_.masked_lists()) {
    if (!list.empty()) session_lists.push_back(list);
  }
  ASSERT_EQ(session_lists.size(), 2u);
  EXPECT_EQ(session_lists[0].size(), 1u);
  EXPECT_EQ(session_lists[1].size(), 2u);
}

TEST_F(ScreenVideoRecorderTest, AMediaModuleThatDoesNotLoadFailsTheStartWithItsTextAndTouchesNothing) {
  const std::filesystem::path module = "/opt/larkpin/larkpin-media.so";
  using platform::MediaModuleFailure;
  struct Case {
    platform::MediaModuleError error;
    std::string text;
  };
  const Case cases[] = {
      {{MediaModuleFailure::Missing, module, "", 0, 1}, prefixed("미디어 모듈을 찾을 수 없습니다: /opt/larkpin/larkpin-media.so")},
      {{MediaModuleFailure::NotLoadable, module, "/opt/larkpin/larkpin-media.so: invalid ELF header", 0, 1},
       prefixed("미디어 모듈을 불러올 수 없습니다: /opt/larkpin/larkpin-media.so: invalid ELF header")},
      {{MediaModuleFailure::NotLoadable, module, "", 0, 1},
       prefixed("미디어 모듈을 불러올 수 없습니다: /opt/larkpin/larkpin-media.so")},
      {{MediaModuleFailure::NoEntry, module, "", 0, 1},
       prefixed("미디어 모듈이 아닌 파일입니다: /opt/larkpin/larkpin-media.so")},
      {{MediaModuleFailure::WrongVersion, module, "", 2, 1},
       prefixed("미디어 모듈의 버전(2)이 프로그램이 쓰는 버전(1)과 다릅니다: /opt/larkpin/larkpin-media.so")},
  };
  fakes::FakeMediaModule media(sinks_, sound_);
  ScreenVideoRecorderStarter starter(backend_, probe_, files_, media, [this] { return clock_.now(); });
  for (const Case& c : cases) {
    media.fail_load(c.error);
    auto recorder = starter.start(target_, SoundInclusion::With, surfaces_);
    ASSERT_FALSE(recorder);
    EXPECT_EQ(recorder.error().text(), c.text);
  }
  EXPECT_EQ(media.loads(), 5);
  EXPECT_EQ(sound_.opened(), 0);
  EXPECT_TRUE(sinks_.clips().empty());
}

TEST_F(ScreenVideoRecorderTest, TheStarterRecordsThroughTheFacilitiesOfTheModuleItLoadsAtEachStart) {
  fakes::FakeMediaModule media(sinks_, sound_);
  ScreenVideoRecorderStarter starter(backend_, probe_, files_, media, [this] { return clock_.now(); });
  EXPECT_EQ(media.loads(), 0);
  for (const char* name : {"one.mp4", "two.mp4"}) {
    auto recorder = starter.start(target_, SoundInclusion::With, surfaces_);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE((*recorder)->start_clip(clip_beneath(name), clock_.now()));
    EXPECT_EQ((*recorder)->finish_clip(clock_.now()).file, ClipFile::Finalized);
    ASSERT_TRUE((*recorder)->shutdown());
  }
  EXPECT_EQ(media.loads(), 2);
  // Each start opens the sound once, for all its clips.
  EXPECT_EQ(sound_.opened(), 2);
  EXPECT_EQ(sinks_.clips().size(), 2u);
}

}  // namespace
}  // namespace larkpin::capture_backend
