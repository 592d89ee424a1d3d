#pragma once
// One open clip on the recorder's thread: opening it (file, first frame,
// sink, sound), the frames and sound of every loop pass, and finishing it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "capture_backend/capture_error.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/video/audio_track.h"
#include "capture_backend/video/nv12.h"
#include "capture_backend/video/recorder_facilities.h"
#include "capture_backend/video/video_recorder.h"

namespace larkpin::capture_backend {

inline constexpr std::chrono::nanoseconds kFrameInterval{33'333'333};
inline constexpr std::int64_t kFrameDuration100ns = 333'333;
inline constexpr std::uint32_t kVideoBitsPerSecond = 6'000'000;
inline constexpr std::uint32_t kVideoFramesPerSecond = 30;

struct ClipWriter {
  // Sensitive elements focused during this clip.
  std::vector<UiElement> sensitive_elements;
  // Once set, the clip takes no more frames and no more sound.
  std::optional<CaptureError> pending_error;
  std::chrono::steady_clock::time_point started;
  std::chrono::nanoseconds next_frame_at = kFrameInterval;
  std::unique_ptr<platform::ClipSink> writer;
  // The file as open_clip created it, held open so that finishing syncs the
  // very file it made and checked, reached through no name.
  std::unique_ptr<platform::WritableFile> file;
  std::optional<AudioTrack> audio;
  std::uint32_t video_stream = 0;
  VideoSize video;
  // The latest picture, held back until the next one is grabbed or the clip
  // ends: only then is it known to lie inside the clip. `nv12_next` is where
  // the next one is converted.
  std::vector<std::uint8_t> nv12;
  std::vector<std::uint8_t> nv12_next;
  std::int64_t held_frame_100ns = 0;
  bool holds_picture = false;
  // The last frame grabbed, converted and done with: the next grab makes its
  // picture in this memory.
  CapturedFrame spare_frame;
  // The latest picture written, on the clip's time line.
  std::int64_t last_frame_100ns = 0;
  std::uint64_t frames_written = 0;
};

// The recorder's system sound, kept across its clips. Without a feed (none
// yet, or one whose capture failed) the next clip with sound opens a new one.
struct RecorderSound {
  std::unique_ptr<SoundFeed> feed;
};

struct ClipContext {
  RecorderFacilities& facilities;
  const ResolvedTarget& target;
  SoundInclusion sound = SoundInclusion::Without;
  const SensitiveSurfaces* session_surfaces = nullptr;
  RecorderSound* recorder_sound = nullptr;
};

// The clip's time line starts at `begins_at` (when its caller opened it, or
// now if that is earlier), not when the thread got to it: its first picture
// stands from there and the sound before the capture began is silence. The
// first failure ends the attempt; the file, once created, stays.
std::expected<ClipWriter, CaptureError> open_clip(const ClipContext& context, const platform::PathBeneath& clip,
                                                  std::chrono::steady_clock::time_point begins_at);

// Sound, then a frame when one is due. Only the sound captured before
// `pass_began` is written: the thread may run late, and a close time given
// since then reaches it only at its next pass, which reads its commands
// first. The rest waits for that pass or for the finish.
void clip_periodic_work(const ClipContext& context, ClipWriter& clip, std::chrono::steady_clock::time_point pass_began);

// A clip whose end is known: every picture is written, its sound is
// completed once the capture has delivered it up to the end, and then its
// file is finalized, away from the recorder's frames.
struct ClosingClip {
  ClipWriter clip;
  std::chrono::nanoseconds length{0};
  // On the real steady clock: how long the sound has been waited for.
  std::chrono::steady_clock::time_point closed_at{};
  bool sound_complete = false;
  std::optional<CaptureError> sound_failure;
};

// Ends the clip's time line at `ends_at` (never before its start): the last
// picture grabbed before then stands until then, and a picture grabbed after
// it is left out.
ClosingClip close_clip_writer(ClipWriter clip, std::chrono::steady_clock::time_point ends_at);

// The sound is cut at the clip's end once the capture has delivered it that
// far, or has gone quiet, or kSoundLateness after the close; what was not
// delivered by then is silence. True once complete. It reads what the feed
// has pulled, so the caller pulls between calls.
bool complete_closing_sound(const ClipContext& context, ClosingClip& closing);

// The capture failed while the clip waited for its sound: the clip keeps the
// failure and takes no more sound.
void fail_closing_sound(ClosingClip& closing, const CaptureError& failure);

// Finalizes the file whatever failed before; the outcome is the first error.
// A finalized file is synced, its entry in clips/ with it, before the
// answer: only then may a list name it. A failed sync leaves it unfinished.
// Touches nothing but the clip, so it may run on another thread.
ClipFinish finalize_closing_clip(ClosingClip& closing);

// How long a finish waits at most for sound captured before the clip's end:
// a sound server delivers what it captured some milliseconds later.
inline constexpr std::chrono::milliseconds kSoundLateness{1'000};

// Takes the sound the capture delivered, and forgets what no clip can still
// want: nothing the open clip still reads, nor from `keep_from_sequence` on.
// A capture that fails is given up: the open clip takes the failure, which
// is also given back for the clips still closing, and the next clip opens
// the sound again.
std::optional<CaptureError> feed_recorder_sound(const ClipContext& context, std::optional<ClipWriter>& open,
                                                std::optional<std::uint64_t> keep_from_sequence = std::nullopt);

// Adds the focused element when it is sensitive, belongs to the target and
// is not yet listed (same bounds, or both without bounds).
void sample_sensitive_focus(std::vector<UiElement>& list, ElementProbe& probe, const ResolvedTarget& target);

// The clip's own list and the session's, painted over the frame.
void mask_clip_frame(const ClipContext& context, const ClipWriter& clip, CapturedFrame& frame);

}  // namespace larkpin::capture_backend
