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
  // How long the clip's time line runs, from the call that started it to the
  // moment its thread finished it; 0 without a clip.
  std::chrono::milliseconds length{0};
};

// A clip's time line starts at the call that starts it, however long the
// recorder's thread takes to open it: its first picture stands from there.
// It ends when the thread finishes it, which a busy machine may make later
// than the call; its last picture stands until then, and its sound is cut
// there.
class VideoRecorder {
 public:
  // Dropping a recorder shuts it down and discards the outcome.
  virtual ~VideoRecorder() = default;
  // Refused while a clip is open; the file must not exist yet. It is made
  // beneath its folder without following a link in any name.
  virtual std::expected<void, CaptureError> start_clip(const platform::PathBeneath& clip) = 0;
  // Without an open clip: nothing to finish, no error.
  virtual ClipFinish finish_clip() = 0;
  // Finishes an open clip and ends the thread; later calls succeed at once.
  virtual std::expected<void, CaptureError> shutdown() = 0;
};

class VideoRecorderStarter {
 public:
  virtual ~VideoRecorderStarter() = default;
  virtual std::expected<std::unique_ptr<VideoRecorder>, CaptureError> start(
      const ResolvedTarget& target, SoundInclusion sound, std::shared_ptr<const SensitiveSurfaces> surfaces) = 0;
};

}  // namespace larkpin::capture_backend
