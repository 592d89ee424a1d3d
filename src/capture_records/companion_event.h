#pragma once
// A page-level action reported by the companion browser extension, as the
// browser link hands it to the running capture after validating it. Only the
// fields the desktop step path reads are kept.

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace larkpin::capture_records {

enum class CompanionEventType : std::uint8_t { Click, Input, Scroll, Navigation, Viewport };

// Page pixels relative to the page's visible content area.
struct CompanionRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CompanionRect&) const = default;
};

struct CompanionPoint {
  double x = 0;
  double y = 0;
  bool operator==(const CompanionPoint&) const = default;
};

// The browser window's outer position and size on the screen and the size of
// its content area.
struct CompanionWindowGeometry {
  double screen_x = 0;
  double screen_y = 0;
  double outer_width = 0;
  double outer_height = 0;
  double inner_width = 0;
  double inner_height = 0;
  bool operator==(const CompanionWindowGeometry&) const = default;
};

struct CompanionSemanticEvent {
  CompanionEventType event_type = CompanionEventType::Click;
  std::optional<CompanionRect> target_rect;
  std::optional<CompanionPoint> client_point;
  CompanionWindowGeometry window_geometry;
  std::optional<std::string> url;
  std::optional<std::string> selector;
  std::optional<std::string> label;
  std::optional<std::string> accessible_name;
  std::optional<std::string> role;
  // Used only when it is an object.
  std::optional<json::Value> interaction_context;
  bool sensitive = false;
  bool operator==(const CompanionSemanticEvent&) const = default;
};

}  // namespace larkpin::capture_records
