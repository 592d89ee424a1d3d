#pragma once
// Which steps of a video-mode session share one clip, and what the clips are
// called. Times are milliseconds on the step worker's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "capture_folder/clip_files.h"
#include "capture_records/enums.h"

namespace larkpin::smart_capture {

struct ClipSegment {
  std::uint64_t end_ms = 0;  // planned: the latest step's time + the clip length
  std::uint64_t start_ms = 0;
  std::uint32_t index = 0;  // from 1, never reused
  std::uint32_t step_count = 0;
  capture_records::NativeStepType kind = capture_records::NativeStepType::Click;
  bool operator==(const ClipSegment&) const = default;
};

struct ClipSegmentState {
  // A step at most this long after a clip's planned end still joins it.
  std::uint64_t join_window_ms = 600;
  std::uint64_t clip_length_ms = 1600;
  std::optional<ClipSegment> current;
  std::uint32_t next_index = 1;
};

enum class StepJoin { Joined, Opened };

// Additions saturate at the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

std::pair<StepJoin, ClipSegment> extend_clip_segment(ClipSegmentState& state, capture_records::NativeStepType kind,
                                                     std::uint64_t now_ms);

// Takes the current segment out, its end lowered to now but not below its
// start.
std::optional<ClipSegment> close_pending_segment(ClipSegmentState& state, std::uint64_t now_ms);

}  // namespace larkpin::smart_capture
