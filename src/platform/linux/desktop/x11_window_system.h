#pragma once
// The window system over X11: EWMH for the stacking order, the active window
// and window kinds, ICCCM WM_STATE for minimized windows, RandR for monitors.
//
// Without a window manager there is no client list and no active window: the
// windows are the root's children in stacking order and the foreground is
// unknown. A window manager that publishes no stacking list (xfwm4 while a
// single client is mapped) leaves the stacking to the root's children too,
// each frame standing for the client inside it. X11 has no compositor cloaking; a window the window manager keeps
// unmapped though it is neither minimized nor withdrawn (one on another
// desktop) is the nearest thing and is reported cloaked.

#include <memory>
#include <string>

#include "platform/linux/desktop/x11_connection.h"
#include "platform/window_system.h"

namespace larkpin::platform::linux_desktop {

class X11WindowSystem final : public WindowSystem {
 public:
  // Empty display name: the DISPLAY variable. Without a display every
  // question has an empty answer.
  explicit X11WindowSystem(const std::string& display_name);
  ~X11WindowSystem() override;

  bool connected() const { return x_.ok(); }

  std::vector<WindowHandle> top_level_windows() override;
  bool window_exists(WindowHandle window) override;
  std::optional<WindowFacts> window_facts(WindowHandle window) override;
  std::optional<WindowRects> window_rects(WindowHandle window) override;
  std::uint32_t window_process_id(WindowHandle window) override;
  std::optional<WindowHandle> foreground_window() override;
  std::optional<WindowHandle> window_below(WindowHandle window) override;
  std::optional<WindowHandle> top_level_window_at(ScreenPoint point) override;
  std::optional<MonitorHandle> monitor_at(ScreenPoint point) override;
  std::optional<MonitorHandle> primary_monitor() override;
  std::optional<ScreenRect> monitor_rect(MonitorHandle monitor) override;
  DisplayServer display_server() override;

 private:
  struct Monitor {
    MonitorHandle handle;
    ScreenRect rect;
    bool primary = false;
  };
  std::vector<Monitor> monitors();
  // Bottom to top, as X11 and EWMH order them.
  std::vector<std::uint32_t> windows_bottom_to_top();
  std::vector<std::uint32_t> root_children();
  // The client window inside a top-level (the one with WM_STATE), or the
  // top-level itself.
  xcb_window_t client_of(xcb_window_t top_level);
  // On a desktop of the window manager's other than the one shown.
  bool on_desktop_not_shown(xcb_window_t window);

  X11Connection x_;
  bool randr_ = false;
};

}  // namespace larkpin::platform::linux_desktop
