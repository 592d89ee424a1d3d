#pragma once
// A clip recorder as its owner drives it: one recorder per capture session,
// its target and sound choice fixed when it starts, recording MP4 clips one
// after another, at most one open at a time. Calls block until the
// recorder's thread answers or its time limit passes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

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
