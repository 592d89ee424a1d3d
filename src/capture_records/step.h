#pragma once
// One action of the user between two committed images, and when, where and on
// what it happened.

#include <cstdint>
#include <optional>
#include <string>

#include "capture_records/enums.h"
#include "capture_records/geometry.h"
#include "json/value.h"

namespace larkpin::capture_records {

struct NativeTrigger {
  std::uint64_t occurred_at_ms = 0;
  double x = 0;  // canvas pixels
  double y = 0;
  double normalized_x = 0;  // x ÷ canvas width
  double normalized_y = 0;
  std::string label;
  std::optional<std::string> selector;
  std::optional<std::string> accessible_name;
  // Held in value form (objects sorted by key at every depth); written back so.
  std::optional<json::Value> interaction_context;
  std::optional<std::string> role;
  std::optional<NativeRect> rect;
  std::optional<std::string> url;
  bool operator==(const NativeTrigger&) const = default;
};

struct NativeStep {
  std::string id;  // "step-0000" (desktop) or "step-native-0000" (device)
  std::uint32_t index = 0;
  NativeStepType step_type = NativeStepType::Click;
  std::string before_asset_id;
  std::string after_asset_id;
  NativeTrigger trigger;
  bool operator==(const NativeStep&) const = default;
};

json::WriteResult write_json(json::Writer& writer, const NativeTrigger& trigger);
json::WriteResult write_json(json::Writer& writer, const NativeStep& step);
json::Result<void> read_json(json::Deserializer& d, NativeTrigger& out);
json::Result<void> read_json(json::Deserializer& d, NativeStep& out);

}  // namespace larkpin::capture_records
