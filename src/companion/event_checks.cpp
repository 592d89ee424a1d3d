/*
 * Judges an event's values one group at a time and returns at the first failure: ID, viewport,
 * address, window. An event that breaks several rules therefore reports just the earliest.
 */
#include "companion/event_checks.h"

#include <cmath>

#include "companion/absolute_url.h"

namespace larkpin::companion {

std::optional<std::string_view> event_check_failure(const CompanionSemanticEvent& event) {
  if (event.event_id.empty() || event.event_id.size() > 128) return event_refusal::kEventIdLength;
  const CompanionViewport& v = event.viewport;
  // Written as a negated conjunction so that a NaN, which fails every comparison, is refused. An
  // infinite ratio fails the upper bound of 8.
  if (!(std::isfinite(v.width) && v.width > 0 && std::isfinite(v.height) && v.height > 0 &&
        v.device_pixel_ratio > 0 && v.device_pixel_ratio <= 8)) {
    return event_refusal::kViewport;
  }
  if (event.url) {
    auto url = parse_absolute_url(*event.url);
    if (!url) return event_refusal::kUrlInvalid;
    if (url->scheme != "http" && url->scheme != "https") return event_refusal::kUrlScheme;
  }
  const CompanionWindowGeometry& w = event.window_geometry;
  // The inner size may exceed the outer by up to 2: with an outer width of 1200, 1202 passes and
  // 1203 is refused.
  if (!(w.outer_width > 0 && w.outer_height > 0 && w.inner_width > 0 && w.inner_height > 0 &&
        w.inner_width <= w.outer_width + 2 && w.inner_height <= w.outer_height + 2)) {
    return event_refusal::kWindowGeometry;
  }
  return std::nullopt;
}

}  // namespace larkpin::companion
