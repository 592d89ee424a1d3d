/*
 * Tries to name the window's pixmap over a short-lived connection and takes the server's verdict
 * as the answer.
 */
#include "support/x_redirection.h"

#include <xcb/composite.h>

#include <cstdlib>

namespace larkpin::test_support {

bool window_redirected(const std::string& display, std::uint32_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool redirected = false;
  if (xcb_connection_has_error(c) == 0) {
    // The extension answers a client only once it has said its version.
    std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Waits for the server; no error means the pixmap was named. A window id the server does not
    // know gives an error and so counts as not redirected.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
    redirected = error == nullptr;
    std::free(error);
    if (redirected) xcb_free_pixmap(c, pixmap);
  }
  xcb_disconnect(c);
  return redirected;
}

}  // namespace larkpin::test_support
