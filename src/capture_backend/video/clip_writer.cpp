#include "capture_backend/video/clip_writer.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "capture_backend/video/recorder_texts.h"

namespace larkpin::capture_backend {

namespace {

// A capture that delivered nothing for this long has nothing on its way; a
// sound server on a busy machine pauses for a good part of that.
constexpr std::chrono::milliseconds kSoundQuiet{300};

std::chrono::nanoseconds elapsed_since(const ClipContext& context, std::chrono::steady_clock::time_point started) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(context.facilities.now() - started);
}

std::expected<void, CaptureError> write_picture(ClipWriter& clip, const std::vector<std::uint8_t>& picture,
                                                std::int64_t time_100ns) {
  auto written = clip.writer->write_sample(clip.video_stream, picture, time_100ns, kFrameDuration100ns);
  if (!written) return std::unexpected(recorder_text::prefixed(written.error()));
  clip.last_frame_100ns = time_100ns;
  ++clip.frames_written;
  return {};
}

// The first picture is written at once: it stands at the start, which lies
// inside the clip whenever it ends.
std::expected<void, CaptureError> write_first_frame(ClipWriter& clip, const CapturedFrame& frame) {
  rgba_to_nv12(frame.pixels, frame.canvas_width, frame.canvas_height, clip.video, clip.nv12);
  return write_picture(clip, clip.nv12, 0);
}

// Every later picture waits until the next one is grabbed: the caller may
// already have ended the clip before its grab, and the finish that says so
// may reach this thread only after it.
std::expected<void, CaptureError> take_frame(ClipWriter& clip, const CapturedFrame& frame, std::int64_t time_100ns) {
  rgba_to_nv12(frame.pixels, frame.canvas_width, frame.canvas_height, clip.video, clip.nv12_next);
  if (clip.holds_picture) {
    if (auto r = write_picture(clip, clip.nv12, clip.held_frame_100ns); !r) {
      // The clip takes no more pictures, this one included.
      clip.holds_picture = false;
      return r;
    }
  }
  std::swap(clip.nv12, clip.nv12_next);
  clip.held_frame_100ns = time_100ns;
  clip.holds_picture = true;
  return {};
}

// The held picture goes in when it was grabbed before the end. A recorder
// that fell behind (a busy machine) took its last picture well before the
// end: that picture is shown again just before the end, so that the video
// lasts as long as the clip.
enum class LastPicture { HeldToTheEnd, AsTaken };

std::expected<void, CaptureError> end_pictures(ClipWriter& clip, std::int64_t end_100ns, LastPicture last) {
  const std::vector<std::uint8_t>* last_written = clip.holds_picture ? &clip.nv12_next : &clip.nv12;
  if (clip.holds_picture && clip.held_frame_100ns < end_100ns) {
    if (auto r = write_picture(clip, clip.nv12, clip.held_frame_100ns); !r) return r;
    last_written = &clip.nv12;
  }
  clip.holds_picture = false;
  if (last == LastPicture::AsTaken || clip.frames_written == 0 ||
      end_100ns - clip.last_frame_100ns <= 2 * kFrameDuration100ns) {
    return {};
  }
  return write_picture(clip, *last_written, end_100ns - kFrameDuration100ns);
}

// The sink opens the clip again by its name, which another program of the
// user may have pointed at a file of its own since the create: the finish
// would then sync a file holding none of the clip. Such a file is refused as
// one the program did not make is.
std::expected<void, CaptureError> writes_the_created_file(ClipWriter& clip) {
  auto created = clip.file->identity();
  if (!created) return std::unexpected(recorder_text::prefixed(created.error()));
  auto written = clip.writer->written_file();
  if (!written) return std::unexpected(recorder_text::prefixed(written.error()));
  if (*created != *written) return std::unexpected(recorder_text::prefixed(IoError::from_errno(EEXIST)));
  return {};
}

bool same_place(const UiElement& a, const UiElement& b) {
  if (a.bounds && b.bounds) return *a.bounds == *b.bounds;
  return !a.bounds && !b.bounds;
}

}  // namespace

void sample_sensitive_focus(std::vector<UiElement>& list, ElementProbe& probe, const ResolvedTarget& target) {
  std::optional<UiElement> focused = probe.focused_element();
  if (!focused || !focused->sensitive || !probe.element_belongs_to_target(target, focused)) return;
  for (const UiElement& known : list) {
    if (same_place(known, *focused)) return;
  }
  list.push_back(std::move(*focused));
}

void mask_clip_frame(const ClipContext& context, const ClipWriter& clip, CapturedFrame& frame) {
  CaptureBackend& backend = context.facilities.backend;
  backend.mask_sensitive_elements(frame, clip.sensitive_elements);
  if (context.session_surfaces) {
    auto surfaces = context.session_surfaces->current();
    if (!surfaces->empty()) backend.mask_sensitive_elements(frame, *surfaces);
  }
}

std::expected<ClipWriter, CaptureError> open_clip(const ClipContext& context, const platform::PathBeneath& clip_file,
                                                  std::chrono::steady_clock::time_point begins_at) {
  RecorderFacilities& f = context.facilities;
  auto created = f.files.open_for_writing_beneath(clip_file.folder, clip_file.relative, platform::WriteMode::CreateNew);
  if (!created) return std::unexpected(recorder_text::prefixed(created.error()));
  auto first = f.backend.grab_target_frame(context.target);
  if (!first) return std::unexpected(std::move(first.error()));

  ClipWriter clip;
  clip.file = std::move(*created);
  auto sink = f.sinks.create(clip_file);
  if (!sink) return std::unexpected(recorder_text::prefixed(sink.error()));
  clip.writer = std::move(*sink);
  clip.video = even_video_size(first->canvas_width, first->canvas_height);
  platform::VideoStreamFormat format;
  format.width = clip.video.width;
  format.height = clip.video.height;
  format.frames_per_second = kVideoFramesPerSecond;
  format.bits_per_second = kVideoBitsPerSecond;
  format.matrix = platform::YuvMatrix::Bt709;
  auto video = clip.writer->add_video_stream(format);
  if (!video) return std::unexpected(recorder_text::prefixed(video.error()));
  clip.video_stream = *video;

  if (context.sound == SoundInclusion::With) {
    RecorderSound& sound = *context.recorder_sound;
    if (!sound.feed) {
      auto feed = open_sound_feed(f.sound);
      if (!feed) return std::unexpected(recorder_text::system_sound(feed.error()));
      sound.feed = std::move(*feed);
    }
    auto audio = add_audio_stream(*clip.writer);
    if (!audio) return std::unexpected(recorder_text::system_sound(audio.error()));
    clip.audio = std::move(*audio);
  }
  if (auto begun = clip.writer->begin(); !begun) return std::unexpected(recorder_text::prefixed(begun.error()));
  if (auto same = writes_the_created_file(clip); !same) return std::unexpected(std::move(same.error()));
  clip.started = std::min(begins_at, f.now());
  // The frames that fell due while the clip was being opened are not made up
  // for: the next one is due on the schedule's next step.
  const auto opened_after = elapsed_since(context, clip.started);
  clip.next_frame_at = (opened_after / kFrameInterval + 1) * kFrameInterval;
  if (clip.audio) start_audio_track(*clip.audio, *context.recorder_sound->feed, clip.started);
  sample_sensitive_focus(clip.sensitive_elements, f.probe, context.target);
  mask_clip_frame(context, clip, *first);
  if (auto r = write_first_frame(clip, *first); !r) return std::unexpected(std::move(r.error()));
  return clip;
}

void clip_periodic_work(const ClipContext& context, ClipWriter& clip, std::chrono::steady_clock::time_point pass_began) {
  if (clip.pending_error) return;
  if (clip.audio) {
    const SoundFeed* feed = context.recorder_sound->feed.get();
    if (!feed) return;  // its failure is the clip's already
    if (auto r = drain_audio_packets(*clip.audio, *feed, *clip.writer, hold_from(frame_at(*clip.audio, pass_began)));
        !r) {
      clip.pending_error = recorder_text::prefixed(r.error());
      return;
    }
  }
  // A picture's time is when its grab began: on a busy machine the grab and
  // the masking take a while, and what they show is the screen of that moment.
  const auto grabbed_at = elapsed_since(context, clip.started);
  if (grabbed_at < clip.next_frame_at) return;
  auto frame = context.facilities.backend.grab_next_frame(context.target, std::move(clip.spare_frame));
  if (!frame) {
    clip.pending_error = std::move(frame.error());
    return;
  }
  sample_sensitive_focus(clip.sensitive_elements, context.facilities.probe, context.target);
  mask_clip_frame(context, clip, *frame);
  if (auto r = take_frame(clip, *frame, grabbed_at.count() / 100); !r) {
    clip.pending_error = std::move(r.error());
    return;
  }
  clip.spare_frame = std::move(*frame);
  clip.next_frame_at += kFrameInterval;
}

ClosingClip close_clip_writer(ClipWriter clip, std::chrono::steady_clock::time_point ends_at) {
  ClosingClip closing;
  closing.length = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(ends_at - clip.started),
                            std::chrono::nanoseconds{0});
  closing.closed_at = std::chrono::steady_clock::now();
  // A clip that failed keeps the pictures it took before the failure, and
  // nothing is added to them.
  const LastPicture last = clip.pending_error ? LastPicture::AsTaken : LastPicture::HeldToTheEnd;
  if (auto ended = end_pictures(clip, closing.length.count() / 100, last); !ended && !clip.pending_error) {
    clip.pending_error = std::move(ended.error());
  }
  closing.sound_complete = !clip.audio;
  closing.clip = std::move(clip);
  return closing;
}

bool complete_closing_sound(const ClipContext& context, ClosingClip& closing) {
  if (closing.sound_complete) return true;
  ClipWriter& clip = closing.clip;
  const SoundFeed* feed = context.recorder_sound ? context.recorder_sound->feed.get() : nullptr;
  std::expected<void, platform::MediaError> written;
  if (feed) {
    // Sound is late by the server's latency, and a capture that has gone
    // quiet has nothing more to give.
    const auto end = clip.audio->start_position_100ns + static_cast<std::uint64_t>(closing.length.count() / 100);
    const auto delivered = feed->delivered_until_100ns();
    const auto now = std::chrono::steady_clock::now();
    if (!(delivered && *delivered >= end) && now - closing.closed_at < kSoundLateness &&
        now - feed->last_delivery() < kSoundQuiet) {
      return false;
    }
    written = finish_audio_track(*clip.audio, *feed, *clip.writer, closing.length);
  } else {
    written = write_silence(*clip.audio, *clip.writer, frames_in(closing.length));
  }
  if (!written) closing.sound_failure = recorder_text::prefixed(written.error());
  closing.sound_complete = true;
  return true;
}

void fail_closing_sound(ClosingClip& closing, const CaptureError& failure) {
  if (closing.sound_complete) return;
  closing.sound_failure = failure;
  closing.sound_complete = true;
}

ClipFinish finalize_closing_clip(ClosingClip& closing) {
  ClipWriter& clip = closing.clip;
  auto finalized = clip.writer->finalize();
  // Data, then the new entry of clips/ (sync_data of a file the open
  // created syncs its folder too): a power cut keeps nothing of the page
  // cache, and a list naming a clip that never reached the disk names nothing.
  platform::IoResult synced;
  if (finalized) synced = clip.file->sync_data();
  ClipFinish outcome;
  outcome.file = finalized && synced ? ClipFile::Finalized : ClipFile::Unfinished;
  if (clip.pending_error) {
    outcome.error = std::move(clip.pending_error);
  } else if (closing.sound_failure) {
    outcome.error = std::move(closing.sound_failure);
  } else if (!finalized) {
    outcome.error = recorder_text::prefixed(finalized.error());
  } else if (!synced) {
    outcome.error = recorder_text::prefixed(synced.error());
  }
  clip.writer.reset();
  return outcome;
}

std::optional<CaptureError> feed_recorder_sound(const ClipContext& context, std::optional<ClipWriter>& open,
                                                std::optional<std::uint64_t> keep_from_sequence) {
  if (!context.recorder_sound) return std::nullopt;
  std::unique_ptr<SoundFeed>& feed = context.recorder_sound->feed;
  if (!feed) return std::nullopt;
  if (auto pulled = feed->pull(); !pulled) {
    feed.reset();
    CaptureError failure = recorder_text::prefixed(pulled.error());
    if (open && open->audio && !open->pending_error) open->pending_error = failure;
    return failure;
  }
  const auto now = context.facilities.now();
  const auto history_starts = now - kSoundHistory;
  std::uint64_t keep_from = keep_from_sequence.value_or(feed->next_sequence());
  if (open && open->audio && !open->pending_error) keep_from = std::min(keep_from, open->audio->cursor.sequence);
  feed->forget(steady_position_100ns(history_starts), keep_from);
  return std::nullopt;
}

}  // namespace larkpin::capture_backend
