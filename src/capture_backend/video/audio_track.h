#pragma once
// The sound track of a clip: what the default output device plays, laid on
// the clip's time line by the capture positions, gaps filled with silence
// and overlaps cut. Time line in sample frames of 48 kHz stereo 16-bit PCM,
// starting at 0 when the clip's sound starts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "platform/clip_sink.h"
#include "platform/loopback_capture.h"

namespace larkpin::capture_backend {

inline constexpr std::uint32_t kAudioBitsPerSecond = 160'000;  // 20,000 bytes a second
inline constexpr std::uint32_t kSilenceChunkFrames = 4'800;    // 100 ms

// Truncating, as the sample times are.
inline constexpr std::uint64_t frames_to_100ns(std::uint64_t frames) { return frames * 10'000'000 / 48'000; }
inline constexpr std::uint64_t units_100ns_to_frames(std::uint64_t units) { return units * 48'000 / 10'000'000; }

// A packet taken from the capture whose sound the track cannot place yet:
// `frames_done` of its frames are written, the rest wait.
struct HeldSound {
  platform::LoopbackPacket packet;
  std::uint64_t frames_done = 0;
};

struct AudioTrack {
  std::unique_ptr<platform::LoopbackCapture> capture;
  std::uint64_t frames_written = 0;
  // The steady clock's time at which the clip's sound starts.
  std::uint64_t start_position_100ns = 0;
  std::uint32_t stream_index = 0;
  // Packets come in order, so at most one waits: the next drain starts with it.
  std::optional<HeldSound> held;
};

// Where a drain stops on the clip's time line. The sound from `frame` on is
// held for a later drain (a clip that may still be closed before it), or,
// once the clip's end is known, left out.
struct DrainLimit {
  enum class Beyond { Held, Dropped };
  std::uint64_t frame = UINT64_MAX;
  Beyond beyond = Beyond::Held;
};
inline constexpr DrainLimit hold_from(std::uint64_t frame) { return {frame, DrainLimit::Beyond::Held}; }
inline constexpr DrainLimit end_at(std::uint64_t frame) { return {frame, DrainLimit::Beyond::Dropped}; }

// The frame of the clip's time line that a moment of the steady clock falls
// on (0 before the sound starts).
std::uint64_t frame_at(const AudioTrack& track, std::chrono::steady_clock::time_point moment);

// Opens the default output device's capture (not started) and adds the AAC
// stream to the sink. A missing device reads as kNoOutputDevice with the
// library's code.
std::expected<AudioTrack, platform::MediaError> add_audio_stream(platform::LoopbackSource& sound,
                                                                  platform::ClipSink& sink);
// The trial opening of the recorder's start: opened, then released unstarted.
std::expected<void, platform::MediaError> try_open_sound(platform::LoopbackSource& sound);

std::expected<void, platform::MediaError> start_audio_track(AudioTrack& track,
                                                            std::chrono::steady_clock::time_point started);
// Places the waiting packets up to the limit, a packet that spans it split
// there; without one, all of them.
std::expected<void, platform::MediaError> drain_audio_packets(AudioTrack& track, platform::ClipSink& sink,
                                                               DrainLimit limit = {});
std::expected<void, platform::MediaError> write_silence(AudioTrack& track, platform::ClipSink& sink,
                                                        std::uint64_t target_frames);
// The end of a clip: held and waiting packets placed up to the clip's length, the
// capture stopped, then silence up to that length (only when both went
// well). The first failure is given.
std::expected<void, platform::MediaError> finish_audio_track(AudioTrack& track, platform::ClipSink& sink,
                                                             std::chrono::nanoseconds clip_elapsed);

}  // namespace larkpin::capture_backend
