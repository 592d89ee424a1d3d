/*
 * Turns one recorded interaction into the JSON object stored with its step. It starts from what
 * the page sent, or from an empty object, and puts the worker's own facts over it. The nested
 * objects then get values from the accessibility element and empty arrays, but only for keys the
 * page left out. Nulls are stripped last, once both sources have been merged. The white-space test
 * is separate from this and tells whether a text has anything to show as a label.
 */
#include <string>
#include <utility>

#include "smart_capture/worker/step_building.h"

namespace larkpin::smart_capture {

namespace {

// The white-space characters of Unicode, as UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

// Gives the length in bytes of the white-space character the text begins with, or 0 when it begins
// with something else. The text must not be empty, since its first byte is read unchecked. A text
// starting with "\xC2\xA0" gives 2.
std::size_t space_length(std::string_view text) {
  const char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

json::Value rect_value(const FloatRect& r) {
  json::Value v = json::Value::empty_object();
  v.insert_sorted("x", json::Value::f64(r.x));
  v.insert_sorted("y", json::Value::f64(r.y));
  v.insert_sorted("width", json::Value::f64(r.width));
  v.insert_sorted("height", json::Value::f64(r.height));
  return v;
}

// A member whose value is null counts as present, so insert_if_absent leaves it alone and the
// closing null pass removes it.
bool has_member(const json::Value& object, std::string_view key) {
  for (const auto& member : object.as_object()) {
    if (member.first == key) return true;
  }
  return false;
}

void insert_if_absent(json::Value& object, std::string key, json::Value value) {
  if (!has_member(object, key)) object.insert_sorted(std::move(key), std::move(value));
}

// The nested object a member holds, made {} when the page gave anything else.
json::Value& object_member(json::Value& object, const std::string& key) {
  const json::Value* existing = object.find(key);
  if (!existing || !existing->is_object()) object.insert_sorted(key, json::Value::empty_object());
  // The reference handed back points into the object's own member list, so a later insert into the
  // same object may invalidate it. The caller therefore finishes with one nested object before
  // asking for the next.
  for (auto& member : object.as_object()) {
    if (member.first == key) return member.second;
  }
  return object;  // not reached: the member was just inserted
}

json::Value string_array(const std::vector<std::string>& items) {
  json::Array array;
  for (const auto& item : items) array.emplace_back(item);
  return json::Value(std::move(array));
}

}  // namespace

bool has_visible_text(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = space_length(text);
    if (n == 0) return true;
    // At least one byte goes on each turn, so the loop ends; a text of spaces alone, or an empty
    // one, runs out and gives false.
    text.remove_prefix(n);
  }
  return false;
}

// Works down through objects and arrays. Only object members are erased: a null inside an array
// stays, so the other items keep their positions, and an object that loses its last member stays
// as {}.
void drop_null_members(json::Value& value) {
  if (value.is_object()) {
    auto& members = value.as_object();
    std::erase_if(members, [](const json::Member& m) { return m.second.is_null(); });
    for (auto& member : members) drop_null_members(member.second);
  } else if (value.is_array()) {
    for (auto& item : value.as_array()) drop_null_members(item);
  }
}

json::Value build_interaction_context(const std::optional<json::Value>& page_context, const InteractionFacts& facts,
                                      const std::optional<UiElement>& element) {
  json::Value context = page_context && page_context->is_object() ? json::to_sorted(*page_context)
                                                                  : json::Value::empty_object();
  // These four and the pointer are written whatever the page sent, unlike the gap filling further
  // down, so the worker's identity, kind and time of the step stand.
  context.insert_sorted("version", json::Value::unsigned_integer(1));
  context.insert_sorted("eventId", json::Value(std::string(facts.step_id)));
  context.insert_sorted("eventType", json::Value(capture_records::word(facts.kind)));
  context.insert_sorted("occurredAtMs", json::Value::unsigned_integer(facts.occurred_at_ms));

  json::Value pointer = json::Value::empty_object();
  pointer.insert_sorted("x", json::Value::f64(facts.canvas_point.x));
  pointer.insert_sorted("y", json::Value::f64(facts.canvas_point.y));
  pointer.insert_sorted("normalizedX", json::Value::f64(facts.normalized_x));
  pointer.insert_sorted("normalizedY", json::Value::f64(facts.normalized_y));
  // A missing rectangle goes in as null, and the pass at the end then takes the key out
  // altogether.
  pointer.insert_sorted("rect", facts.rect ? rect_value(*facts.rect) : json::Value());
  context.insert_sorted("pointer", std::move(pointer));

  // The page knows its own element better than the accessibility tree does,
  // so what it sent is kept and only gaps are filled.
  json::Value& target = object_member(context, "target");
  insert_if_absent(target, "label", json::Value(std::string(facts.label)));
  if (element && element->name) insert_if_absent(target, "accessibleName", json::Value(*element->name));
  if (element && element->role) insert_if_absent(target, "role", json::Value(*element->role));
  if (element) {
    // The fallback description is used only when the element has no description of its own.
    const auto& description = element->description ? element->description : element->fallback_description;
    if (description) insert_if_absent(target, "description", json::Value(*description));
  }

  json::Value& surface = object_member(context, "surface");
  if (element && element->app_name) insert_if_absent(surface, "appName", json::Value(*element->app_name));
  if (element && element->window_title) insert_if_absent(surface, "windowTitle", json::Value(*element->window_title));

  json::Value& surroundings = object_member(context, "surroundings");
  insert_if_absent(surroundings, "ancestorLabels",
                   element ? string_array(element->ancestor_labels) : json::Value::empty_array());
  // Empty arrays are not nulls and survive the last pass, so a reader finds these keys even when
  // the page reported no text around the target.
  for (const char* key : {"nearbyText", "beforeText", "afterText", "addedText", "removedText", "changedText"}) {
    insert_if_absent(surroundings, key, json::Value::empty_array());
  }

  drop_null_members(context);
  return context;
}

}  // namespace larkpin::smart_capture
