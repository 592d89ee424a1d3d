#pragma once
// The accessibility tree as the capture back-end asks it: the element with
// the keyboard focus and the element under a screen point, with the
// properties the probe reads. Role words, trimming and the sensitive-element
// rule belong to capture_backend.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_system.h"

namespace larkpin::platform {

// The properties of one element. Every field is empty when its own query
// failed, independently of the others.
struct AccessibleElementFacts {
  std::optional<std::string> name;  // UTF-8, as reported (untrimmed)
  // The element's kind as a UI Automation control type id (50000 button,
  // 50004 edit, …); a platform with other roles maps them onto these ids.
  std::optional<std::int32_t> control_type;
  std::optional<std::string> automation_id;
  std::optional<ScreenRect> bounding_rectangle;
  std::optional<bool> is_password;
  std::optional<std::uint32_t> process_id;
};

// One thread's connection to the accessibility service. Its queries are
// made on the thread that created it.
class AutomationClient {
 public:
  virtual ~AutomationClient() = default;
  // Empty when there is no focused element or the query failed.
  virtual std::optional<AccessibleElementFacts> focused_element() = 0;
  // The innermost element at the point; empty when none or the query failed.
  virtual std::optional<AccessibleElementFacts> element_at(std::int32_t x, std::int32_t y) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // A client for the calling thread; null when the service cannot be reached.
  virtual std::unique_ptr<AutomationClient> create_client() = 0;
};

}  // namespace larkpin::platform
