#include "capture_backend/video/audio_track.h"

#include <algorithm>
#include <vector>

#include "capture_backend/video/recorder_texts.h"

namespace larkpin::capture_backend {

namespace {

std::uint64_t steady_100ns(std::chrono::steady_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) / 100 : 0;
}

// The clip's frame at a steady-clock position in 100 ns (0 before the sound starts).
std::uint64_t frame_of_position(const AudioTrack& track, std::uint64_t position_100ns) {
  const std::uint64_t q = position_100ns;
  return units_100ns_to_frames(q > track.start_position_100ns ? q - track.start_position_100ns : 0);
}

std::expected<void, platform::MediaError> write_frames(AudioTrack& track, platform::ClipSink& sink,
                                                       std::span<const std::uint8_t> bytes) {
  const std::uint64_t frames = bytes.size() / platform::kLoopbackFrameBytes;
  auto written = sink.write_sample(track.stream_index, bytes, static_cast<std::int64_t>(frames_to_100ns(track.frames_written)),
                                   static_cast<std::int64_t>(frames_to_100ns(frames)));
  if (!written) return written;
  track.frames_written += frames;
  return {};
}

}  // namespace

std::expected<AudioTrack, platform::MediaError> add_audio_stream(platform::LoopbackSource& sound,
                                                                  platform::ClipSink& sink) {
  auto capture = sound.open();
  if (!capture) {
    platform::MediaError error = std::move(capture.error().error);
    if (capture.error().kind == platform::LoopbackFailure::NoOutputDevice) error.description = recorder_text::kNoOutputDevice;
    return std::unexpected(std::move(error));
  }
  platform::AudioStreamFormat format;
  format.bits_per_second = kAudioBitsPerSecond;
  auto stream = sink.add_audio_stream(format);
  if (!stream) return std::unexpected(std::move(stream.error()));
  AudioTrack track;
  track.capture = std::move(*capture);
  track.stream_index = *stream;
  return track;
}

std::expected<void, platform::MediaError> try_open_sound(platform::LoopbackSource& sound) {
  auto capture = sound.open();
  if (capture) return {};
  platform::MediaError error = std::move(capture.error().error);
  if (capture.error().kind == platform::LoopbackFailure::NoOutputDevice) error.description = recorder_text::kNoOutputDevice;
  return std::unexpected(std::move(error));
}

std::expected<void, platform::MediaError> start_audio_track(AudioTrack& track,
                                                            std::chrono::steady_clock::time_point started) {
  track.start_position_100ns = steady_100ns(started);
  return track.capture->start();
}

std::uint64_t frame_at(const AudioTrack& track, std::chrono::steady_clock::time_point moment) {
  return frame_of_position(track, steady_100ns(moment));
}

std::expected<void, platform::MediaError> drain_audio_packets(AudioTrack& track, platform::ClipSink& sink,
                                                               DrainLimit limit) {
  for (;;) {
    if (!track.held) {
      auto next = track.capture->next_packet();
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) return {};
      platform::LoopbackPacket& packet = **next;
      if (packet.content == platform::PacketContent::Silence ||
          packet.bytes.size() < std::size_t{packet.frame_count} * platform::kLoopbackFrameBytes) {
        packet.bytes.assign(std::size_t{packet.frame_count} * platform::kLoopbackFrameBytes, 0);
      }
      track.held = HeldSound{std::move(packet), 0};
    }
    HeldSound& held = *track.held;
    const std::uint64_t n = held.packet.frame_count - held.frames_done;
    std::uint64_t p = track.frames_written;
    if (held.packet.timing == platform::PacketTiming::Positioned) {
      p = frame_of_position(track, held.packet.position_100ns) + held.frames_done;
    }
    const std::uint64_t take = std::min(n, p < limit.frame ? limit.frame - p : 0);
    if (take > 0) {
      if (auto gap = write_silence(track, sink, p); !gap) return gap;
      const std::uint64_t behind = track.frames_written > p ? track.frames_written - p : 0;
      const std::uint64_t skipped = std::min(behind, take);
      if (skipped < take) {
        const std::uint64_t first = held.frames_done + skipped;
        std::span<const std::uint8_t> rest(held.packet.bytes.data() + first * platform::kLoopbackFrameBytes,
                                           (take - skipped) * platform::kLoopbackFrameBytes);
        if (auto r = write_frames(track, sink, rest); !r) return r;
      }
    }
    // Sound played after the clip's end belongs to no clip.
    if (take == n || limit.beyond == DrainLimit::Beyond::Dropped) {
      track.held.reset();
      continue;
    }
    held.frames_done += take;
    return {};
  }
}

std::expected<void, platform::MediaError> write_silence(AudioTrack& track, platform::ClipSink& sink,
                                                        std::uint64_t target_frames) {
  static const std::vector<std::uint8_t> zeros(kSilenceChunkFrames * platform::kLoopbackFrameBytes, 0);
  while (track.frames_written < target_frames) {
    const std::uint64_t n = std::min<std::uint64_t>(target_frames - track.frames_written, kSilenceChunkFrames);
    if (auto r = write_frames(track, sink, std::span(zeros.data(), n * platform::kLoopbackFrameBytes)); !r) return r;
  }
  return {};
}

std::expected<void, platform::MediaError> finish_audio_track(AudioTrack& track, platform::ClipSink& sink,
                                                             std::chrono::nanoseconds clip_elapsed) {
  const auto e = static_cast<unsigned __int128>(std::max<std::int64_t>(clip_elapsed.count(), 0));
  const auto end_frame = static_cast<std::uint64_t>(e * 48'000 / 1'000'000'000);
  auto drained = drain_audio_packets(track, sink, end_at(end_frame));
  auto stopped = track.capture->stop();
  if (!drained) return drained;
  if (!stopped) return stopped;
  return write_silence(track, sink, end_frame);
}

}  // namespace larkpin::capture_backend
