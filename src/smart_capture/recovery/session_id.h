#pragma once
// Session folder names: a UUID in one of its usual written forms.

#include <optional>
#include <string>
#include <string_view>

namespace larkpin::smart_capture {

// 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or the
// URN form "urn:uuid:…"; hex digits in either case.
bool is_accepted_uuid_text(std::string_view text);
// The hyphenated lower-case form of an accepted text.
std::optional<std::string> hyphenated_lower_uuid(std::string_view text);

}  // namespace larkpin::smart_capture
