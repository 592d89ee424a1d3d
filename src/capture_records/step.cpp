/*
 * Writes and reads the steps of a capture as JSON. Reading goes through two shape tables that tie
 * each key to a field, while writing is spelled out call by call, so the two sides agree only as
 * long as both are changed together. A step writes its trigger as a nested object through the
 * trigger's own overload. The interaction context is the one free-form part: it is checked for key
 * order and sorted first when needed, so it comes out the same however it was built.
 */
#include "capture_records/step.h"

#include <algorithm>

namespace larkpin::capture_records {

namespace {

// The keys must match those in write_json below: unknown keys are refused, so a key renamed only
// there would make written triggers unreadable. The 12 in the type and in the text counts the
// fields listed here, and a new field changes both.
const json::RecordShape<NativeTrigger, 12> kTriggerShape{
    "struct NativeTrigger", "struct NativeTrigger with 12 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeTrigger::occurred_at_ms>("occurredAtMs"), json::field<&NativeTrigger::x>("x"),
     json::field<&NativeTrigger::y>("y"), json::field<&NativeTrigger::normalized_x>("normalizedX"),
     json::field<&NativeTrigger::normalized_y>("normalizedY"), json::field<&NativeTrigger::label>("label"),
     json::field<&NativeTrigger::selector>("selector"),
     json::field<&NativeTrigger::accessible_name>("accessibleName"),
     json::field<&NativeTrigger::interaction_context>("interactionContext"),
     json::field<&NativeTrigger::role>("role"), json::field<&NativeTrigger::rect>("rect"),
     json::field<&NativeTrigger::url>("url")}};

// The same pairing holds for steps: six fields, with keys spelled as in the step's write_json.
const json::RecordShape<NativeStep, 6> kStepShape{
    "struct NativeStep", "struct NativeStep with 6 elements", json::UnknownKeys::Refuse,
    {json::field<&NativeStep::id>("id"), json::field<&NativeStep::index>("index"),
     json::field<&NativeStep::step_type>("stepType"), json::field<&NativeStep::before_asset_id>("beforeAssetId"),
     json::field<&NativeStep::after_asset_id>("afterAssetId"), json::field<&NativeStep::trigger>("trigger")}};

// Walks the whole value and stops at the first object whose keys do not strictly rise. Keys a, c,
// b fail at k = 2, because c is not less than b; two equal neighbours fail too. Arrays keep their
// order and only their elements are checked; scalars and empty containers pass.
bool is_sorted_everywhere(const json::Value& value) {
  if (value.is_array()) {
    return std::all_of(value.as_array().begin(), value.as_array().end(), is_sorted_everywhere);
  }
  if (!value.is_object()) return true;
  const json::Object& members = value.as_object();
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k > 0 && !(members[k - 1].first < members[k].first)) return false;
    if (!is_sorted_everywhere(members[k].second)) return false;
  }
  return true;
}

// The key is written even without a text, with null as its value. A text that is present but empty
// is written as a string, so the two cases stay distinct.
json::WriteResult write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  if (auto e = w.key(key); !e) return e;
  return text ? w.string(*text) : w.null();
}

}  // namespace

json::WriteResult write_json(json::Writer& w, const NativeTrigger& t) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field_u64("occurredAtMs", t.occurred_at_ms); !e) return e;
  if (auto e = w.field_f64("x", t.x); !e) return e;
  if (auto e = w.field_f64("y", t.y); !e) return e;
  if (auto e = w.field_f64("normalizedX", t.normalized_x); !e) return e;
  if (auto e = w.field_f64("normalizedY", t.normalized_y); !e) return e;
  if (auto e = w.field("label", t.label); !e) return e;
  if (auto e = write_optional_text(w, "selector", t.selector); !e) return e;
  if (auto e = write_optional_text(w, "accessibleName", t.accessible_name); !e) return e;
  if (auto e = w.key("interactionContext"); !e) return e;
  if (!t.interaction_context) {
    if (auto e = w.null(); !e) return e;
  } else if (is_sorted_everywhere(*t.interaction_context)) {
    // The usual case for a context held in value form: it is written directly, without building a
    // sorted one first.
    if (auto e = json::write_value(w, *t.interaction_context); !e) return e;
  } else {
    // A context built by hand in another order is still written sorted.
    if (auto e = json::write_value(w, json::to_sorted(*t.interaction_context)); !e) return e;
  }
  if (auto e = write_optional_text(w, "role", t.role); !e) return e;
  if (auto e = w.key("rect"); !e) return e;
  if (auto e = t.rect ? write_json(w, *t.rect) : w.null(); !e) return e;
  if (auto e = write_optional_text(w, "url", t.url); !e) return e;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const NativeStep& s) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("id", s.id); !e) return e;
  if (auto e = w.field_u64("index", s.index); !e) return e;
  if (auto e = w.key("stepType"); !e) return e;
  if (auto e = write_json(w, s.step_type); !e) return e;
  if (auto e = w.field("beforeAssetId", s.before_asset_id); !e) return e;
  if (auto e = w.field("afterAssetId", s.after_asset_id); !e) return e;
  if (auto e = w.key("trigger"); !e) return e;
  if (auto e = write_json(w, s.trigger); !e) return e;
  return w.end_object();
}

json::Result<void> read_json(json::Deserializer& d, NativeTrigger& out) { return kTriggerShape.read(d, out); }
json::Result<void> read_json(json::Deserializer& d, NativeStep& out) { return kStepShape.read(d, out); }

}  // namespace larkpin::capture_records
