#include "platform/linux/desktop/xwayland_check.h"

#include <xcb/randr.h>

#include <cstring>
#include <string_view>

#include "platform/linux/desktop/x11_connection.h"

namespace larkpin::platform::linux_desktop {

namespace {

constexpr std::string_view kXwayland = "XWAYLAND";

bool has_xwayland_extension(xcb_connection_t* c) {
  auto cookie = xcb_query_extension(c, static_cast<std::uint16_t>(kXwayland.size()), kXwayland.data());
  XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(c, cookie, nullptr));
  return reply && reply->present;
}

bool has_xwayland_output(xcb_connection_t* c, xcb_window_t root) {
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(
      xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
  if (!resources) return false;
  const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
  const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
    if (!info) continue;
    const std::string_view name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    if (name.starts_with(kXwayland)) return true;
  }
  return false;
}

}  // namespace

bool is_xwayland_server(xcb_connection_t* connection, xcb_window_t root) {
  return has_xwayland_extension(connection) || has_xwayland_output(connection, root);
}

}  // namespace larkpin::platform::linux_desktop
