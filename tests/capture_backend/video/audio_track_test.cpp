// The sound time line of a clip: packets placed by their positions, gaps
// filled with silence in 100 ms chunks, overlaps cut, and the end padded to
// the clip's length.
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

#include "capture_backend/video/audio_track.h"
#include "capture_backend/video/recorder_texts.h"
#include "fakes/fake_media.h"

namespace larkpin::capture_backend {
namespace {

using platform::LoopbackPacket;
using platform::PacketContent;
using platform::PacketTiming;

constexpr std::uint64_t kStart100ns = 50'000'000;  // the clip's sound starts 5 s into the clock
constexpr std::uint64_t kStartFrame = units_100ns_to_frames(kStart100ns);

// What a frame of sound holds: the packet's mark in the top byte and, below
// it, the frame of the clock it was captured at (`frame` counts from the
// clip's start), so a frame written twice, skipped or shifted reads wrong.
// Mark 0 is silence.
std::uint32_t frame_value(std::int64_t frame, std::uint8_t mark) {
  const auto on_clock = static_cast<std::uint64_t>(static_cast<std::int64_t>(kStartFrame) + frame);
  return mark == 0 ? 0 : (std::uint32_t{mark} << 24) | static_cast<std::uint32_t>(on_clock & 0xFF'FFFF);
}

// The sound of n frames captured from `first_frame` of the clip's time line on.
std::vector<std::uint8_t> ramp(std::uint32_t n, std::int64_t first_frame, std::uint8_t mark) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{n} * platform::kLoopbackFrameBytes);
  for (std::int64_t f = first_frame; f < first_frame + n; ++f) {
    const std::uint32_t v = frame_value(f, mark);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return bytes;
}

// Frames [from, to) of a track hold the sound of the packets with this mark.
struct Stretch {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint8_t mark = 0;
};

// The track's samples follow one another from frame 0 and hold the
// stretches frame by frame, and nothing after the last.
::testing::AssertionResult holds_track(const std::vector<fakes::RecordedSample>& samples,
                                       const std::vector<Stretch>& stretches) {
  std::uint64_t frame = 0;
  std::size_t at = 0;
  for (const auto& sample : samples) {
    if (sample.time_100ns != static_cast<std::int64_t>(frames_to_100ns(frame))) {
      return ::testing::AssertionFailure() << "the sample at " << sample.time_100ns << " does not follow frame " << frame;
    }
    for (std::size_t b = 0; b + platform::kLoopbackFrameBytes <= sample.bytes.size();
         b += platform::kLoopbackFrameBytes, ++frame) {
      while (at < stretches.size() && frame >= stretches[at].to) ++at;
      if (at == stretches.size() || frame < stretches[at].from) {
        return ::testing::AssertionFailure() << "frame " << frame << " is past the expected track";
      }
      std::uint32_t got = 0;
      for (int k = 3; k >= 0; --k) got = (got << 8) | sample.bytes[b + static_cast<std::size_t>(k)];
      const std::uint32_t want = frame_value(static_cast<std::int64_t>(frame), stretches[at].mark);
      if (got != want) {
        std::ostringstream text;
        text << "frame " << frame << std::hex << " holds 0x" << got << ", not 0x" << want;
        return ::testing::AssertionFailure() << text.str();
      }
    }
  }
  const std::uint64_t end = stretches.empty() ? 0 : stretches.back().to;
  if (frame != end) return ::testing::AssertionFailure() << "the track ends at frame " << frame << ", not " << end;
  return ::testing::AssertionSuccess();
}

class AudioTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sink = sinks_.create({platform::FolderRoot::not_held("."), "clip.mp4"});
    ASSERT_TRUE(sink);
    sink_ = std::move(*sink);
    ASSERT_TRUE(sink_->add_video_stream(platform::VideoStreamFormat{}));
    auto track = add_audio_stream(*sink_);
    ASSERT_TRUE(track);
    track_ = std::move(*track);
    track_.start_position_100ns = kStart100ns;
    auto feed = SoundFeed::open(sound_);
    ASSERT_TRUE(feed);
    feed_ = std::move(*feed);
  }
  // What the capture delivered, then placed as the recorder's passes do.
  std::expected<void, platform::MediaError> drain(DrainLimit limit = {}) {
    if (auto pulled = feed_->pull(); !pulled) return pulled;
    return drain_audio_packets(track_, *feed_, *sink_, limit);
  }
  std::expected<void, platform::MediaError> finish(std::chrono::nanoseconds length) {
    if (auto pulled = feed_->pull(); !pulled) return pulled;
    return finish_audio_track(track_, *feed_, *sink_, length);
  }
  // A packet of n frames captured at `at_frame` of the clip's time line
  // (before its start when negative).
  static LoopbackPacket packet(std::uint32_t n, std::int64_t at_frame, std::uint8_t mark = 1) {
    LoopbackPacket p;
    p.frame_count = n;
    p.bytes = ramp(n, at_frame, mark);
    const std::uint64_t offset_100ns = frames_to_100ns(static_cast<std::uint64_t>(at_frame < 0 ? -at_frame : at_frame));
    p.position_100ns = at_frame < 0 ? kStart100ns - offset_100ns : kStart100ns + offset_100ns;
    return p;
  }
  std::vector<fakes::RecordedSample> samples() { return sinks_.clips()[0].of_stream(track_.stream_index); }

  fakes::FakeClipSinkFactory sinks_;
  fakes::FakeLoopbackSource sound_;
  std::unique_ptr<platform::ClipSink> sink_;
  std::unique_ptr<SoundFeed> feed_;
  AudioTrack track_;
};

TEST_F(AudioTrackTest, TheAacStreamHasTheFixedFormat) {
  const auto clip = sinks_.clips()[0];
  ASSERT_TRUE(clip.audio);
  EXPECT_EQ(clip.audio->samples_per_second, 48'000u);
  EXPECT_EQ(clip.audio->channels, 2u);
  EXPECT_EQ(clip.audio->bits_per_second, 160'000u);
  EXPECT_EQ(track_.stream_index, 1u);
}

TEST_F(AudioTrackTest, TimeUnitsTruncate) {
  EXPECT_EQ(frames_to_100ns(4'800), 1'000'000u);
  EXPECT_EQ(frames_to_100ns(1), 208u);
  EXPECT_EQ(units_100ns_to_frames(1'000'000), 4'800u);
  EXPECT_EQ(units_100ns_to_frames(208), 0u);
}

TEST_F(AudioTrackTest, AGapOfTwoSecondsIsFilledWithSilenceInHundredMillisecondChunks) {
  sound_.queue(packet(480, 0));
  sound_.queue(packet(480, 480 + 96'000));
  ASSERT_TRUE(drain());
  auto s = samples();
  ASSERT_EQ(s.size(), 22u);
  EXPECT_EQ(s[0].time_100ns, 0);
  EXPECT_EQ(s[0].duration_100ns, 100'000);
  for (std::size_t k = 1; k <= 20; ++k) {
    EXPECT_EQ(s[k].bytes.size(), 4'800u * 4) << k;
    EXPECT_EQ(s[k].duration_100ns, 1'000'000) << k;
    EXPECT_EQ(std::accumulate(s[k].bytes.begin(), s[k].bytes.end(), 0), 0) << k;
  }
  EXPECT_EQ(s[21].time_100ns, static_cast<std::int64_t>(frames_to_100ns(96'480)));
  EXPECT_EQ(track_.frames_written, 96'960u);
  EXPECT_TRUE(holds_track(s, {{0, 480, 1}, {480, 96'480, 0}, {96'480, 96'960, 1}}));
}

TEST_F(AudioTrackTest, OverlapsAreCutAndAPacketWhollyBehindIsDropped) {
  // Positions on whole 100 ns units, so the frames convert back exactly.
  sound_.queue(packet(1'200, 0, 1));
  sound_.queue(packet(500, 900, 2));    // 300 frames behind: its first 300 go
  sound_.queue(packet(100, 1'200, 3));  // wholly behind
  ASSERT_TRUE(drain());
  auto s = samples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].bytes.size(), 200u * 4);
  EXPECT_EQ(s[1].time_100ns, static_cast<std::int64_t>(frames_to_100ns(1'200)));
  EXPECT_EQ(track_.frames_written, 1'400u);
  EXPECT_TRUE(holds_track(s, {{0, 1'200, 1}, {1'200, 1'400, 2}}));
}

TEST_F(AudioTrackTest, SilentPacketsBecomeZerosAndUnknownTimesFollowTheLastFrame) {
  LoopbackPacket quiet = packet(100, 0, 9);
  quiet.content = PacketContent::Silence;
  sound_.queue(quiet);
  // Its sound is meant for where it lands, whatever its position says.
  LoopbackPacket unplaced = packet(100, 100, 5);
  unplaced.position_100ns = kStart100ns + frames_to_100ns(90'000);
  unplaced.timing = PacketTiming::Unknown;
  sound_.queue(unplaced);
  ASSERT_TRUE(drain());
  auto s = samples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(std::accumulate(s[0].bytes.begin(), s[0].bytes.end(), 0), 0);
  EXPECT_EQ(s[1].time_100ns, static_cast<std::int64_t>(frames_to_100ns(100)));
  EXPECT_EQ(track_.frames_written, 200u);
  EXPECT_TRUE(holds_track(s, {{0, 100, 0}, {100, 200, 5}}));
}

// A drain held at a frame writes the sound before it, the packet that spans
// it cut there; the next drain goes on from exactly that frame.
TEST_F(AudioTrackTest, SoundFromTheHoldOnWaitsForTheNextDrainWhichGoesOnWithoutAGapOrAnOverlap) {
  sound_.queue(packet(1'200, 0, 1));
  sound_.queue(packet(600, 1'200, 2));
  ASSERT_TRUE(drain(hold_from(500)));
  EXPECT_EQ(track_.frames_written, 500u);
  ASSERT_TRUE(drain(hold_from(500)));
  EXPECT_EQ(track_.frames_written, 500u);
  ASSERT_TRUE(drain());
  auto s = samples();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].bytes.size(), 500u * 4);
  EXPECT_EQ(s[1].bytes.size(), 700u * 4);
  EXPECT_EQ(s[1].time_100ns, static_cast<std::int64_t>(frames_to_100ns(500)));
  EXPECT_EQ(s[2].bytes.size(), 600u * 4);
  EXPECT_EQ(track_.frames_written, 1'800u);
  EXPECT_TRUE(holds_track(s, {{0, 1'200, 1}, {1'200, 1'800, 2}}));
}

// What a drain held is placed by the finish up to the end and dropped past it.
TEST_F(AudioTrackTest, TheFinishWritesWhatWasHeldUpToTheEndAndDropsTheRest) {
  sound_.queue(packet(48'000, 0, 1));
  ASSERT_TRUE(drain(hold_from(12'000)));
  sound_.queue(packet(4'800, 48'000, 2));
  ASSERT_TRUE(finish(std::chrono::milliseconds(500)));
  EXPECT_EQ(track_.frames_written, 24'000u);
  auto s = samples();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].bytes.size(), 12'000u * 4);
  EXPECT_TRUE(holds_track(s, {{0, 24'000, 1}}));
}

TEST_F(AudioTrackTest, FinishingPadsTheTrackWithSilenceToTheClipsLength) {
  sound_.queue(packet(48'000, 0));
  ASSERT_TRUE(finish(std::chrono::milliseconds(2'500)));
  EXPECT_EQ(track_.frames_written, 120'000u);
  auto s = samples();
  ASSERT_EQ(s.size(), 1u + 15u);
  EXPECT_EQ(s.back().time_100ns + s.back().duration_100ns, 25'000'000);
  EXPECT_TRUE(holds_track(s, {{0, 48'000, 1}, {48'000, 120'000, 0}}));
}

// A recorder that got to the end late finds sound from after it waiting.
TEST_F(AudioTrackTest, FinishingCutsWhatWasPlayedAfterTheClipsLength) {
  sound_.queue(packet(48'000, 0, 1));      // 0 to 1 s
  sound_.queue(packet(48'000, 96'000, 2)); // 2 to 3 s: only its first half is the clip's
  sound_.queue(packet(4'800, 144'000, 3)); // wholly after the end
  ASSERT_TRUE(finish(std::chrono::milliseconds(2'500)));
  EXPECT_EQ(track_.frames_written, 120'000u);
  auto s = samples();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back().bytes.size(), 24'000u * 4);
  EXPECT_EQ(s.back().time_100ns + s.back().duration_100ns, 25'000'000);
  EXPECT_TRUE(holds_track(s, {{0, 48'000, 1}, {48'000, 96'000, 0}, {96'000, 120'000, 2}}));
}

TEST_F(AudioTrackTest, AFailedReadIsTheFeedsErrorAndTheFeedStopsItsCaptureWhenItGoes) {
  sound_.fail_next_packet(platform::MediaError{"lost", 5});
  auto r = finish(std::chrono::seconds(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (platform::MediaError{"lost", 5}));
  EXPECT_TRUE(samples().empty());
  EXPECT_EQ(sound_.started(), 1);
  feed_.reset();
  EXPECT_EQ(sound_.stopped(), 1);
}

// The feed holds sound from before a clip began (the recorder's thread may
// open a clip late): what was captured before the start is left out, and
// the frame captured first after it stands at the start, the rest in order.
TEST_F(AudioTrackTest, SoundCapturedBeforeTheClipStartedIsLeftOutAndTheRestStandsFromTheStart) {
  const LoopbackPacket early = packet(600, -240);  // 5 ms before the start, whole 100 ns
  const LoopbackPacket wholly_before = packet(480, -2'400, 2);
  sound_.queue(wholly_before);
  sound_.queue(early);
  ASSERT_TRUE(feed_->pull());
  start_audio_track(track_, *feed_, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(kStart100ns * 100)));
  ASSERT_TRUE(finish(std::chrono::milliseconds(10)));
  auto s = samples();
  ASSERT_EQ(s.size(), 2u);  // the sound, then silence to the clip's length
  EXPECT_EQ(s[0].time_100ns, 0);
  ASSERT_EQ(s[0].bytes.size(), 360u * 4);
  EXPECT_EQ(s[1].bytes.size(), 120u * 4);
  EXPECT_EQ(track_.frames_written, 480u);
  EXPECT_TRUE(holds_track(s, {{0, 360, 1}, {360, 480, 0}}));
}

TEST_F(AudioTrackTest, AFailedSilenceChunkEndsTheWritingAtOnce) {
  sinks_.fail_at(fakes::SinkStep::WriteAudio, platform::MediaError{"full", 28});
  auto r = write_silence(track_, *sink_, 10'000);
  ASSERT_FALSE(r);
  EXPECT_EQ(track_.frames_written, 0u);
}

TEST(AudioOpening, AMissingOutputDeviceKeepsTheCodeUnderItsOwnDescription) {
  fakes::FakeLoopbackSource sound;
  sound.fail_open(platform::LoopbackOpenError{platform::LoopbackFailure::NoOutputDevice,
                                             platform::MediaError{"Connection refused", 0xFFFFFFFF}});
  auto trial = open_sound_feed(sound);
  ASSERT_FALSE(trial);
  EXPECT_EQ(recorder_text::platform_error_text(trial.error()), "기본 오디오 출력 장치를 찾지 못했습니다. (0xFFFFFFFF)");
  sound.fail_open(platform::LoopbackOpenError{platform::LoopbackFailure::Other, platform::MediaError{"Access denied", 1}});
  trial = open_sound_feed(sound);
  ASSERT_FALSE(trial);
  EXPECT_EQ(recorder_text::platform_error_text(trial.error()), "Access denied (0x00000001)");
}

TEST(RecorderTexts, PlatformErrorsReadAsDescriptionAndCodeAndEveryTextCarriesThePrefix) {
  EXPECT_EQ(recorder_text::platform_error_text({"Invalid argument", static_cast<std::uint32_t>(-22)}),
            "Invalid argument (0xFFFFFFEA)");
  EXPECT_EQ(recorder_text::platform_error_text({"", 0x80004005}), "(0x80004005)");
  EXPECT_EQ(recorder_text::prefixed(platform::MediaError{"boom", 0xC00D36B4}).text(), "영상 녹화: boom (0xC00D36B4)");
  EXPECT_EQ(recorder_text::system_sound({"기본 오디오 출력 장치를 찾지 못했습니다.", 0x80070490}).text(),
            "영상 녹화: 시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: "
            "기본 오디오 출력 장치를 찾지 못했습니다. (0x80070490)");
  EXPECT_EQ(recorder_text::prefixed(IoError::from_errno(EEXIST)).text(), "영상 녹화: File exists (os error 17)");
}

}  // namespace
}  // namespace larkpin::capture_backend
