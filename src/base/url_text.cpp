/*
 * Provides the steps of reading a URL as separate functions over text: cleaning the input, finding
 * the scheme, splitting authority from path, decoding escapes and classifying characters. Nothing
 * is stored between calls. Neither url_scheme nor url_authority_and_path skips whitespace, so
 * url_input_trimmed has to run before them.
 */
#include "base/url_text.h"

namespace larkpin {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int hex_digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ends are compared as unsigned bytes, so UTF-8 bytes above 0x7F are not trimmed as controls.
// Tabs and line breaks go from the middle too.
std::string url_input_trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

std::optional<std::string> url_scheme(std::string_view input) {
  if (input.empty() || !is_alpha(input.front())) return std::nullopt;
  std::size_t colon = 0;
  while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                  input[colon] == '-' || input[colon] == '.'))
    ++colon;
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  std::string scheme;
  for (char c : input.substr(0, colon)) scheme += to_lower(c);
  return scheme;
}

std::string url_percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A malformed escape is copied as it stands, and decoded output is not scanned again: %2541
    // becomes %41.
    if (text[k] == '%' && k + 2 < text.size()) {
      int hi = hex_digit_value(text[k + 1]);
      int lo = hex_digit_value(text[k + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        k += 2;
        continue;
      }
    }
    out += text[k];
  }
  return out;
}

bool is_forbidden_host_code_point(unsigned char c) {
  // NUL is tested apart because the view made from the literal ends before its terminator.
  return c == 0 || std::string_view("\t\n\r #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<UrlAuthorityAndPath> url_authority_and_path(std::string_view rest, bool special) {
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  // A special URL may start with any number of slashes or backslashes, so ///host\p splits into
  // host and \p; any other needs // or has no authority.
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  std::size_t authority_end = 0;
  while (authority_end < rest.size() && !is_slash(rest[authority_end])) ++authority_end;
  return UrlAuthorityAndPath{rest.substr(0, authority_end), rest.substr(authority_end)};
}

bool is_single_dot_segment(std::string_view segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

bool is_double_dot_segment(std::string_view segment) {
  // The longest spelling, %2e%2e, has six bytes.
  if (segment.size() < 2 || segment.size() > 6) return false;
  std::string lower;
  for (char c : segment) lower += to_lower(c);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace larkpin
