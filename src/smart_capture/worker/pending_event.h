#pragma once
// The action the step worker is still growing, how quick events of one kind
// merge into it, and where a browser page's content lies inside its window.

#include <cstdint>
#include <optional>

#include "capture_records/companion_event.h"
#include "capture_records/enums.h"

namespace larkpin::smart_capture {

// Times are milliseconds on the worker clock; the point is the latest
// event's, in screen pixels.
struct PendingEvent {
  std::uint64_t first_ms = 0;
  std::uint64_t last_ms = 0;
  double x = 0;
  double y = 0;
  capture_records::NativeStepType kind = capture_records::NativeStepType::Click;
  // Commit at the next quiet tick whatever the quiet window says (Enter,
  // page navigation, manual step).
  bool commit_now = false;
  bool operator==(const PendingEvent&) const = default;
};

// Where the page content area starts inside the browser window's outer frame.
struct PageOffset {
  double dx = 0;
  double dy = 0;
  bool operator==(const PageOffset&) const = default;
};

inline constexpr std::uint64_t kMaxActionSpanMs = 1500;

// How long an action of the kind must stay quiet before it is committed.
std::uint64_t quiet_window_ms(capture_records::NativeStepType kind);

// Side borders taken as equal, all remaining height as the top of the frame.
PageOffset default_page_offset(const capture_records::CompanionWindowGeometry& window);

// The learned offset, else the estimate for the event's window.
PageOffset effective_page_offset(const std::optional<PageOffset>& learned, const capture_records::CompanionWindowGeometry& window);

// Merges the new event into the slot when it continues the pending action;
// otherwise the slot gets the new event and the old action is given back to
// be committed.
std::optional<PendingEvent> coalesce_pending_event(std::optional<PendingEvent>& slot, std::uint64_t max_span_ms,
                                                   PendingEvent incoming);

// The offset of the page content that makes the event's client point land on
// the screen point, when it is a plausible one for the event's window.
std::optional<PageOffset> point_relative_to_target(const capture_records::CompanionSemanticEvent& event, double screen_x,
                                                   double screen_y);

// The same plausibility rule for an offset learned any other way.
std::optional<PageOffset> plausible_page_offset(const capture_records::CompanionWindowGeometry& window, double dx, double dy);

}  // namespace larkpin::smart_capture
