/*
 * Takes each closed clip through two stages: it waits in waiting_ until its sound is complete,
 * then goes as a job to the finisher, which finalizes it and calls its answer. Only the front clip
 * is ever handed over and jobs run one at a time, so answers keep the closing order. The mutex
 * covers the finisher's queue and flags but not waiting_, which therefore belongs to a single
 * thread.
 */
#include "capture_backend/video/closing_clips.h"

#include <system_error>
#include <utility>

#include "base/thread_names.h"

namespace larkpin::capture_backend {

namespace {

// How often a wait for the last sound of the clips looks at the capture again.
constexpr std::chrono::milliseconds kSoundAwaitStep{4};

}  // namespace

ClipFinisher::~ClipFinisher() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void ClipFinisher::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      // A failed start leaves thread_ not joinable, so this job runs on the caller's thread below
      // and the next submit tries again.
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
      }
    }
    if (thread_.joinable()) {
      jobs_.push_back(std::move(job));
      changed_.notify_all();
      return;
    }
  }
  // No thread could be had: the clip is still finished, only later.
  job();
}

void ClipFinisher::drain() {
  std::unique_lock lock(mutex_);
  // run() takes a job off the queue before running it, so an empty queue alone would let this
  // return during the last job.
  changed_.wait(lock, [&] { return jobs_.empty() && !running_job_; });
}

void ClipFinisher::run() {
  name_current_thread(thread_names::kClipFinisher);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !jobs_.empty() || ending_; });
    // Tests the queue, not ending_, so jobs still queued at destruction run first.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job that failed took its answer with it; the caller sees it closed.
    }
    // Destroys the job's captures outside the lock and before drain() can return.
    job = nullptr;
    lock.lock();
    running_job_ = false;
    changed_.notify_all();
  }
}

void ClosingClips::add(ClipWriter clip, ClipInstant ends_at, Answer answer) {
  waiting_.push_back(Entry{close_clip_writer(std::move(clip), ends_at), std::move(answer)});
}

void ClosingClips::advance(const ClipContext& context) {
  // Stops at the first clip still lacking sound, even if a later one is ready.
  while (!waiting_.empty() && complete_closing_sound(context, waiting_.front().closing)) {
    finisher_.submit([entry = std::move(waiting_.front())]() mutable {
      entry.answer(finalize_closing_clip(entry.closing));
    });
    waiting_.pop_front();
  }
}

void ClosingClips::sound_failed(const CaptureError& failure) {
  for (Entry& entry : waiting_) fail_closing_sound(entry.closing, failure);
}

std::optional<std::uint64_t> ClosingClips::oldest_cursor() const {
  for (const Entry& entry : waiting_) {
    if (!entry.closing.sound_complete) return entry.closing.clip.audio->cursor.sequence;
  }
  return std::nullopt;
}

void ClosingClips::complete_all(const ClipContext& context) {
  for (;;) {
    std::optional<ClipWriter> none;
    feed_and_advance(context, none, *this);
    if (waiting_.empty()) break;
    std::this_thread::sleep_for(kSoundAwaitStep);
  }
  finisher_.drain();
}

ClipFinish finish_every_clip(const ClipContext& context, std::optional<ClipWriter>& open, ClosingClips& closing,
                             ClipInstant ends_at) {
  ClipFinish last;
  if (open) {
    // The finisher's thread may write last through this reference; complete_all drains the
    // finisher before last is read or goes out of scope.
    closing.add(std::move(*open), ends_at, [&last](ClipFinish finish) { last = std::move(finish); });
    open.reset();
  }
  closing.complete_all(context);
  return last;
}

void feed_and_advance(const ClipContext& context, std::optional<ClipWriter>& open, ClosingClips& closing) {
  if (auto failed = feed_recorder_sound(context, open, closing.oldest_cursor())) closing.sound_failed(*failed);
  closing.advance(context);
}

}  // namespace larkpin::capture_backend
