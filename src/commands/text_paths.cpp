/*
 * Uses the JSON code's UTF-8 check, so one rule serves both.
 */
#include "commands/text_paths.h"

#include "json/internal/utf8.h"

namespace larkpin::commands {

bool is_valid_utf8_text(std::string_view bytes) { return json::internal::is_valid_utf8(bytes); }

}  // namespace larkpin::commands
