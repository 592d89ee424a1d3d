/*
 * Decides whether a parsed number fits an unsigned field and where a word stands in a list,
 * answering with the result or with an Error that has no position yet.
 */
#include "json/internal/primitives.h"

#include <limits>
#include <string>

namespace larkpin::json::internal {

std::string_view unsigned_name(UnsignedKind kind) {
  switch (kind) {
    case UnsignedKind::U16: return "u16";
    case UnsignedKind::U32: return "u32";
    case UnsignedKind::U64: return "u64";
    case UnsignedKind::Usize: return "usize";
  }
  return "u64";
}

static std::uint64_t unsigned_max(UnsignedKind kind) {
  switch (kind) {
    case UnsignedKind::U16: return std::numeric_limits<std::uint16_t>::max();
    case UnsignedKind::U32: return std::numeric_limits<std::uint32_t>::max();
    // U64 and Usize share the 64-bit limit, whatever the width of the platform's size_t.
    default: return std::numeric_limits<std::uint64_t>::max();
  }
}

Result<std::uint64_t> unsigned_from_number(const Number& number, UnsignedKind kind) {
  switch (number.kind) {
    case Number::Kind::Unsigned:
      // For U16 the limit is 65535, so 70000 gives "invalid value: integer `70000`, expected u16".
      if (number.u > unsigned_max(kind))
        return std::unexpected(errors::invalid_value(Unexpected::unsigned_integer(number.u), unsigned_name(kind)));
      return number.u;
    case Number::Kind::Signed:
      return std::unexpected(errors::invalid_value(Unexpected::signed_integer(number.i), unsigned_name(kind)));
    // A float is refused by kind, even when it is whole, such as 5.0.
    case Number::Kind::Float:
      return std::unexpected(errors::invalid_type(Unexpected::floating(number.f), unsigned_name(kind)));
  }
  return 0;
}

Result<std::size_t> match_word(std::string_view word, const Words& words) {
  for (std::size_t k = 0; k < words.words.size(); ++k) {
    // The match is exact, including case, and the first of two equal words wins.
    if (words.words[k] == word) return k;
  }
  return std::unexpected(errors::unknown_variant(word, words.words));
}

}  // namespace larkpin::json::internal
