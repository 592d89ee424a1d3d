/*
 * Merges quick events of one kind into a single pending action, and estimates or checks where page
 * content starts inside its browser window. A merge keeps the first event's start and takes the
 * latest event's time and point. An offset worked out from an event is accepted only if it fits
 * the window's frame.
 */
#include "smart_capture/worker/pending_event.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace larkpin::smart_capture {

using capture_records::NativeStepType;

std::uint64_t quiet_window_ms(NativeStepType kind) {
  switch (kind) {
    case NativeStepType::Click: return 250;
    case NativeStepType::Input: return 800;
    case NativeStepType::Scroll: return 400;
    case NativeStepType::Navigation: return 250;
    case NativeStepType::Manual: return 250;
  }
  return 250;
}

PageOffset default_page_offset(const capture_records::CompanionWindowGeometry& window) {
  const double dx = std::max(0.0, (window.outer_width - window.inner_width) * 0.5);
  // The bottom border is taken to be as thick as a side one. With 1216 by 900 outside and 1200 by
  // 800 inside, dx is 8 and dy is 100 - 8 = 92.
  const double dy = std::max(0.0, (window.outer_height - window.inner_height) - dx);
  return {dx, dy};
}

PageOffset effective_page_offset(const std::optional<PageOffset>& learned, const capture_records::CompanionWindowGeometry& window) {
  return learned ? *learned : default_page_offset(window);
}

std::optional<PendingEvent> coalesce_pending_event(std::optional<PendingEvent>& slot, std::uint64_t max_span_ms,
                                                   PendingEvent incoming) {
  std::optional<PendingEvent> old = std::exchange(slot, std::nullopt);
  // The order test comes first so that the unsigned subtraction cannot wrap for an event older
  // than the pending one. With a span of 1500, an action begun at 0 takes an event at 1500 but not
  // one at 1501.
  if (old && old->kind == incoming.kind && incoming.last_ms >= old->last_ms &&
      incoming.last_ms - old->first_ms <= max_span_ms) {
    PendingEvent merged = *old;
    merged.last_ms = incoming.last_ms;
    merged.x = incoming.x;
    merged.y = incoming.y;
    merged.commit_now = old->commit_now || incoming.commit_now;
    slot = merged;
    return std::nullopt;
  }
  incoming.first_ms = incoming.last_ms;
  slot = incoming;
  return old;
}

std::optional<PageOffset> plausible_page_offset(const capture_records::CompanionWindowGeometry& window, double dx, double dy) {
  // Needed because a NaN would fail none of the range comparisons below and so pass them.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  // A negative zero compares equal to 0 and passes.
  if (dx < 0 || dx > window.outer_width - window.inner_width + 2) return std::nullopt;
  if (dy < 0 || dy > window.outer_height - window.inner_height + 2) return std::nullopt;
  return PageOffset{dx, dy};
}

std::optional<PageOffset> point_relative_to_target(const capture_records::CompanionSemanticEvent& event, double screen_x,
                                                   double screen_y) {
  if (!event.client_point) return std::nullopt;
  const auto& w = event.window_geometry;
  return plausible_page_offset(w, screen_x - w.screen_x - event.client_point->x,
                               screen_y - w.screen_y - event.client_point->y);
}

}  // namespace larkpin::smart_capture
