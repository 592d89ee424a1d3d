#pragma once
// Desktop-wide mouse and keyboard notifications, as low-level hooks deliver
// them: every button, wheel and key notification of every application,
// observed without being taken away from them. Which notifications become
// input events is decided in capture_backend.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window_system.h"

namespace larkpin::platform {

enum class MouseMessage {
  LeftButtonDown,
  RightButtonDown,
  MiddleButtonDown,
  OtherButtonDown,  // the extra (back/forward) buttons
  ButtonUp,
  Wheel,            // one notch of the vertical wheel
  HorizontalWheel,  // one notch of the horizontal wheel
  Move,
};

struct MouseNotification {
  MouseMessage message = MouseMessage::Move;
  ScreenPoint point;  // where the pointer was
};

enum class KeyMessage {
  KeyDown,
  SystemKeyDown,  // a key pressed while Alt is held, or F10
  KeyUp,
  SystemKeyUp,
};

// Windows virtual-key codes are the key vocabulary: 8 Backspace, 9 Tab,
// 13 Enter, 16/17/18 Shift/Ctrl/Alt without a side, 27 Escape, 32 space,
// 48–57 digits, 65–90 letters, 91/92 left/right Windows (Super) key,
// 160–165 left/right Shift, Ctrl and Alt; a platform maps its own key
// symbols onto them.
using VirtualKey = std::uint32_t;

struct KeyNotification {
  KeyMessage message = KeyMessage::KeyDown;
  VirtualKey virtual_key = 0;
  // Whether either Ctrl key / either Shift key was down when this key
  // notification happened (the notified key itself included).
  bool control_down = false;
  bool shift_down = false;
  // The pointer position at the key press; empty when it cannot be read.
  std::optional<ScreenPoint> cursor;
};

// Receives the notifications on the thread that pumps the hooks.
class InputHookHandler {
 public:
  virtual ~InputHookHandler() = default;
  virtual void on_mouse(const MouseNotification& notification) = 0;
  virtual void on_key(const KeyNotification& notification) = 0;
};

// The hooks installed by one thread. Destroying the object removes the hooks
// that were installed, the mouse hook first.
class InputHooks {
 public:
  virtual ~InputHooks() = default;
  virtual bool mouse_hook_installed() const = 0;
  virtual bool keyboard_hook_installed() const = 0;
  // Delivers notifications to the handler on the calling thread (the one
  // that installed the hooks) until post_quit is called.
  virtual void pump() = 0;
  // Ends pump; callable from any thread, before or during pump.
  virtual void post_quit() = 0;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Installs a mouse and a keyboard hook for the calling thread. Never null;
  // the result tells which hooks exist.
  virtual std::unique_ptr<InputHooks> install_hooks(InputHookHandler& handler) = 0;
};

}  // namespace larkpin::platform
