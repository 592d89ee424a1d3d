#pragma once
// Unicode White_Space (the property, not only ASCII blanks): trimming the
// names, titles and service texts that reach records and messages.

#include <string_view>

namespace larkpin {

bool is_unicode_white_space(char32_t code_point);

// Without Unicode white space at both ends. Invalid bytes decode to U+FFFD,
// which is no white space, so trimming stops at them from either end.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace larkpin
