/*
 * Takes an Origin value through a byte check, the URL parser and tests of scheme, path and host,
 * and returns the host only when is_extension_id accepts it.
 */
#include "companion/origin_check.h"

#include "companion/absolute_url.h"

namespace larkpin::companion {

std::optional<std::string> companion_origin_extension_id(std::optional<std::string_view> origin) {
  if (!origin) return std::nullopt;
  for (char c : *origin) {
    auto b = static_cast<unsigned char>(c);
    // Tab and 0x20 to 0x7E pass; another byte, such as 0xC3, refuses the value before it is
    // parsed.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  auto url = parse_absolute_url(*origin);
  if (!url || url->scheme != "chrome-extension") return std::nullopt;
  if (!url->path.empty() && url->path != "/") return std::nullopt;
  if (!url->host || !is_extension_id(*url->host)) return std::nullopt;
  return url->host;
}

bool is_extension_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

}  // namespace larkpin::companion
