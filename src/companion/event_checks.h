#pragma once
// The value checks of an accepted semantic event before it reaches the
// capture: what the reader cannot judge (lengths, sizes, the page's address).

#include <optional>
#include <string_view>

#include "companion/semantic_event.h"

namespace larkpin::companion {

namespace event_refusal {
inline constexpr const char* kEventIdLength = "event ID 길이가 잘못되었습니다.";
inline constexpr const char* kViewport = "viewport가 유효하지 않습니다.";
inline constexpr const char* kUrlInvalid = "URL이 유효하지 않습니다.";
inline constexpr const char* kUrlScheme = "http/https URL만 허용됩니다.";
inline constexpr const char* kWindowGeometry = "Chrome window geometry가 유효하지 않습니다.";
}  // namespace event_refusal

// The text of the first check that fails, in their fixed order.
std::optional<std::string_view> event_check_failure(const CompanionSemanticEvent& event);

}  // namespace larkpin::companion
