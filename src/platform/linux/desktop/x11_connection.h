#pragma once
// One xcb connection with the atoms and extensions the desktop classes use.
// xcb reports errors per request, so nothing here touches Xlib's
// process-wide error handler (which the GTK shell owns). An xcb connection
// may be used from several threads at once.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace larkpin::platform::linux_desktop {

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

struct Atoms {
  xcb_atom_t net_client_list = XCB_NONE;
  xcb_atom_t net_client_list_stacking = XCB_NONE;
  xcb_atom_t net_active_window = XCB_NONE;
  xcb_atom_t net_current_desktop = XCB_NONE;
  xcb_atom_t net_wm_desktop = XCB_NONE;
  xcb_atom_t net_supporting_wm_check = XCB_NONE;
  xcb_atom_t net_wm_pid = XCB_NONE;
  xcb_atom_t net_wm_name = XCB_NONE;
  xcb_atom_t net_wm_state = XCB_NONE;
  xcb_atom_t net_wm_state_hidden = XCB_NONE;
  xcb_atom_t net_wm_window_type = XCB_NONE;
  std::vector<xcb_atom_t> tool_window_types;  // dock, desktop, toolbar, menu, utility, …
  xcb_atom_t wm_state = XCB_NONE;
  xcb_atom_t utf8_string = XCB_NONE;
  xcb_atom_t gtk_frame_extents = XCB_NONE;
};

class X11Connection {
 public:
  // Connects to the display (the DISPLAY variable when empty). A failed
  // connection gives an object whose ok() is false.
  explicit X11Connection(const std::string& display_name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  bool ok() const;
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  const xcb_screen_t* screen() const { return screen_; }
  const Atoms& atoms() const { return atoms_; }

  // Property values (32-bit items or bytes); empty when the property is
  // missing or the window is gone.
  std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window, xcb_atom_t property);
  std::optional<std::string> text(xcb_window_t window, xcb_atom_t property, xcb_atom_t* type = nullptr);

  // A window manager is running when the root names a check window that
  // names itself.
  bool window_manager_running();

  // The child of the root that holds the window (the window manager's frame,
  // or the window itself); empty when the window is gone.
  std::optional<xcb_window_t> top_level_ancestor(xcb_window_t window);

  std::optional<ScreenRect> root_rect(xcb_window_t window, bool include_border);

 private:
  xcb_atom_t intern(const char* name);
  xcb_connection_t* connection_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  Atoms atoms_;
};

// Latin-1 bytes (the STRING type of X properties) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace larkpin::platform::linux_desktop
