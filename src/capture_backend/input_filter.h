#pragma once
// Which hook notifications become input events: button presses
// and wheel notches are clicks and scrolls; key presses are input, except
// the modifier keys alone and the program's own shortcuts.

#include <cstdint>
#include <optional>

#include "capture_records/enums.h"
#include "platform/input_source.h"

namespace larkpin::capture_backend {

using capture_records::NativeStepType;

namespace virtual_key {
inline constexpr platform::VirtualKey kTab = 9;
inline constexpr platform::VirtualKey kEnter = 13;
inline constexpr platform::VirtualKey kShift = 16;
inline constexpr platform::VirtualKey kControl = 17;
inline constexpr platform::VirtualKey kAlt = 18;  // VK_MENU
inline constexpr platform::VirtualKey kEscape = 27;
inline constexpr platform::VirtualKey kM = 77;
inline constexpr platform::VirtualKey kP = 80;
inline constexpr platform::VirtualKey kR = 82;
inline constexpr platform::VirtualKey kLeftWindows = 91;
inline constexpr platform::VirtualKey kRightWindows = 92;
inline constexpr platform::VirtualKey kLeftShift = 160;
inline constexpr platform::VirtualKey kRightShift = 161;
inline constexpr platform::VirtualKey kLeftControl = 162;
inline constexpr platform::VirtualKey kRightControl = 163;
inline constexpr platform::VirtualKey kLeftAlt = 164;
inline constexpr platform::VirtualKey kRightAlt = 165;
}  // namespace virtual_key

// An input event before its time stamp.
struct InputAction {
  NativeStepType kind = NativeStepType::Click;  // click, input or scroll
  double x = 0;
  double y = 0;
  bool enter = false;
  bool special_key = false;
  bool operator==(const InputAction&) const = default;
};

// Shift, Ctrl and the Windows keys, with or without a side; not Alt.
bool is_skipped_modifier(platform::VirtualKey key);
// M, P or R while Ctrl and Shift are both down: "Ctrl+Shift+M/P/R".
bool is_own_shortcut(platform::VirtualKey key, bool control_down, bool shift_down);

std::optional<InputAction> mouse_action(const platform::MouseNotification& notification);
std::optional<InputAction> key_action(const platform::KeyNotification& notification);

}  // namespace larkpin::capture_backend
