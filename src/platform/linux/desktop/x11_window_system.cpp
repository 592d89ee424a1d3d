#include "platform/linux/desktop/x11_window_system.h"

#include <xcb/randr.h>

#include <algorithm>
#include <deque>

#include "base/utf8_lossy.h"
#include "platform/linux/desktop/xwayland_check.h"

namespace larkpin::platform::linux_desktop {

namespace {

constexpr std::uint32_t kIconicState = 3;  // ICCCM WM_STATE

xcb_window_t to_xid(WindowHandle handle) {
  // X11 window ids use 29 bits; anything else names no window.
  if (handle.value <= 0 || handle.value > 0x1FFFFFFF) return XCB_NONE;
  return static_cast<xcb_window_t>(handle.value);
}

bool holds(const ScreenRect& r, double x, double y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

X11WindowSystem::X11WindowSystem(const std::string& display_name) : x_(display_name) {
  if (!x_.ok()) return;
  auto cookie = xcb_randr_query_version(x_.get(), 1, 5);
  XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(x_.get(), cookie, nullptr));
  randr_ = version && (version->major_version > 1 || version->minor_version >= 5);
}

X11WindowSystem::~X11WindowSystem() = default;

std::vector<WindowHandle> X11WindowSystem::top_level_windows() {
  std::vector<WindowHandle> out;
  if (!x_.ok()) return out;
  const std::vector<std::uint32_t> bottom_to_top = windows_bottom_to_top();
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend(); ++it) out.push_back(WindowHandle{*it});
  return out;
}

std::vector<std::uint32_t> X11WindowSystem::windows_bottom_to_top() {
  if (!x_.window_manager_running()) return root_children();
  if (auto stacking = x_.cardinals(x_.root(), x_.atoms().net_client_list_stacking)) return std::move(*stacking);
  const auto clients = x_.cardinals(x_.root(), x_.atoms().net_client_list);
  auto listed = [&clients](std::uint32_t w) { return std::find(clients->begin(), clients->end(), w) != clients->end(); };
  // No stacking list (xfwm4 while one client is mapped, window managers
  // that keep none): the root's children stack, each frame standing for its
  // client.
  std::vector<std::uint32_t> in_tree;
  for (std::uint32_t child : root_children()) {
    const std::uint32_t client = clients && listed(child) ? child : client_of(child);
    if (!clients || listed(client)) in_tree.push_back(client);
  }
  if (!clients) return in_tree;
  // A listed client its frame does not lead to (no WM_STATE, or nested
  // deeper than frames go) is still a window of the desktop: below the
  // others, in the order the list gives.
  std::vector<std::uint32_t> out;
  for (std::uint32_t client : *clients) {
    if (std::find(in_tree.begin(), in_tree.end(), client) == in_tree.end()) out.push_back(client);
  }
  out.insert(out.end(), in_tree.begin(), in_tree.end());
  return out;
}

std::vector<std::uint32_t> X11WindowSystem::root_children() {
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.get(), xcb_query_tree(x_.get(), x_.root()), nullptr));
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return std::vector<std::uint32_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

bool X11WindowSystem::window_exists(WindowHandle window) {
  const xcb_window_t xid = to_xid(window);
  if (!x_.ok() || xid == XCB_NONE) return false;
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x_.get(), xcb_get_window_attributes(x_.get(), xid), nullptr));
  return attributes != nullptr;
}

std::optional<WindowFacts> X11WindowSystem::window_facts(WindowHandle window) {
  const xcb_window_t xid = to_xid(window);
  if (!x_.ok() || xid == XCB_NONE) return std::nullopt;
  const Atoms& a = x_.atoms();
  XcbReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x_.get(), xcb_get_window_attributes(x_.get(), xid), nullptr));
  if (!attributes) return std::nullopt;

  WindowFacts facts;
  xcb_atom_t name_type = XCB_NONE;
  if (auto name = x_.text(xid, a.net_wm_name)) {
    facts.title = utf8_lossy(*name);
  } else if (auto legacy = x_.text(xid, XCB_ATOM_WM_NAME, &name_type)) {
    // STRING is Latin-1; UTF8_STRING and COMPOUND_TEXT are taken as UTF-8
    // (their ASCII part, which is what titles mostly hold, reads the same).
    facts.title = name_type == XCB_ATOM_STRING ? latin1_to_utf8(*legacy) : utf8_lossy(*legacy);
  }

  const auto wm_state = x_.cardinals(xid, a.wm_state);
  const bool iconic = wm_state && !wm_state->empty() && (*wm_state)[0] == kIconicState;
  bool hidden = false;
  if (auto states = x_.cardinals(xid, a.net_wm_state)) {
    hidden = std::find(states->begin(), states->end(), a.net_wm_state_hidden) != states->end();
  }
  // A window is shown from its application's side once it is mapped; a
  // window manager keeps a minimized one iconic (and may unmap it). Window
  // managers mark the windows of the desktops not shown iconic too (openbox
  // does), but those are not minimized.
  const bool input_output = attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  facts.visible = input_output && (attributes->map_state != XCB_MAP_STATE_UNMAPPED || iconic);
  facts.minimized = hidden || (iconic && !on_desktop_not_shown(xid));

  facts.tool_window = attributes->override_redirect != 0;
  if (auto types = x_.cardinals(xid, a.net_wm_window_type)) {
    for (std::uint32_t type : *types) {
      if (std::find(a.tool_window_types.begin(), a.tool_window_types.end(), type) != a.tool_window_types.end()) {
        facts.tool_window = true;
      }
    }
  }
  // Shown and not minimized, yet not on the screen: the window manager keeps
  // it unmapped (on another desktop, say), so nothing under the pointer is
  // it and it cannot be grabbed.
  facts.cloaked = facts.visible && !facts.minimized && attributes->map_state != XCB_MAP_STATE_VIEWABLE;
  facts.process_id = window_process_id(window);
  return facts;
}

bool X11WindowSystem::on_desktop_not_shown(xcb_window_t window) {
  constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
  const auto desktop = x_.cardinals(window, x_.atoms().net_wm_desktop);
  const auto current = x_.cardinals(x_.root(), x_.atoms().net_current_desktop);
  if (!desktop || desktop->empty() || !current || current->empty()) return false;
  return (*desktop)[0] != kEveryDesktop && (*desktop)[0] != (*current)[0];
}

std::optional<WindowRects> X11WindowSystem::window_rects(WindowHandle window) {
  const xcb_window_t xid = to_xid(window);
  if (!x_.ok() || xid == XCB_NONE) return std::nullopt;
  const auto own = x_.root_rect(xid, false);
  if (!own) return std::nullopt;
  WindowRects rects;
  rects.window_rect = own;
  const auto ancestor = x_.top_level_ancestor(xid);
  if (ancestor && *ancestor != xid) {
    // A window manager's frame: the title bar and borders as shown.
    rects.frame_bounds = x_.root_rect(*ancestor, true);
  } else if (auto extents = x_.cardinals(xid, x_.atoms().gtk_frame_extents); extents && extents->size() == 4) {
    // Client-side decorations draw their shadow inside the window; the
    // visible frame is the window without it (left, right, top, bottom).
    rects.frame_bounds = ScreenRect{own->left + static_cast<std::int32_t>((*extents)[0]),
                                    own->top + static_cast<std::int32_t>((*extents)[2]),
                                    own->right - static_cast<std::int32_t>((*extents)[1]),
                                    own->bottom - static_cast<std::int32_t>((*extents)[3])};
  }
  return rects;
}

std::uint32_t X11WindowSystem::window_process_id(WindowHandle window) {
  const xcb_window_t xid = to_xid(window);
  if (xid == XCB_NONE) return 0;
  const auto pid = x_.cardinals(xid, x_.atoms().net_wm_pid);
  return pid && !pid->empty() ? (*pid)[0] : 0;
}

std::optional<WindowHandle> X11WindowSystem::foreground_window() {
  if (!x_.ok() || !x_.window_manager_running()) return std::nullopt;
  const auto active = x_.cardinals(x_.root(), x_.atoms().net_active_window);
  if (!active || active->empty() || (*active)[0] == XCB_NONE) return std::nullopt;
  return WindowHandle{(*active)[0]};
}

std::optional<WindowHandle> X11WindowSystem::window_below(WindowHandle window) {
  const auto windows = top_level_windows();
  const auto it = std::find(windows.begin(), windows.end(), window);
  if (it == windows.end() || it + 1 == windows.end()) return std::nullopt;
  return *(it + 1);
}

xcb_window_t X11WindowSystem::client_of(xcb_window_t top_level) {
  if (x_.cardinals(top_level, x_.atoms().wm_state)) return top_level;
  // Breadth first through the frame; clients sit one or two levels down.
  std::deque<std::pair<xcb_window_t, int>> queue{{top_level, 0}};
  while (!queue.empty()) {
    const auto [w, depth] = queue.front();
    queue.pop_front();
    if (depth > 0 && x_.cardinals(w, x_.atoms().wm_state)) return w;
    if (depth >= 4) continue;
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.get(), xcb_query_tree(x_.get(), w), nullptr));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int k = xcb_query_tree_children_length(tree.get()) - 1; k >= 0; --k) queue.emplace_back(children[k], depth + 1);
  }
  return top_level;
}

std::optional<WindowHandle> X11WindowSystem::top_level_window_at(ScreenPoint point) {
  if (!x_.ok()) return std::nullopt;
  const auto x = static_cast<std::int16_t>(std::clamp(point.x, -32768.0, 32767.0));
  const auto y = static_cast<std::int16_t>(std::clamp(point.y, -32768.0, 32767.0));
  // The server's own hit test: the root's child under the point, honouring
  // stacking and window shapes.
  auto cookie = xcb_translate_coordinates(x_.get(), x_.root(), x_.root(), x, y);
  XcbReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(x_.get(), cookie, nullptr));
  if (!reply || reply->child == XCB_NONE) return std::nullopt;
  return WindowHandle{client_of(reply->child)};
}

std::vector<X11WindowSystem::Monitor> X11WindowSystem::monitors() {
  std::vector<Monitor> out;
  if (!x_.ok()) return out;
  if (randr_) {
    auto cookie = xcb_randr_get_monitors(x_.get(), x_.root(), 1);
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(x_.get(), cookie, nullptr));
    if (reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        out.push_back(Monitor{MonitorHandle{m->name}, ScreenRect{m->x, m->y, m->x + m->width, m->y + m->height},
                              m->primary != 0});
      }
    }
  }
  if (out.empty()) {
    // Without RandR the screen is the one monitor.
    const xcb_screen_t* s = x_.screen();
    out.push_back(Monitor{MonitorHandle{1}, ScreenRect{0, 0, s->width_in_pixels, s->height_in_pixels}, true});
  }
  return out;
}

std::optional<MonitorHandle> X11WindowSystem::monitor_at(ScreenPoint point) {
  for (const auto& m : monitors())
    if (holds(m.rect, point.x, point.y)) return m.handle;
  return std::nullopt;
}

std::optional<MonitorHandle> X11WindowSystem::primary_monitor() {
  const auto all = monitors();
  for (const auto& m : all)
    if (m.primary) return m.handle;
  if (!all.empty()) return all.front().handle;
  return std::nullopt;
}

std::optional<ScreenRect> X11WindowSystem::monitor_rect(MonitorHandle monitor) {
  for (const auto& m : monitors())
    if (m.handle == monitor) return m.rect;
  return std::nullopt;
}

DisplayServer X11WindowSystem::display_server() {
  if (x_.ok() && is_xwayland_server(x_.get(), x_.root())) return DisplayServer::XWayland;
  return DisplayServer::X11;
}

}  // namespace larkpin::platform::linux_desktop
