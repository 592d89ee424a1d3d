/*
 * Reads a UUID in any of its accepted spellings and writes it in one, and separately turns
 * arbitrary bytes into valid UTF-8. Both UUID entry points go through digits_of, which reduces a
 * text to its 32 hex digits, so a text is accepted exactly when it can be normalised. The
 * functions share no state.
 */
#include "smart_capture/recovery/session_id.h"

#include <cctype>

namespace larkpin::smart_capture {

namespace {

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

// Length picks the form before any character is looked at. The URN prefix is compared exactly, so
// "URN:UUID:" is refused although the hex digits may be in either case.
std::optional<std::string> digits_of(std::string_view text) {
  if (text.size() == 32) {
    for (char c : text) {
      if (!is_hex(c)) return std::nullopt;
    }
    return std::string(text);
  }
  if (text.size() == 36) return digits_of_hyphenated(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return digits_of_hyphenated(text.substr(1, 36));
  if (text.size() == 45 && text.substr(0, 9) == "urn:uuid:") return digits_of_hyphenated(text.substr(9));
  return std::nullopt;
}

}  // namespace

bool is_accepted_uuid_text(std::string_view text) { return digits_of(text).has_value(); }

std::optional<std::string> hyphenated_lower_uuid(std::string_view text) {
  auto digits = digits_of(text);
  if (!digits) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k < 32; ++k) {
    // Counted in digits, not text positions: 8, 12, 16 and 20 here are the hyphens at 8, 13, 18
    // and 23 of the finished text.
    if (k == 8 || k == 12 || k == 16 || k == 20) out += '-';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>((*digits)[k])));
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    std::size_t len = 0;
    // Bounds of the second byte, narrowed below for four lead bytes: E0 and F0 would otherwise
    // admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    // Checked before the loop, so that a sequence cut off by the end of the input is never read
    // past it.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      unsigned char b = p[i + k];
      valid = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    }
    if (valid) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Advances one byte, not the expected length: a trailing E2 82 gives two replacement
      // characters, and a valid character after a broken lead byte survives.
      ++i;
    }
  }
  return out;
}

}  // namespace larkpin::smart_capture
