#pragma once
// One finished action of the step worker becomes a committed step: the
// element acted on, the page's own description of it when the companion
// extension sent one, the settled after-picture, the trigger on the canvas
// and the journal record.

#include <cstdint>
#include <optional>
#include <string_view>

#include "capture_records/companion_event.h"
#include "json/value.h"
#include "smart_capture/session/session_services.h"
#include "smart_capture/session/smart_session.h"
#include "smart_capture/worker/pending_event.h"

namespace larkpin::smart_capture {

inline constexpr std::chrono::milliseconds kAssetSpacing{600};
inline constexpr const char* kNoInitialScreenshotMessage = "초기 screenshot이 없습니다.";

// True when the worker may go on: a step was committed, or none was due
// because the session is not recording. False when the session has been
// failed and the worker must end. The learned page offset may be replaced.
bool build_and_commit_step(SessionServices& services, const ResolvedTarget& target, SmartSession& session,
                           const PendingEvent& pending, const std::optional<capture_records::CompanionSemanticEvent>& page_event,
                           std::optional<PageOffset>& page_offset);

// The element a page event describes, placed on the screen.
UiElement map_trigger_geometry(const capture_records::CompanionSemanticEvent& event, const std::optional<UiElement>& automation_element,
                               const std::optional<PageOffset>& page_offset);

std::string_view step_kind_title(NativeStepType kind);

// "step-" and the index, at least four digits.
std::string step_id(std::uint32_t index);

std::optional<FloatRect> map_rect_to_frame(CaptureBackend& backend, const ResolvedTarget& target,
                                           const FloatRect& screen_rect);
std::optional<FloatRect> clamp_rect_to_frame(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                             const FloatRect& rect);

// Removes null members of objects at any depth; emptied containers stay.
void drop_null_members(json::Value& value);

// The label when the element has no usable name.
bool has_visible_text(std::string_view text);

struct InteractionFacts {
  std::string_view step_id;
  NativeStepType kind = NativeStepType::Click;
  std::uint64_t occurred_at_ms = 0;
  CanvasPoint canvas_point;  // before clamping
  double normalized_x = 0;
  double normalized_y = 0;
  std::optional<FloatRect> rect;
  std::string_view label;
};

// The interaction context of a step: the page's own object as the base, the
// step's facts written over it, descriptive members only where the page has
// none.
json::Value build_interaction_context(const std::optional<json::Value>& page_context, const InteractionFacts& facts,
                                      const std::optional<UiElement>& element);

}  // namespace larkpin::smart_capture
