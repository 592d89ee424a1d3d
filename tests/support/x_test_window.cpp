// A small X11 client for the desktop tests: one top-level window with a
// title, a process id, a window type and either the test pattern or a solid
// colour, repainted on every exposure. Prints "window <id>" once the window
// is mapped and drawn, "button <n>" for every button pressed on it, and runs
// until standard input closes.
//
//   larkpin_x_test_window --title T --x 10 --y 20 --width 300 --height 200
//       [--pattern SEED | --colour RRGGBB] [--type normal|utility|dock]
//       [--no-pid] [--iconic]

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/x_test_pattern.h"

namespace {

// The defaults stand for options not given; with neither --pattern nor --colour the window shows
// the pattern with seed 0.
struct Args {
  std::string title = "test window";
  int x = 0, y = 0, width = 200, height = 150;
  int seed = 0;
  bool solid = false;
  std::uint32_t colour = 0;
  std::string type = "normal";
  bool pid = true;
  bool iconic = false;
};

// Apart from the two flags, a key takes the next argument as its value, even a key that is not
// known. Numbers go through atoi, so text without a number becomes 0.
Args parse(int argc, char** argv) {
  Args a;
  for (int k = 1; k < argc; ++k) {
    const std::string key = argv[k];
    if (key == "--no-pid") {
      a.pid = false;
      continue;
    }
    if (key == "--iconic") {
      a.iconic = true;
      continue;
    }
    // A key with no value after it ends the parsing; what was read before stands.
    if (k + 1 >= argc) break;
    const std::string value = argv[++k];
    if (key == "--title") a.title = value;
    else if (key == "--x") a.x = std::atoi(value.c_str());
    else if (key == "--y") a.y = std::atoi(value.c_str());
    else if (key == "--width") a.width = std::atoi(value.c_str());
    else if (key == "--height") a.height = std::atoi(value.c_str());
    else if (key == "--pattern") a.seed = std::atoi(value.c_str());
    else if (key == "--type") a.type = value;
    else if (key == "--colour") {
      // Nothing sets this back, so --colour wins over --pattern in either order.
      a.solid = true;
      a.colour = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
    }
  }
  return a;
}

// The 0 lets the server create an atom that does not exist yet. Each call waits for a reply;
// without one the result is XCB_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

void draw(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, const Args& a) {
  // Rows in strips that fit one request.
  const int rows_per_strip = std::max(1, 60000 / (a.width * 4));
  // The default width of 200 takes 800 bytes a row, so a strip has 75 rows and the default height
  // of 150 takes two strips. Above 15000 pixels a row no longer fits in 60000 bytes, and the max
  // keeps the strip at one row.
  std::vector<std::uint8_t> strip;
  for (int y0 = 0; y0 < a.height; y0 += rows_per_strip) {
    const int rows = std::min(rows_per_strip, a.height - y0);
    strip.assign(static_cast<std::size_t>(a.width) * rows * 4, 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < a.width; ++x) {
        std::uint8_t* p = &strip[(static_cast<std::size_t>(y) * a.width + x) * 4];
        if (a.solid) {
          // Bytes go blue, green, red, unused: colour 336699 is stored as 99, 66, 33.
          p[0] = a.colour & 0xFF;
          p[1] = (a.colour >> 8) & 0xFF;
          p[2] = (a.colour >> 16) & 0xFF;
        } else {
          // y0 + y is the row within the window, not the strip, so the pattern runs on unbroken
          // across strips and equals what a test computes from test_pattern.
          const auto px = larkpin::test_support::test_pattern(x, y0 + y, a.seed);
          p[0] = px.b;
          p[1] = px.g;
          p[2] = px.r;
        }
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, a.width, rows, 0, y0, 0, 24,
                  static_cast<std::uint32_t>(strip.size()), strip.data());
  }
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = parse(argc, argv);
  int screen_number = 0;
  // A null name makes xcb take the display from DISPLAY.
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  // The server reads the values in the order of their mask bits, so the background pixel must come
  // before the event mask. The event loop below depends on these three kinds of events.
  const std::uint32_t values[] = {screen->black_pixel,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_BUTTON_PRESS};
  // Depth 24 is paired with the root's visual, so the screen must have a root of depth 24 or the
  // server refuses the window.
  xcb_create_window(c, 24, w, screen->root, static_cast<std::int16_t>(a.x), static_cast<std::int16_t>(a.y),
                    static_cast<std::uint16_t>(a.width), static_cast<std::uint16_t>(a.height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, a.title.size(),
                      a.title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), utf8, 8, a.title.size(), a.title.data());
  // WM_CLASS is two null-terminated strings, instance and class. sizeof counts both nulls, where
  // strlen would stop after the first string.
  const char wm_class[] = "larkpin_x_test_window\0LarkpinTest";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                      wm_class);
  if (a.pid) {
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  // A type other than utility or dock falls back to NORMAL.
  const std::string type_name = "_NET_WM_WINDOW_TYPE_" + std::string(a.type == "utility" ? "UTILITY"
                                                                   : a.type == "dock"  ? "DOCK"
                                                                                       : "NORMAL");
  const xcb_atom_t type = atom(c, type_name.c_str());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
  // WM_NORMAL_HINTS: the position and size are the user's (USPosition, USSize).
  std::uint32_t size_hints[18] = {};
  size_hints[0] = 1 | 2;
  size_hints[1] = static_cast<std::uint32_t>(a.x);
  size_hints[2] = static_cast<std::uint32_t>(a.y);
  size_hints[3] = static_cast<std::uint32_t>(a.width);
  size_hints[4] = static_cast<std::uint32_t>(a.height);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      size_hints);
  // WM_HINTS: input focus wanted; initial state normal or iconic.
  const std::uint32_t wm_hints[9] = {1 | 2, 1, a.iconic ? 3u : 1u, 0, 0, 0, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  // Mapped only after the properties are set, because a window manager reads them when the window
  // asks to be mapped.
  xcb_map_window(c, w);
  xcb_flush(c);

  // The window is announced once both mapped and drawn are true, in whichever order the events
  // come; announced keeps later exposures from printing the line again.
  bool announced = false;
  bool mapped = false;
  bool drawn = false;
  const auto announce = [&] {
    // A round trip: everything sent so far has reached the server.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("window %u\n", w);
    // Output to a pipe is held back in a buffer, so without the flush a waiting test would not see
    // the line.
    std::fflush(stdout);
    announced = true;
  };
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
  // An iconic window is never mapped by a window manager; it is announced
  // once its properties are set.
  if (a.iconic) announce();
  for (;;) {
    // The queue is emptied before poll, because waiting for a reply can already have pulled events
    // off the socket; poll would not report those and could sleep on them.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      // The top bit only marks events another client sent, so it is masked off before comparing.
      const std::uint8_t type_code = e->response_type & 0x7F;
      if (type_code == XCB_MAP_NOTIFY) mapped = true;
      // count is the number of Expose events still to follow; waiting for 0 repaints the whole
      // window once per batch.
      if (type_code == XCB_EXPOSE && reinterpret_cast<xcb_expose_event_t*>(e)->count == 0) {
        draw(c, w, gc, a);
        drawn = true;
      }
      if (type_code == XCB_BUTTON_PRESS) {
        std::printf("button %u\n", reinterpret_cast<xcb_button_press_event_t*>(e)->detail);
        std::fflush(stdout);
      }
      if (mapped && drawn && !announced) announce();
      std::free(e);
    }
    // A lost connection must end the loop here, since it brings no more events.
    if (xcb_connection_has_error(c)) return 1;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[64];
      // The bytes themselves are ignored; only end of input or a read error ends the program.
      if (read(0, buf, sizeof buf) <= 0) break;
    }
  }
  xcb_disconnect(c);
  return 0;
}
