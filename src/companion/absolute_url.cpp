/*
 * Splits an address into scheme, host and path, or returns nothing when a part it judges is
 * malformed. parse_absolute_url trims the input, takes the scheme, cuts off query and fragment,
 * then goes one of three ways: file addresses, addresses without an authority, and addresses with
 * one. Only the last way checks host and port, by rules that depend on whether the scheme is
 * special. The port is validated but not kept in the result.
 */
#include "companion/absolute_url.h"

#include <array>
#include <vector>

#include "base/url_text.h"

namespace larkpin::companion {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special(std::string_view scheme) {
  constexpr std::array<std::string_view, 6> kSpecial{"ftp", "file", "http", "https", "ws", "wss"};
  for (auto s : kSpecial) {
    if (s == scheme) return true;
  }
  return false;
}

// An empty port passes, so "host:" is accepted like "host".
bool valid_port(std::string_view port) {
  // Leading zeros are allowed; the value must fit 16 bits.
  unsigned long value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit keeps the value from overflowing however long the text is: it is
    // at most 65535 before a step, so at most 655359 after it.
    if (value > 65535) return false;
  }
  return true;
}

// A host of an http-like address: not empty, no forbidden code point once
// decoded; a bracketed IPv6 literal holds only hex digits, ':' and '.'.
std::optional<std::string> special_host(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '[') {
    // The size test refuses "[]", which has nothing between the brackets.
    if (raw.back() != ']' || raw.size() < 3) return std::nullopt;
    for (char c : raw.substr(1, raw.size() - 2)) {
      if (!is_digit(c) && !(to_lower(c) >= 'a' && to_lower(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
    }
    return std::string(raw);
  }
  // Decoding comes before both the check and the lower-casing, so an escaped character is judged
  // like a plain one: "A%42" becomes "AB", then "ab".
  std::string decoded = url_percent_decoded(raw);
  if (decoded.empty()) return std::nullopt;
  std::string host;
  for (char c : decoded) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    host += to_lower(c);
  }
  return host;
}

// A host of any other scheme is opaque and keeps its case.
std::optional<std::string> opaque_host(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') return special_host(raw);
  for (char c : raw) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(raw);
}

// Expects a path that is empty or begins with a separator, since the first character is skipped
// unread. Backslashes separate segments only for special schemes, and the result joins them with
// '/'.
std::string resolved_path(std::string_view path, bool special) {
  if (path.empty()) return special ? "/" : "";
  std::vector<std::string> segments;
  std::size_t start = 1;  // past the leading slash
  while (true) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && !(special && path[end] == '\\')) ++end;
    std::string_view segment = path.substr(start, end - start);
    bool last = end >= path.size();
    if (is_double_dot_segment(segment)) {
      // A ".." at the root has nothing to remove and is ignored, so the path can't climb above
      // "/".
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
      // "/a/../b/." resolves to "/b/".
      if (last) segments.emplace_back();
    } else if (is_single_dot_segment(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (out.empty()) out = "/";
  return out;
}

}  // namespace

std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text) {
  const std::string input = url_input_trimmed(text);
  std::string_view rest = input;
  auto scheme = url_scheme(rest);
  if (!scheme) return std::nullopt;
  AbsoluteUrl url;
  url.scheme = std::move(*scheme);
  // Drops the scheme and its colon; this relies on lower-casing leaving the scheme's length
  // unchanged.
  rest.remove_prefix(url.scheme.size() + 1);
  bool special = is_special(url.scheme);
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

  // Query and fragment are not judged; they end the part that is.
  std::size_t tail = 0;
  while (tail < rest.size() && rest[tail] != '?' && rest[tail] != '#') ++tail;
  std::string_view before_query = rest.substr(0, tail);

  if (url.scheme == "file") {
    // A file address always parses; its host (if any) is not judged here.
    url.host = std::string();
    std::string_view p = before_query;
    while (!p.empty() && is_slash(p.front())) p.remove_prefix(1);
    url.path = resolved_path("/" + std::string(p), true);
    return url;
  }

  auto split = url_authority_and_path(before_query, special);
  if (!split) {
    // The host stays unset here, which differs from an empty host. A path without a leading slash
    // is kept as written, with no dot segments resolved.
    url.path = (!before_query.empty() && before_query.front() == '/') ? resolved_path(before_query, false)
                                                                      : std::string(before_query);
    return url;
  }
  std::string_view authority = split->authority;
  std::string_view path = split->path;
  // The last '@' ends the user information, so in "a@b@host" the host is "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }
  std::string_view host = authority;
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') in_brackets = true;
    if (authority[k] == ']') in_brackets = false;
    // Colons inside brackets belong to the literal: "[::1]:80" splits at index 5, into "[::1]" and
    // "80". A second colon outside brackets lands in the port text and fails the digit check.
    if (authority[k] == ':' && !in_brackets) {
      port_colon = k;
      break;
    }
  }
  if (port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    if (!valid_port(authority.substr(port_colon + 1))) return std::nullopt;
  }
  if (special) {
    url.host = special_host(host);
  } else {
    url.host = opaque_host(host);
    // An opaque host may be empty, but not in front of a port colon.
    if (host.empty() && port_colon != std::string_view::npos) return std::nullopt;
  }
  if (!url.host) return std::nullopt;
  url.path = resolved_path(path, special);
  return url;
}

}  // namespace larkpin::companion
