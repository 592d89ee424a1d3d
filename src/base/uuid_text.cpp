/*
 * Recognises a UUID by its length first, then by the fixed characters of the form that has that
 * length, and reduces it to its bare hex digits. Both public functions go through this one
 * reduction, so a text that one accepts always gets a result from the other.
 */
#include "base/uuid_text.h"

#include <cctype>

namespace larkpin {

namespace {

// The cast matters: isxdigit is undefined for negative values, which a signed char gives for bytes
// from 0x80 up.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The 32 digits of a hyphenated 36-character text, or nothing.
std::optional<std::string> digits_of_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t k = 0; k < 36; ++k) {
    bool hyphen_place = k == 8 || k == 13 || k == 18 || k == 23;
    if (hyphen_place) {
      if (text[k] != '-') return std::nullopt;
    } else {
      if (!is_hex(text[k])) return std::nullopt;
      digits += text[k];
    }
  }
  return digits;
}

std::optional<std::string> digits_of(std::string_view text) {
  if (text.size() == 32) {
    for (char c : text) {
      if (!is_hex(c)) return std::nullopt;
    }
    return std::string(text);
  }
  if (text.size() == 36) return digits_of_hyphenated(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return digits_of_hyphenated(text.substr(1, 36));
  // Nine prefix characters and 36 of UUID make 45. The prefix must be lower case, though the
  // digits may be either.
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") return digits_of_hyphenated(text.substr(9));
  return std::nullopt;
}

}  // namespace

bool is_uuid_text(std::string_view text) { return digits_of(text).has_value(); }

std::optional<std::string> hyphenated_lower_uuid(std::string_view text) {
  auto digits = digits_of(text);
  if (!digits) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k < 32; ++k) {
    // k counts digits, not output characters, so the later places differ from the 13, 18 and 23
    // tested above: digit 12 lands after one hyphen, at 13.
    if (k == 8 || k == 12 || k == 16 || k == 20) out += '-';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>((*digits)[k])));
  }
  return out;
}

}  // namespace larkpin
