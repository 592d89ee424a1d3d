/*
 * Decides which mouse and keyboard notifications count as input and reduces those to an
 * InputAction; an empty optional means the notification is dropped. Nothing is remembered between
 * calls: the modifier state and the cursor position arrive with each key notification.
 */
#include "capture_backend/input_filter.h"

namespace larkpin::capture_backend {

bool is_skipped_modifier(platform::VirtualKey key) {
  using namespace virtual_key;
  switch (key) {
    case kShift: case kControl: case kLeftWindows: case kRightWindows:
    case kLeftShift: case kRightShift: case kLeftControl: case kRightControl:
      return true;
    default:
      return false;
  }
}

bool is_own_shortcut(platform::VirtualKey key, bool control_down, bool shift_down) {
  using namespace virtual_key;
  return control_down && shift_down && (key == kM || key == kP || key == kR);
}

std::optional<InputAction> mouse_action(const platform::MouseNotification& n) {
  using platform::MouseMessage;
  switch (n.message) {
    case MouseMessage::LeftButtonDown:
    case MouseMessage::RightButtonDown:
    case MouseMessage::MiddleButtonDown:
      return InputAction{NativeStepType::Click, n.point.x, n.point.y, false, false};
    case MouseMessage::Wheel:
    case MouseMessage::HorizontalWheel:
      return InputAction{NativeStepType::Scroll, n.point.x, n.point.y, false, false};
    default:
      return std::nullopt;
  }
}

std::optional<InputAction> key_action(const platform::KeyNotification& n) {
  using platform::KeyMessage;
  // Windows sends the system variant for keys pressed while Alt is held, so those count too.
  // Releases are dropped, which keeps one press from giving two actions.
  if (n.message != KeyMessage::KeyDown && n.message != KeyMessage::SystemKeyDown) return std::nullopt;
  // Only the low 16 bits take part in the comparisons: 0x1000D becomes 13, Enter.
  const platform::VirtualKey key = n.virtual_key & 0xFFFF;
  if (is_skipped_modifier(key)) return std::nullopt;
  if (is_own_shortcut(key, n.control_down, n.shift_down)) return std::nullopt;
  // A press with an unknown cursor position is kept and placed at 0, 0.
  const platform::ScreenPoint at = n.cursor.value_or(platform::ScreenPoint{0, 0});
  const bool special = key == virtual_key::kTab || key == virtual_key::kAlt || key == virtual_key::kEscape;
  return InputAction{NativeStepType::Input, at.x, at.y, key == virtual_key::kEnter, special};
}

}  // namespace larkpin::capture_backend
