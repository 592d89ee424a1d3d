#pragma once
// How much of a rejected value a failure text quotes. A value that comes
// from outside can be as large as the message that carried it; echoing it
// whole would make every rejection as large as the attack. Values up to
// kShownValueChars characters are quoted whole, longer ones are cut there
// (never inside a UTF-8 sequence) and end with "…".

#include <cstddef>
#include <string>
#include <string_view>

namespace larkpin {

inline constexpr std::size_t kShownValueChars = 64;

// The text itself, or its first kShownValueChars characters followed by "…".
// Bytes that are not valid UTF-8 count one character each, so the result
// never holds more than 4 * kShownValueChars bytes of the value.
std::string shown_value(std::string_view text);

}  // namespace larkpin
