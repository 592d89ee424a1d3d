#pragma once
// Whether an X server is XWayland. A newer XWayland announces itself with an
// extension of its own; every one names its RandR outputs XWAYLAND0,
// XWAYLAND1, … (22.1 has no such extension). WAYLAND_DISPLAY and
// XDG_SESSION_TYPE describe the session the program was started in, not
// the server it reached, so they are not asked.

#include <xcb/xcb.h>

namespace larkpin::platform::linux_desktop {

bool is_xwayland_server(xcb_connection_t* connection, xcb_window_t root);

}  // namespace larkpin::platform::linux_desktop
