#pragma once
// Only the companion extension may open the link: the upgrade request's
// Origin must be a Chrome extension origin, chrome-extension:// and an id
// of 32 letters a to p, with no path beyond "/". Any page a browser shows
// could otherwise talk to the loopback port.

#include <optional>
#include <string>
#include <string_view>

namespace larkpin::companion {

inline constexpr const char* kOriginRefusedBody = "Chrome extension Origin만 허용됩니다.";

// The extension id of an acceptable Origin header value; none refuses
// (a missing header included).
std::optional<std::string> companion_origin_extension_id(std::optional<std::string_view> origin);

// A Chrome extension id: 32 letters a to p.
bool is_extension_id(std::string_view text);

}  // namespace larkpin::companion
