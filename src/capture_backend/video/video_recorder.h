#pragma once
// A clip recorder as its owner drives it: one recorder per capture session,
// its target and sound choice fixed when it starts, recording MP4 clips one
// after another, at most one open at a time. Calls block until the
// recorder's thread answers or its time limit passes; a finish can also be
// asked for and its answer looked for later.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "capture_backend/capture_error.h"
#include "capture_backend/target_geometry.h"
#include "capture_backend/video/sensitive_surfaces.h"
#include "platform/file_system.h"

namespace larkpin::capture_backend {

enum class SoundInclusion { Without, With };

// Whether finishing left a complete MP4 file behind, whatever else failed.
enum class ClipFile { None, Finalized, Unfinished };

struct ClipFinish {
  ClipFile file = ClipFile::None;
  std::optional<CaptureError> error;
};

// The answer to a finish asked for without waiting: the file is finalized
// and synced off the caller's way, and the caller looks for the answer on its
// own passes. The recorder's time limit for a command counts from the ask.
class PendingClipFinish {
 public:
  // Gives the answer once it has come, waiting for it when told to (until
  // the limit, which then gives the timeout's answer); nothing while it has
  // not come and no waiting was asked for.
  using Take = std::function<std::optional<ClipFinish>(bool wait)>;
  explicit PendingClipFinish(ClipFinish answered) : answer_(std::move(answered)) {}
  explicit PendingClipFinish(Take take) : take_(std::move(take)) {}

  std::optional<ClipFinish> poll() { return take(false); }
  ClipFinish wait() { return *take(true); }

 private:
  std::optional<ClipFinish> take(bool wait) {
    if (!answer_ && take_) answer_ = take_(wait);
    return answer_;
  }
  Take take_;
  std::optional<ClipFinish> answer_;
};

// A moment on the steady clock, which the caller and the recorder's thread
// share.
using ClipInstant = std::chrono::steady_clock::time_point;

// A clip's time line runs from the moment its caller opens it to the moment
// its caller closes it, however late the recorder's thread gets to either: a
// busy machine must not make the file shorter or longer than the span its
// list gives it. The first picture stands from the start; at the end the last
// picture stands until then, and pictures and sound captured after it are
// left out.
class VideoRecorder {
 public:
  // Dropping a recorder shuts it down and discards the outcome.
  virtual ~VideoRecorder() = default;
  // Refused while a clip is open; the file must not exist yet. It is made
  // beneath its folder without following a link in any name. The time line
  // starts at `begins_at`, or when the thread opens the clip if that is
  // earlier.
  virtual std::expected<void, CaptureError> start_clip(const platform::PathBeneath& clip, ClipInstant begins_at) = 0;
  // Ends the open clip's time line at `ends_at`, or at its start if that is
  // later. Without an open clip: nothing to finish, no error.
  virtual ClipFinish finish_clip(ClipInstant ends_at) = 0;
  // The same finish, its answer waited for later: a recorder that finishes
  // on its own thread answers it without holding the caller meanwhile.
  virtual PendingClipFinish request_finish(ClipInstant ends_at) { return PendingClipFinish(finish_clip(ends_at)); }
  // Finishes an open clip at the thread's own time and ends the thread;
  // later calls succeed at once.
  virtual std::expected<void, CaptureError> shutdown() = 0;
};

class VideoRecorderStarter {
 public:
  virtual ~VideoRecorderStarter() = default;
  virtual std::expected<std::unique_ptr<VideoRecorder>, CaptureError> start(
      const ResolvedTarget& target, SoundInclusion sound, std::shared_ptr<const SensitiveSurfaces> surfaces) = 0;
};

}  // namespace larkpin::capture_backend
