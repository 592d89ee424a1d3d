#pragma once
// The windowing facility as the capture back-end asks it: top-level windows
// in z-order with what each one reports about itself, the foreground window,
// the window under a point and the monitors. The layer only answers; which
// windows may be captured, and what a missing answer means, is decided in
// capture_backend.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::platform {

// A top-level window, by the value the platform gives it (an X11 window id,
// an HWND). The value is also the window id of the web interface.
struct WindowHandle {
  std::int64_t value = 0;
  auto operator<=>(const WindowHandle&) const = default;
};

// A monitor, by a value that stays the same while the monitor exists.
struct MonitorHandle {
  std::int64_t value = 0;
  auto operator<=>(const MonitorHandle&) const = default;
};

// Edges in screen pixels; right and bottom are exclusive.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// What a top-level window reports about itself at one moment.
struct WindowFacts {
  // Its title in UTF-8 (base/utf8_lossy.h: one U+FFFD per invalid sequence); not trimmed.
  std::string title;
  // The window asked to be shown (it may be covered or minimized).
  bool visible = false;
  bool minimized = false;
  // A helper window that is not listed among the applications (tool
  // palettes, menus, tooltips, docks).
  bool tool_window = false;
  // Kept off the screen though shown and not minimized: by the compositor
  // while still mapped, or by the window manager while another desktop is
  // shown; empty when the platform has no such notion or the question could
  // not be answered.
  std::optional<bool> cloaked;
  // The owning process; 0 when unknown.
  std::uint32_t process_id = 0;
};

// The two rectangles of a window: the visible frame (the compositor's
// extended frame bounds, or the window manager's frame) and the window's own
// rectangle. Either may be missing or empty.
struct WindowRects {
  std::optional<ScreenRect> frame_bounds;
  std::optional<ScreenRect> window_rect;
};

// The display server the desktop runs on, as far as it decides what a client
// may read.
enum class DisplayServer : std::uint8_t {
  // An X server that lets any client read the screen's pixels and the input.
  X11,
  // A Wayland compositor's X server for X clients: it gives a client neither
  // the pixels of other clients (a grab of the screen is black) nor global
  // input.
  XWayland,
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Every top-level window, topmost first.
  virtual std::vector<WindowHandle> top_level_windows() = 0;
  // False once the window is gone (or the handle never named one).
  virtual bool window_exists(WindowHandle window) = 0;
  // Empty when the window is gone.
  virtual std::optional<WindowFacts> window_facts(WindowHandle window) = 0;
  // Empty when the window is gone.
  virtual std::optional<WindowRects> window_rects(WindowHandle window) = 0;
  // The owning process alone; 0 when unknown or the window is gone.
  virtual std::uint32_t window_process_id(WindowHandle window) = 0;

  // The window with the keyboard focus; empty when there is none or the
  // platform cannot tell.
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // The next top-level window below this one in z-order.
  virtual std::optional<WindowHandle> window_below(WindowHandle window) = 0;
  // The topmost visible top-level window under a screen point.
  virtual std::optional<WindowHandle> top_level_window_at(ScreenPoint point) = 0;

  // The monitor whose rectangle holds the point; empty when none does.
  virtual std::optional<MonitorHandle> monitor_at(ScreenPoint point) = 0;
  virtual std::optional<MonitorHandle> primary_monitor() = 0;
  // Empty when the monitor cannot be queried.
  virtual std::optional<ScreenRect> monitor_rect(MonitorHandle monitor) = 0;

  // Asked of the server itself: the session's environment variables only
  // hint at it.
  virtual DisplayServer display_server() = 0;
};

}  // namespace larkpin::platform
