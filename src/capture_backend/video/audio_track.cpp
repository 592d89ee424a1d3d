/*
 * Lays the packets of a SoundFeed on a clip's frame line and writes them to a ClipSink as one
 * unbroken run of samples. The functions share the AudioTrack: its frames_written is both the
 * amount written and the next place to write, and its cursor tells which packet frames come next.
 * A clip adds its stream, starts the track, drains as often as needed and finishes once its length
 * is known.
 */
#include "capture_backend/video/audio_track.h"

#include <algorithm>
#include <vector>

#include "capture_backend/video/recorder_texts.h"

namespace larkpin::capture_backend {

namespace {

// The clip's frame at a steady-clock position in 100 ns (0 before the sound starts).
std::uint64_t frame_of_position(const AudioTrack& track, std::uint64_t position_100ns) {
  const std::uint64_t q = position_100ns;
  // The test keeps the unsigned subtraction from wrapping to a huge frame number.
  return units_100ns_to_frames(q > track.start_position_100ns ? q - track.start_position_100ns : 0);
}

std::expected<void, platform::MediaError> write_frames(AudioTrack& track, platform::ClipSink& sink,
                                                       std::span<const std::uint8_t> bytes) {
  const std::uint64_t frames = bytes.size() / platform::kLoopbackFrameBytes;
  // The time comes from the running total, not from adding up truncated durations, so rounding
  // does not build up: single frames start at 0, 208, 416 and 625.
  auto written = sink.write_sample(track.stream_index, bytes, static_cast<std::int64_t>(frames_to_100ns(track.frames_written)),
                                   static_cast<std::int64_t>(frames_to_100ns(frames)));
  if (!written) return written;
  track.frames_written += frames;
  return {};
}

}  // namespace

std::uint64_t steady_position_100ns(std::chrono::steady_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 100 : 0;
}

std::uint64_t frames_in(std::chrono::nanoseconds length) {
  // 128 bits, because nanoseconds times 48,000 would overflow 64 bits after about four and a half
  // days.
  const auto e = static_cast<unsigned __int128>(std::max<std::int64_t>(length.count(), 0));
  return static_cast<std::uint64_t>(e * 48'000 / 1'000'000'000);
}

std::expected<AudioTrack, platform::MediaError> add_audio_stream(platform::ClipSink& sink) {
  platform::AudioStreamFormat format;
  format.bits_per_second = kAudioBitsPerSecond;
  auto stream = sink.add_audio_stream(format);
  if (!stream) return std::unexpected(std::move(stream.error()));
  AudioTrack track;
  track.stream_index = *stream;
  // Start position and cursor are still zero; start_audio_track must set them before the first
  // drain.
  return track;
}

std::expected<std::unique_ptr<SoundFeed>, platform::MediaError> open_sound_feed(platform::LoopbackSource& sound) {
  auto feed = SoundFeed::open(sound);
  if (feed) return std::move(*feed);
  platform::MediaError error = std::move(feed.error().error);
  if (feed.error().kind == platform::LoopbackFailure::NoOutputDevice) error.description = recorder_text::kNoOutputDevice;
  return std::unexpected(std::move(error));
}

void start_audio_track(AudioTrack& track, const SoundFeed& feed, std::chrono::steady_clock::time_point started) {
  track.start_position_100ns = steady_position_100ns(started);
  track.frames_written = 0;
  // The oldest positioned packet that still reaches into the clip; a packet
  // of unknown time from before it cannot be placed in the clip at all.
  track.cursor = FeedCursor{feed.next_sequence(), 0};
  for (const FedSound& sound : feed.sounds()) {
    const platform::LoopbackPacket& p = sound.packet;
    if (p.timing != platform::PacketTiming::Positioned) continue;
    // With the start at 1,000,000, a packet at 950,000 holding 480 frames ends at 1,050,000 and is
    // chosen. If none qualifies, the cursor stays past everything now in the feed.
    if (p.position_100ns + frames_to_100ns(p.frame_count) > track.start_position_100ns) {
      track.cursor = FeedCursor{sound.sequence, 0};
      return;
    }
  }
}

std::uint64_t frame_at(const AudioTrack& track, std::chrono::steady_clock::time_point moment) {
  return frame_of_position(track, steady_position_100ns(moment));
}

std::expected<void, platform::MediaError> drain_audio_packets(AudioTrack& track, const SoundFeed& feed,
                                                               platform::ClipSink& sink, DrainLimit limit) {
  for (const FedSound& sound : feed.sounds()) {
    if (sound.sequence < track.cursor.sequence) continue;
    const platform::LoopbackPacket& packet = sound.packet;
    std::uint64_t done = sound.sequence == track.cursor.sequence ? track.cursor.frames_done : 0;
    // A packet without a position follows directly on what is already written.
    std::uint64_t p = track.frames_written;
    if (packet.timing == platform::PacketTiming::Positioned) {
      if (packet.position_100ns >= track.start_position_100ns) {
        p = frame_of_position(track, packet.position_100ns) + done;
      } else {
        // The frames captured before the clip's sound started belong to no
        // clip; the first one after it stands at the start.
        const std::uint64_t before_start = std::min<std::uint64_t>(
            ((track.start_position_100ns - packet.position_100ns) * 48'000 + 9'999'999) / 10'000'000,
            packet.frame_count);
        // The count is rounded up, so a frame begun before the start is dropped: 50,000 units
        // early drops 240 frames, 50,001 drops 241. Its cap at the packet's size keeps the
        // subtraction below from wrapping.
        done = std::max(done, before_start);
        p = done - before_start;
      }
    }
    const std::uint64_t n = packet.frame_count - done;
    // For 480 frames at p = 1,000 and a limit of 1,200, 200 are taken; at or past the limit, none.
    const std::uint64_t take = std::min(n, p < limit.frame ? limit.frame - p : 0);
    if (take > 0) {
      if (auto gap = write_silence(track, sink, p); !gap) return gap;
      // Frames whose place is already filled are skipped: with 1,100 written and p = 1,000, the
      // first 100 of those 200 are left out.
      const std::uint64_t behind = track.frames_written > p ? track.frames_written - p : 0;
      const std::uint64_t skipped = std::min(behind, take);
      if (skipped < take) {
        const std::uint64_t first = done + skipped;
        std::span<const std::uint8_t> rest(packet.bytes.data() + first * platform::kLoopbackFrameBytes,
                                           (take - skipped) * platform::kLoopbackFrameBytes);
        if (auto r = write_frames(track, sink, rest); !r) return r;
      }
    }
    if (take < n) {
      // The rest lies past the limit: it waits in the feed for the next
      // drain, or, at the clip's end, belongs to no clip.
      track.cursor = FeedCursor{sound.sequence, done + take};
      return {};
    }
    // Reached only after the writes succeeded, so a failure leaves the cursor on this packet.
    track.cursor = FeedCursor{sound.sequence + 1, 0};
  }
  return {};
}

std::expected<void, platform::MediaError> write_silence(AudioTrack& track, platform::ClipSink& sink,
                                                        std::uint64_t target_frames) {
  static const std::vector<std::uint8_t> zeros(kSilenceChunkFrames * platform::kLoopbackFrameBytes, 0);
  while (track.frames_written < target_frames) {
    // 10,000 missing frames go out as 4,800, 4,800 and 400; a target already reached writes
    // nothing.
    const std::uint64_t n = std::min<std::uint64_t>(target_frames - track.frames_written, kSilenceChunkFrames);
    if (auto r = write_frames(track, sink, std::span(zeros.data(), n * platform::kLoopbackFrameBytes)); !r) return r;
  }
  return {};
}

std::expected<void, platform::MediaError> finish_audio_track(AudioTrack& track, const SoundFeed& feed,
                                                             platform::ClipSink& sink,
                                                             std::chrono::nanoseconds clip_elapsed) {
  const std::uint64_t end_frame = frames_in(clip_elapsed);
  if (auto drained = drain_audio_packets(track, feed, sink, end_at(end_frame)); !drained) return drained;
  // Padding must follow the drain: done first, it would fill the places of the waiting packets,
  // which would then be cut as overlap.
  return write_silence(track, sink, end_frame);
}

}  // namespace larkpin::capture_backend
