#pragma once
// Rules shared by the text and the tree readers: how a parsed number meets an
// unsigned field, and how a word is matched.

#include <cstdint>
#include <string_view>

#include "json/de.h"

namespace larkpin::json::internal {

std::string_view unsigned_name(UnsignedKind kind);
Result<std::uint64_t> unsigned_from_number(const Number& number, UnsignedKind kind);
// The position of word in words, or the unknown-variant failure.
Result<std::size_t> match_word(std::string_view word, const Words& words);

}  // namespace larkpin::json::internal
