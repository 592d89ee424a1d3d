#pragma once
// The clip recorder: a handle that talks to its own thread (named
// thread_names::kClipRecorder) only through a command queue, each command
// carrying a one-slot reply on which the caller waits with a time limit.
// Everything the encoder and the sound capture need is created, used and
// released on that thread.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <thread>

#include "capture_backend/video/recorder_facilities.h"
#include "capture_backend/video/video_recorder.h"
#include "platform/media_module.h"

namespace larkpin::capture_backend {

struct RecorderTimeouts {
  std::chrono::milliseconds start{15'000};
  std::chrono::milliseconds command{30'000};
};

// How often the thread looks for a command between frames and sound.
inline constexpr std::chrono::milliseconds kRecorderPoll{8};

namespace internal {
struct RecorderShared;
}

class ScreenVideoRecorder final : public VideoRecorder {
 public:
  // Proves the target measurable first (its geometry's error is given
  // unchanged); with sound, the default output device's capture is opened
  // and started before the start is answered, and kept for every clip.
  static std::expected<std::unique_ptr<ScreenVideoRecorder>, CaptureError> start(
      RecorderFacilities& facilities, const ResolvedTarget& target, SoundInclusion sound,
      std::shared_ptr<const SensitiveSurfaces> surfaces, RecorderTimeouts timeouts = {});

  ~ScreenVideoRecorder() override;

  std::expected<void, CaptureError> start_clip(const platform::PathBeneath& clip, ClipInstant begins_at) override;
  ClipFinish finish_clip(ClipInstant ends_at) override;
  PendingClipFinish request_finish(ClipInstant ends_at) override;
  std::expected<void, CaptureError> shutdown() override;

  ScreenVideoRecorder(std::shared_ptr<internal::RecorderShared> shared, std::thread thread, RecorderTimeouts timeouts);

 private:
  std::shared_ptr<internal::RecorderShared> shared_;
  std::thread thread_;
  RecorderTimeouts timeouts_;
};

// The starter the session's clip control is handed. Its sinks and sound come
// from the media module at each start, the first of which loads it on the
// caller's thread; a module that does not load fails the start with the
// reason before the target or a device is touched. `now` is the clock the
// clip control's times are read on.
class ScreenVideoRecorderStarter final : public VideoRecorderStarter {
 public:
  using Now = std::function<ClipInstant()>;
  ScreenVideoRecorderStarter(CaptureBackend& backend, ElementProbe& probe, platform::FileSystem& files,
                             platform::MediaModule& media, Now now, RecorderTimeouts timeouts = {})
      : backend_(backend), probe_(probe), files_(files), media_(media), now_(std::move(now)), timeouts_(timeouts) {}
  std::expected<std::unique_ptr<VideoRecorder>, CaptureError> start(
      const ResolvedTarget& target, SoundInclusion sound, std::shared_ptr<const SensitiveSurfaces> surfaces) override;

 private:
  CaptureBackend& backend_;
  ElementProbe& probe_;
  platform::FileSystem& files_;
  platform::MediaModule& media_;
  Now now_;
  RecorderTimeouts timeouts_;
};

}  // namespace larkpin::capture_backend
