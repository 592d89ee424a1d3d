/*
 * Groups steps into clips by time: a step either extends the current segment or replaces it with a
 * new one. The caller must close a segment itself before a step that would open the next, as the
 * replaced one is not handed back.
 */
#include "smart_capture/worker/clip_plan.h"

#include <algorithm>
#include <limits>

namespace larkpin::smart_capture {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::pair<StepJoin, ClipSegment> extend_clip_segment(ClipSegmentState& state, capture_records::NativeStepType kind,
                                                     std::uint64_t now_ms) {
  const std::uint64_t end = saturating_add(now_ms, state.clip_length_ms);
  // With the defaults, a step at 1000 plans the end at 2600; one at 3200 still joins and moves it
  // to 4800, while one at 3201 opens a new clip.
  if (state.current && now_ms <= saturating_add(state.current->end_ms, state.join_window_ms)) {
    state.current->end_ms = std::max(state.current->end_ms, end);
    ++state.current->step_count;
    return {StepJoin::Joined, *state.current};
  }
  state.current = ClipSegment{end, now_ms, state.next_index, 1, kind};
  ++state.next_index;
  return {StepJoin::Opened, *state.current};
}

std::optional<ClipSegment> close_pending_segment(ClipSegmentState& state, std::uint64_t now_ms) {
  auto segment = std::exchange(state.current, std::nullopt);
  // The outer max keeps the length from going negative when now lies before the start.
  if (segment) segment->end_ms = std::max(std::min(segment->end_ms, now_ms), segment->start_ms);
  return segment;
}

}  // namespace larkpin::smart_capture
