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

#include "capture_backend/video/sound_feed.h"
#include "platform/clip_sink.h"
#include "platform/loopback_capture.h"

namespace larkpin::capture_backend {

inline constexpr std::uint32_t kAudioBitsPerSecond = 160'000;  // 20,000 bytes a second
inline constexpr std::uint32_t kSilenceChunkFrames = 4'800;    // 100 ms

// Truncating, as the sample times are.
inline constexpr std::uint64_t frames_to_100ns(std::uint64_t frames) { return frames * 10'000'000 / 48'000; }
inline constexpr std::uint64_t units_100ns_to_frames(std::uint64_t units) { return units * 48'000 / 10'000'000; }

// Where the track stands in the recorder's sound feed: the packet it places
// next and how many of that packet's frames it has placed already.
struct FeedCursor {
  std::uint64_t sequence = 0;
  std::uint64_t frames_done = 0;
};

struct AudioTrack {
  std::uint64_t frames_written = 0;
  // The steady clock's time at which the clip's sound starts.
  std::uint64_t start_position_100ns = 0;
  std::uint32_t stream_index = 0;
  FeedCursor cursor;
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

// A moment of the steady clock in 100 ns units (0 before its epoch).
std::uint64_t steady_position_100ns(std::chrono::steady_clock::time_point t);
// The whole frames in a length of time.
std::uint64_t frames_in(std::chrono::nanoseconds length);

// The frame of the clip's time line that a moment of the steady clock falls
// on (0 before the sound starts).
std::uint64_t frame_at(const AudioTrack& track, std::chrono::steady_clock::time_point moment);

// Adds the AAC stream to the sink.
std::expected<AudioTrack, platform::MediaError> add_audio_stream(platform::ClipSink& sink);

// The recorder's capture of the default output device, opened and started.
// A missing device reads as kNoOutputDevice with the library's code.
std::expected<std::unique_ptr<SoundFeed>, platform::MediaError> open_sound_feed(platform::LoopbackSource& sound);

// The clip's sound starts at `started`: what the feed holds from then on is
// the track's, what lies before it belongs to no clip.
void start_audio_track(AudioTrack& track, const SoundFeed& feed, std::chrono::steady_clock::time_point started);
// Places the feed's packets from the track's cursor up to the limit, a packet
// that spans it split there; without one, all of them. What lies beyond the
// limit stays in the feed for a later drain, or for no clip once the end is known.
std::expected<void, platform::MediaError> drain_audio_packets(AudioTrack& track, const SoundFeed& feed,
                                                               platform::ClipSink& sink, DrainLimit limit = {});
std::expected<void, platform::MediaError> write_silence(AudioTrack& track, platform::ClipSink& sink,
                                                        std::uint64_t target_frames);
// The end of a clip: the feed's packets placed up to the clip's length, then
// silence up to that length. The first failure is given.
std::expected<void, platform::MediaError> finish_audio_track(AudioTrack& track, const SoundFeed& feed,
                                                             platform::ClipSink& sink,
                                                             std::chrono::nanoseconds clip_elapsed);

}  // namespace larkpin::capture_backend
