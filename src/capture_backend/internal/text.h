#pragma once
// ASCII lower-casing of UTF-8 text.

#include <string>
#include <string_view>

namespace larkpin::capture_backend::internal {

// Every ASCII capital lowered; other bytes kept.
std::string ascii_lowercase(std::string_view text);

}  // namespace larkpin::capture_backend::internal
