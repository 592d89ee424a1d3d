#pragma once
// Text helpers over UTF-8: trimming Unicode white space (the White_Space
// property) and ASCII lower-casing.

#include <string>
#include <string_view>

namespace larkpin::capture_backend::internal {

// Without Unicode white space at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// Every ASCII capital lowered; other bytes kept.
std::string ascii_lowercase(std::string_view text);

}  // namespace larkpin::capture_backend::internal
