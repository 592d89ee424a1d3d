#pragma once
// The clips a recorder has closed and not yet answered for. Each waits on
// the recorder's thread for the sound captured before its end, then goes to
// the finisher's thread, which finalizes and syncs its file and answers: a
// trailer and a sync take long on a busy machine, and the next clip's
// pictures and the caller's next command must not wait for them. Answers
// come in the order the clips were closed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "capture_backend/video/clip_writer.h"

namespace larkpin::capture_backend {

// Runs the jobs it is given one after another on a thread of its own,
// started with the first; without a thread, on the caller's.
class ClipFinisher {
 public:
  using Job = std::move_only_function<void()>;
  ClipFinisher() = default;
  ClipFinisher(const ClipFinisher&) = delete;
  ClipFinisher& operator=(const ClipFinisher&) = delete;
  // Runs every job given, then ends the thread.
  ~ClipFinisher();

  void submit(Job job);
  // Returns once every job given so far has run.
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool running_job_ = false;
  bool ending_ = false;
  std::thread thread_;
};

class ClosingClips {
 public:
  using Answer = std::move_only_function<void(ClipFinish)>;

  // The clip's pictures end at `ends_at`; its sound and its file follow.
  void add(ClipWriter clip, ClipInstant ends_at, Answer answer);
  // One pass of the recorder, after the sound was fed: each clip whose
  // sound is complete goes to the finisher, in the order closed.
  void advance(const ClipContext& context);
  // The capture failed: every clip still waiting keeps the failure.
  void sound_failed(const CaptureError& failure);
  // Where the oldest clip still waiting reads the sound feed.
  std::optional<std::uint64_t> oldest_cursor() const;
  // Waits until every clip is answered, feeding the sound meanwhile as the
  // recorder's passes do: before the recorder answers its end or leaves.
  void complete_all(const ClipContext& context);

 private:
  struct Entry {
    ClosingClip closing;
    Answer answer;
  };
  std::deque<Entry> waiting_;
  ClipFinisher finisher_;
};

// The open clip ends at `ends_at`, and every clip still closing is answered
// before this returns; the outcome is the open clip's (none: nothing to
// finish, no error).
ClipFinish finish_every_clip(const ClipContext& context, std::optional<ClipWriter>& open, ClosingClips& closing,
                             ClipInstant ends_at);

// Sound for the open clip and the closing ones, then the closing ones moved on.
void feed_and_advance(const ClipContext& context, std::optional<ClipWriter>& open, ClosingClips& closing);

}  // namespace larkpin::capture_backend
