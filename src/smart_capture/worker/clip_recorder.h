#pragma once
// Clip recording control of a video-mode session: when a clip starts and
// ends, which steps it covers, what its file is called, and clips.json, the
// list of the finished clips. The recording itself is the video recorder's;
// this only drives it, on the step worker's thread.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture_backend/video/video_recorder.h"
#include "capture_records/clips.h"
#include "platform/file_system.h"
#include "smart_capture/worker/clip_control.h"
#include "smart_capture/session/capture_ports.h"
#include "smart_capture/worker/clip_plan.h"

namespace larkpin::smart_capture {

struct ClipTimingMs {
  std::uint64_t join_window_ms = 600;
  std::uint64_t clip_length_ms = 1600;
};

class ClipRecorder final : public ClipControl {
 public:
  // Creates the folder "clips" and starts the recorder; clips.json is
  // written only once a clip is listed or the recording stops.
  static std::expected<std::unique_ptr<ClipRecorder>, capture_records::CaptureCommandError> start(
      capture_backend::VideoRecorderStarter& starter, platform::FileSystem& files,
      const capture_backend::ResolvedTarget& target, const platform::FolderRoot& session_directory,
      ClipTimingMs timing, capture_backend::SoundInclusion sound);

  void on_step(capture_records::NativeStepType kind, WorkerTime now) override;
  void cut_check(WorkerTime now, bool paused) override;
  void share_surfaces(std::vector<UiElement> surfaces) override;
  std::optional<std::string> stop(WorkerTime now) override;
  std::optional<capture_records::CaptureCommandError> unlisted_clips() const override { return index_failure_; }

  // Ends the open clip at the time; it is listed once the recorder answers
  // that its file was finalized, which the worker looks for on every pass.
  void close_clip(WorkerTime now);
  // Waits for the answers of every clip still finishing and lists them.
  void await_finishes();

  const capture_records::ClipIndex& clips() const { return clips_; }
  const std::optional<std::string>& last_error() const { return last_error_; }

  ClipRecorder(std::unique_ptr<capture_backend::VideoRecorder> recorder,
               std::shared_ptr<capture_backend::SensitiveSurfaces> surfaces, platform::FileSystem& files,
               platform::FolderRoot directory, ClipTimingMs timing);

 private:
  // A clip whose finish was asked for and not yet answered, in the order
  // of the asks, which is the order the recorder answers in.
  struct FinishingClip {
    ClipSegment segment;
    std::uint64_t end_ms = 0;
    capture_backend::PendingClipFinish answer;
  };
  enum class AnswerWait { No, Yes };

  void list_finished(AnswerWait wait);
  void list(const FinishingClip& clip, const capture_backend::ClipFinish& finish);
  void write_index();

  std::unique_ptr<capture_backend::VideoRecorder> recorder_;
  std::shared_ptr<capture_backend::SensitiveSurfaces> surfaces_;
  platform::FileSystem& files_;
  platform::FolderRoot directory_;
  capture_records::ClipIndex clips_;
  std::optional<std::string> last_error_;
  std::optional<capture_records::CaptureCommandError> index_failure_;
  std::optional<ClipSegment> open_clip_;
  std::deque<FinishingClip> finishing_;
  ClipSegmentState segment_;
};

}  // namespace larkpin::smart_capture
