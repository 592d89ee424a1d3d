#pragma once
// An accessibility element as the capture back-end describes it:
// its texts, role word, bounds and process, and whether it is sensitive.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_backend/target_geometry.h"
#include "platform/accessibility.h"

namespace larkpin::capture_backend {

// What the window system itself found at a point where the accessibility
// layer gave no element: the top-level window there, or none when the point
// is on the bare desktop.
struct PointHit {
  std::optional<platform::WindowHandle> window;
  bool operator==(const PointHit&) const = default;
};

struct UiElement {
  std::optional<FloatRect> bounds;  // screen pixels; only with both sides > 0
  std::optional<std::string> role;  // the role word of the control type
  std::optional<std::string> automation_id;
  std::optional<std::string> name;
  // Carried for step building; this probe leaves them empty.
  std::optional<std::string> fallback_description;
  std::optional<std::string> description;
  std::vector<std::string> ancestor_labels;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::uint32_t> process_id;  // never 0
  // Only on the window-based element of a point: X11 windows need not name
  // their process and the desktop has none, so the window itself then tells
  // whose the element is.
  std::optional<PointHit> point_hit;
  bool sensitive = false;
  bool operator==(const UiElement&) const = default;
};

// Tested in this order; the search stops at the first hit.
inline constexpr std::array<std::string_view, 9> kSensitiveWords = {
    "password", "passcode", "비밀번호", "암호", "secret", "credit card", "card number", "cvv", "security code"};

// The role word of a UI Automation control type id (50000 "button" to 50038
// "separator"); empty for any other id.
std::optional<std::string_view> role_word(std::int32_t control_type);

// The sensitive test on an element's role word and name.
bool is_sensitive_text(const std::optional<std::string>& role, const std::optional<std::string>& name);

// Reads the element's properties into a UiElement; a failed property leaves
// only its own field empty.
UiElement describe_element(const platform::AccessibleElementFacts& facts);

// A window-based element with nothing but its process.
UiElement bare_element(std::optional<std::uint32_t> process_id);
// The window-based element of a point: the window there (none on the bare
// desktop) and its process.
UiElement bare_element_at(std::optional<platform::WindowHandle> window, std::optional<std::uint32_t> process_id);

// Whether an action on the element may be attributed to the target.
bool element_belongs_to_target(const ResolvedTarget& target, const std::optional<UiElement>& element,
                               std::uint32_t own_process_id);

}  // namespace larkpin::capture_backend
