#pragma once
// The accessibility tree as libatspi shows it, inside the probe process: the
// element at a point, the focused element (from the focus events it has
// seen, else by searching the active window), and an element's properties
// with its role mapped onto a UI Automation control type id.

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>

#include "platform/accessibility.h"

namespace larkpin::platform::linux_desktop::atspi_tree {

// The control type id of an AT-SPI role; empty for roles without one.
std::optional<std::int32_t> control_type_of_role(AtspiRole role);

class Tree {
 public:
  // Connects to the accessibility bus and starts listening for focus
  // changes; ok() is false when the bus cannot be reached.
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  bool ok() const { return desktop_ != nullptr; }

  // process_id: the owner of the window at the point or in front, 0 when
  // unknown; it narrows the search to that application.
  std::optional<AccessibleElementFacts> element_at(std::int32_t x, std::int32_t y, std::uint32_t process_id);
  std::optional<AccessibleElementFacts> focused_element(std::uint32_t process_id);

 private:
  static void on_focus_event(AtspiEvent* event, void* self);
  AtspiAccessible* desktop_ = nullptr;
  AtspiEventListener* listener_ = nullptr;
  AtspiAccessible* focused_ = nullptr;  // the last element that gained the focus
};

AccessibleElementFacts describe(AtspiAccessible* element);

}  // namespace larkpin::platform::linux_desktop::atspi_tree
