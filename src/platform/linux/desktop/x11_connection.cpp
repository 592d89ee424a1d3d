#include "platform/linux/desktop/x11_connection.h"

#include <cstdlib>
#include <cstring>

namespace larkpin::platform::linux_desktop {

X11Connection::X11Connection(const std::string& display_name) {
  int screen_number = 0;
  connection_ = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  if (xcb_connection_has_error(connection_) != 0) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int k = 0; k < screen_number && it.rem > 0; ++k) xcb_screen_next(&it);
  if (it.rem == 0) return;
  screen_ = it.data;
  root_ = screen_->root;

  atoms_.net_client_list = intern("_NET_CLIENT_LIST");
  atoms_.net_client_list_stacking = intern("_NET_CLIENT_LIST_STACKING");
  atoms_.net_active_window = intern("_NET_ACTIVE_WINDOW");
  atoms_.net_current_desktop = intern("_NET_CURRENT_DESKTOP");
  atoms_.net_wm_desktop = intern("_NET_WM_DESKTOP");
  atoms_.net_supporting_wm_check = intern("_NET_SUPPORTING_WM_CHECK");
  atoms_.net_wm_pid = intern("_NET_WM_PID");
  atoms_.net_wm_name = intern("_NET_WM_NAME");
  atoms_.net_wm_state = intern("_NET_WM_STATE");
  atoms_.net_wm_state_hidden = intern("_NET_WM_STATE_HIDDEN");
  atoms_.net_wm_window_type = intern("_NET_WM_WINDOW_TYPE");
  for (const char* type : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                           "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
                           "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                           "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"}) {
    atoms_.tool_window_types.push_back(intern(type));
  }
  atoms_.wm_state = intern("WM_STATE");
  atoms_.utf8_string = intern("UTF8_STRING");
  atoms_.gtk_frame_extents = intern("_GTK_FRAME_EXTENTS");
}

X11Connection::~X11Connection() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool X11Connection::ok() const {
  return connection_ != nullptr && xcb_connection_has_error(connection_) == 0 && screen_ != nullptr;
}

xcb_atom_t X11Connection::intern(const char* name) {
  auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
  return reply ? reply->atom : XCB_NONE;
}

std::optional<std::vector<std::uint32_t>> X11Connection::cardinals(xcb_window_t window, xcb_atom_t property) {
  if (!ok() || property == XCB_NONE) return std::nullopt;
  auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_NONE || reply->format != 32) return std::nullopt;
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int n = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(data, data + n);
}

std::optional<std::string> X11Connection::text(xcb_window_t window, xcb_atom_t property, xcb_atom_t* type) {
  if (!ok() || property == XCB_NONE) return std::nullopt;
  auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
  if (!reply || reply->type == XCB_NONE || reply->format != 8) return std::nullopt;
  if (type != nullptr) *type = reply->type;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

bool X11Connection::window_manager_running() {
  const auto check = cardinals(root_, atoms_.net_supporting_wm_check);
  if (!check || check->empty() || (*check)[0] == XCB_NONE) return false;
  const auto self = cardinals((*check)[0], atoms_.net_supporting_wm_check);
  return self && !self->empty() && (*self)[0] == (*check)[0];
}

std::optional<xcb_window_t> X11Connection::top_level_ancestor(xcb_window_t window) {
  if (!ok()) return std::nullopt;
  xcb_window_t current = window;
  // Window managers nest clients a few levels deep at most.
  for (int depth = 0; depth < 16; ++depth) {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
    if (!tree) return std::nullopt;
    if (tree->parent == root_ || tree->parent == XCB_NONE) return current;
    current = tree->parent;
  }
  return current;
}

std::optional<ScreenRect> X11Connection::root_rect(xcb_window_t window, bool include_border) {
  if (!ok()) return std::nullopt;
  auto geometry_cookie = xcb_get_geometry(connection_, window);
  auto origin_cookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometry_cookie, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(connection_, origin_cookie, nullptr));
  if (!geometry || !origin) return std::nullopt;
  const std::int32_t border = include_border ? geometry->border_width : 0;
  const std::int32_t left = origin->dst_x - border;
  const std::int32_t top = origin->dst_y - border;
  return ScreenRect{left, top, left + geometry->width + 2 * border, top + geometry->height + 2 * border};
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace larkpin::platform::linux_desktop
