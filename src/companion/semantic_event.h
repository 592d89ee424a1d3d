#pragma once
// One page-level action of the companion extension as it arrives: all
// sixteen members, read strictly. The link checks four of them and hands the
// rest on to the running capture, which keeps only what its steps use.

#include <cstdint>
#include <optional>
#include <string>

#include "capture_records/companion_event.h"
#include "companion/geometry.h"
#include "json/de.h"
#include "json/value.h"

namespace larkpin::companion {

using capture_records::CompanionEventType;

struct CompanionSemanticEvent {
  std::string event_id;
  CompanionEventType event_type = CompanionEventType::Click;
  std::uint64_t occurred_at_ms = 0;
  std::optional<std::string> url;
  std::optional<std::string> selector;
  std::optional<std::string> label;
  std::optional<std::string> accessible_name;
  std::optional<json::Value> interaction_context;
  std::optional<std::string> role;
  std::optional<CompanionRect> target_rect;
  std::optional<CompanionPoint> client_point;
  CompanionViewport viewport;
  CompanionWindowGeometry window_geometry;
  bool sensitive = false;
  std::uint64_t tab_id = 0;
  std::uint64_t window_id = 0;
  bool operator==(const CompanionSemanticEvent&) const = default;
};

json::Result<void> read_companion_event_type(json::Deserializer& d, CompanionEventType& out);
json::Result<void> read_companion_semantic_event(json::Deserializer& d, CompanionSemanticEvent& out);

// The capture's own form of an accepted event.
capture_records::CompanionSemanticEvent to_capture_event(CompanionSemanticEvent event);

}  // namespace larkpin::companion
