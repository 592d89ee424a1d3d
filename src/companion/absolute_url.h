#pragma once
// The parts of an absolute URL that the link judges (scheme, host, path),
// parsed as browsers parse addresses: leading and trailing spaces and
// controls dropped, tabs and line breaks removed, the scheme lower-cased,
// special schemes requiring a valid host and port. Only as much of the
// standard as the Origin and page-address checks rely on.

#include <optional>
#include <string>
#include <string_view>

namespace larkpin::companion {

struct AbsoluteUrl {
  std::string scheme;               // lower case, without ':'
  std::optional<std::string> host;  // none for an address without authority
  std::string path;                 // "" or starting with '/', dot segments resolved
};

// None when the text is no absolute URL.
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace larkpin::companion
