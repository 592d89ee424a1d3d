#pragma once
// Whether a path or a file's bytes are valid UTF-8, for the settings that
// refuse what cannot be stored as text. Paths shown as text go through
// base/utf8_lossy.h instead.

#include <string_view>

namespace larkpin::commands {

bool is_valid_utf8_text(std::string_view bytes);

}  // namespace larkpin::commands
