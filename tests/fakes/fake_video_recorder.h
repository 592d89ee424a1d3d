/*
 * The test and the recorder meet in one shared script: the test fills in results and reads back
 * calls, while the recorder logs each call and takes its answer from there. The starter stores
 * what it was given in the script before it makes a recorder, and start_clip() relies on the
 * surfaces stored then. A started clip stays open until a finish, which decides the default
 * answer. Finishes asked for through request_finish() can be held back and released by number. The
 * shared ownership keeps the script alive after the recorder is gone.
 */
#pragma once
// A clip recorder double for the clip control: it records every call (with
// the time on an optional clock) and answers what a test scripts.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture_backend/video/video_recorder.h"

namespace larkpin::fakes {

// The mutex guards all the fields. The two methods lock it themselves, so a caller that already
// holds it must not call them.
struct VideoRecorderScript {
  std::mutex mutex;
  std::vector<std::string> calls;  // "start <file name>", "finish", "shutdown"
  // The times each start and each finish was given, in call order.
  std::vector<capture_backend::ClipInstant> begins_at;
  std::vector<capture_backend::ClipInstant> ends_at;
  // Each start takes one entry from the front. An empty entry is a scripted success, so an empty
  // one followed by an error makes only the second start fail.
  std::deque<std::optional<capture_backend::CaptureError>> start_results;  // default: success
  std::deque<capture_backend::ClipFinish> finish_results;                  // default: finalized, no error
  std::optional<capture_backend::CaptureError> shutdown_error;
  std::vector<std::vector<capture_backend::UiElement>> surfaces_seen_at_start;
  std::shared_ptr<const capture_backend::SensitiveSurfaces> surfaces;
  std::optional<capture_backend::ResolvedTarget> target;
  std::optional<capture_backend::SoundInclusion> sound;
  std::optional<capture_backend::CaptureError> start_error;  // of the recorder's own start
  // True from a successful start until the next finish; a failed start does not change it.
  bool open = false;
  // While set, a finish asked for without waiting is answered only once the
  // test releases it, in the order asked: the recorder is still finalizing.
  bool hold_finish_answers = false;
  // Counts only the finishes asked for while answers are held, so the first of those has number 0.
  std::size_t finishes_asked = 0;
  std::size_t finishes_released = 0;
  std::condition_variable answers_released;

  std::vector<std::string> recorded_calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void release_finish_answers(std::size_t count) {
    std::lock_guard lock(mutex);
    // A total, not an addition: 1 answers finish number 0, and 2 answers numbers 0 and 1.
    finishes_released = count;
    answers_released.notify_all();
  }
};

class FakeVideoRecorder final : public capture_backend::VideoRecorder {
 public:
  explicit FakeVideoRecorder(std::shared_ptr<VideoRecorderScript> script) : script_(std::move(script)) {}
  std::expected<void, capture_backend::CaptureError> start_clip(const platform::PathBeneath& clip,
                                                                capture_backend::ClipInstant begins_at) override {
    std::lock_guard lock(script_->mutex);
    // Logged before the result is known, so a failed start also appears in the calls, the times
    // and the surfaces seen.
    script_->calls.push_back("start " + clip.relative.filename().string());
    script_->begins_at.push_back(begins_at);
    // Copies the list as it is at this moment, so a later change does not alter what the test
    // sees. The script's surfaces must be set first, which the starter does.
    script_->surfaces_seen_at_start.push_back(*script_->surfaces->current());
    std::optional<capture_backend::CaptureError> result;
    if (!script_->start_results.empty()) {
      result = script_->start_results.front();
      script_->start_results.pop_front();
    }
    if (result) return std::unexpected(*result);
    script_->open = true;
    return {};
  }
  capture_backend::ClipFinish finish_clip(capture_backend::ClipInstant ends_at) override {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back("finish");
    script_->ends_at.push_back(ends_at);
    // Closes the clip even when a scripted result is returned below, so the next unscripted finish
    // reports no file.
    const bool was_open = std::exchange(script_->open, false);
    if (!script_->finish_results.empty()) {
      auto r = script_->finish_results.front();
      script_->finish_results.pop_front();
      return r;
    }
    // With nothing scripted, the first finish after a start gives Finalized and a second one in a
    // row gives None.
    return capture_backend::ClipFinish{was_open ? capture_backend::ClipFile::Finalized : capture_backend::ClipFile::None,
                                       std::nullopt};
  }
  capture_backend::PendingClipFinish request_finish(capture_backend::ClipInstant ends_at) override {
    // Called before the lock because it takes the same mutex itself. The answer is settled here,
    // in the order asked; holding it back only delays when it is seen.
    auto finish = finish_clip(ends_at);
    std::lock_guard lock(script_->mutex);
    // Read once, when the finish is asked for: clearing the flag later does not free answers that
    // are already held.
    if (!script_->hold_finish_answers) return capture_backend::PendingClipFinish(finish);
    const std::size_t number = script_->finishes_asked++;
    // Holds the script by shared pointer and the rest by value, so the pending finish may outlive
    // this recorder.
    return capture_backend::PendingClipFinish(
        [script = script_, number, finish](bool wait) -> std::optional<capture_backend::ClipFinish> {
          std::unique_lock lock(script->mutex);
          if (wait) script->answers_released.wait(lock, [&] { return script->finishes_released > number; });
          // Without waiting, an answer not yet released gives nothing and can be asked for again.
          // Number 0 is held while the released count is 0 and answered once it is 1.
          if (script->finishes_released <= number) return std::nullopt;
          return finish;
        });
  }
  std::expected<void, capture_backend::CaptureError> shutdown() override {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back("shutdown");
    if (script_->shutdown_error) return std::unexpected(*script_->shutdown_error);
    return {};
  }

 private:
  std::shared_ptr<VideoRecorderScript> script_;
};

class FakeVideoRecorderStarter final : public capture_backend::VideoRecorderStarter {
 public:
  // Made along with the starter, so a test can script it before the first start. All recorders
  // from one starter share it.
  std::shared_ptr<VideoRecorderScript> script = std::make_shared<VideoRecorderScript>();

  std::expected<std::unique_ptr<capture_backend::VideoRecorder>, capture_backend::CaptureError> start(
      const capture_backend::ResolvedTarget& target, capture_backend::SoundInclusion sound,
      std::shared_ptr<const capture_backend::SensitiveSurfaces> surfaces) override {
    std::lock_guard lock(script->mutex);
    script->target = target;
    script->sound = sound;
    script->surfaces = std::move(surfaces);
    // Checked after the arguments are stored, so a test can inspect them for a failed start too.
    if (script->start_error) return std::unexpected(*script->start_error);
    return std::make_unique<FakeVideoRecorder>(script);
  }
};

}  // namespace larkpin::fakes
