#pragma once
// The geometry of a page event as the companion extension reports it: the
// pointer, the target element's rectangle, the page viewport and the browser
// window on the screen. Keys are the browser's own property names; every
// number is read as a double and kept as sent. Bounds are the session's
// business, not the reader's.

#include "capture_records/companion_event.h"
#include "json/de.h"

namespace larkpin::companion {

// The capture side already holds these three exactly as the link reads them.
using capture_records::CompanionPoint;
using capture_records::CompanionRect;
using capture_records::CompanionWindowGeometry;

struct CompanionViewport {
  double width = 0;
  double height = 0;
  double device_pixel_ratio = 0;
  bool operator==(const CompanionViewport&) const = default;
};

json::Result<void> read_companion_point(json::Deserializer& d, CompanionPoint& out);
json::Result<void> read_companion_rect(json::Deserializer& d, CompanionRect& out);
json::Result<void> read_companion_viewport(json::Deserializer& d, CompanionViewport& out);
json::Result<void> read_companion_window_geometry(json::Deserializer& d, CompanionWindowGeometry& out);

}  // namespace larkpin::companion
