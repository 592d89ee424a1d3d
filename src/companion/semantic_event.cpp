/*
 * Reads one event from JSON through a single record shape and later reduces it to the capture's
 * form. The shape ties each key to a member, directly where the member needs no reader of its own
 * and through a lambda where it does; a nested reader's error passes up as the lambda's result.
 * to_capture_event is a separate, later step that cannot fail and does no checking.
 */
#include "companion/semantic_event.h"

#include <array>
#include <string_view>

namespace larkpin::companion {

namespace {

using json::Deserializer;
using json::field;
using json::field_with;
using json::Result;

// A word's position here is the number cast to CompanionEventType, so the order must match the
// enum's declaration: "scroll" has index 2 and becomes the enumerator of value 2.
constexpr std::array<std::string_view, 5> kEventTypeWords{"click", "input", "scroll", "navigation", "viewport"};

// A new member needs an entry here and the count 16 raised in both the template argument and the
// text. The bool after the key is true for the two members read through read_optional and false
// for those whose type has no empty state.
const json::RecordShape<CompanionSemanticEvent, 16> kEventShape{
    "struct CompanionSemanticEvent", "struct CompanionSemanticEvent with 16 elements", json::UnknownKeys::Refuse,
    {
        field<&CompanionSemanticEvent::event_id>("eventId"),
        field_with<CompanionSemanticEvent>("eventType", false,
                                           [](Deserializer& d, CompanionSemanticEvent& e) {
                                             return read_companion_event_type(d, e.event_type);
                                           }),
        field<&CompanionSemanticEvent::occurred_at_ms>("occurredAtMs"),
        field<&CompanionSemanticEvent::url>("url"),
        field<&CompanionSemanticEvent::selector>("selector"),
        field<&CompanionSemanticEvent::label>("label"),
        field<&CompanionSemanticEvent::accessible_name>("accessibleName"),
        field<&CompanionSemanticEvent::interaction_context>("interactionContext"),
        field<&CompanionSemanticEvent::role>("role"),
        field_with<CompanionSemanticEvent>("targetRect", true,
                                           [](Deserializer& d, CompanionSemanticEvent& e) {
                                             return json::read_optional(d, e.target_rect, read_companion_rect);
                                           }),
        field_with<CompanionSemanticEvent>("clientPoint", true,
                                           [](Deserializer& d, CompanionSemanticEvent& e) {
                                             return json::read_optional(d, e.client_point, read_companion_point);
                                           }),
        field_with<CompanionSemanticEvent>("viewport", false,
                                           [](Deserializer& d, CompanionSemanticEvent& e) {
                                             return read_companion_viewport(d, e.viewport);
                                           }),
        field_with<CompanionSemanticEvent>("windowGeometry", false,
                                           [](Deserializer& d, CompanionSemanticEvent& e) {
                                             return read_companion_window_geometry(d, e.window_geometry);
                                           }),
        field<&CompanionSemanticEvent::sensitive>("sensitive"),
        field<&CompanionSemanticEvent::tab_id>("tabId"),
        field<&CompanionSemanticEvent::window_id>("windowId"),
    }};

}  // namespace

Result<void> read_companion_event_type(Deserializer& d, CompanionEventType& out) {
  // A failed read returns before out is assigned, so the caller's value stays as it was.
  auto index = d.read_word(json::Words{kEventTypeWords, "enum CompanionEventType"});
  if (!index) return std::unexpected(index.error());
  out = static_cast<CompanionEventType>(*index);
  return {};
}

Result<void> read_companion_semantic_event(Deserializer& d, CompanionSemanticEvent& out) {
  return kEventShape.read(d, out);
}

// The event's id, time, viewport, tab and window ids are dropped here; a caller that needs them
// must take them before handing the event over.
capture_records::CompanionSemanticEvent to_capture_event(CompanionSemanticEvent event) {
  capture_records::CompanionSemanticEvent out;
  out.event_type = event.event_type;
  out.target_rect = event.target_rect;
  out.client_point = event.client_point;
  out.window_geometry = event.window_geometry;
  // The event is this function's own object, so its strings and JSON value can be moved out
  // without touching the caller's, unless the caller moved it in.
  out.url = std::move(event.url);
  out.selector = std::move(event.selector);
  out.label = std::move(event.label);
  out.accessible_name = std::move(event.accessible_name);
  out.role = std::move(event.role);
  out.interaction_context = std::move(event.interaction_context);
  out.sensitive = event.sensitive;
  return out;
}

}  // namespace larkpin::companion
