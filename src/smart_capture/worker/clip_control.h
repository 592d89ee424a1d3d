#pragma once
// The step worker's hooks for clip recording in video mode. The worker owns
// at most one controller for its whole life, announces every action to it,
// lets it cut clips on every pass of its loop and stops it when it ends. A
// still capture runs without one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_backend/target_geometry.h"
#include "capture_backend/ui_element.h"
#include "capture_records/capture_command_error.h"
#include "capture_records/enums.h"
#include "platform/file_system.h"

namespace larkpin::smart_capture {

// A moment of the worker: milliseconds since it started, as steps and
// clips.json count them, and the same moment on the steady clock that a
// clip's time line runs on, so that a clip's file spans what its list says.
struct WorkerTime {
  std::uint64_t ms = 0;
  std::chrono::steady_clock::time_point at{};
};

class ClipControl {
 public:
  virtual ~ClipControl() = default;
  virtual void on_step(capture_records::NativeStepType kind, WorkerTime now) = 0;
  virtual void cut_check(WorkerTime now, bool paused) = 0;
  // The sensitive elements the session has met so far, whole, each time
  // the list may have grown; every clip frame paints them over.
  virtual void share_surfaces(std::vector<capture_backend::UiElement> surfaces) = 0;
  // The text of the latest failure, which becomes the session's last error.
  virtual std::optional<std::string> stop(WorkerTime now) = 0;
  // After stop: why the last write of clips.json failed, leaving it without
  // some finished clip; none once the list was written whole.
  virtual std::optional<capture_records::CaptureCommandError> unlisted_clips() const = 0;
};

// Made on the worker thread as it starts; a failure fails the session.
using ClipControlFactory = std::function<std::expected<std::unique_ptr<ClipControl>, capture_records::CaptureCommandError>(
    const capture_backend::ResolvedTarget& target, const platform::FolderRoot& session_directory)>;

}  // namespace larkpin::smart_capture
