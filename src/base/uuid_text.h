#pragma once
// A UUID in one of its usual written forms: session folder names, the ids
// a service answers with.

#include <optional>
#include <string>
#include <string_view>

namespace larkpin {

// 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or the
// URN form "urn:uuid:…"; hex digits in either case.
bool is_uuid_text(std::string_view text);
// The hyphenated lower-case form of an accepted text.
std::optional<std::string> hyphenated_lower_uuid(std::string_view text);

}  // namespace larkpin
