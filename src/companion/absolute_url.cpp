#include "companion/absolute_url.h"

#include <array>
#include <vector>

namespace larkpin::companion {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special(std::string_view scheme) {
  constexpr std::array<std::string_view, 6> kSpecial{"ftp", "file", "http", "https", "ws", "wss"};
  for (auto s : kSpecial) {
    if (s == scheme) return true;
  }
  return false;
}

std::string trimmed_input(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  for (std::size_t k = begin; k < end; ++k) {
    char c = text[k];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

bool valid_port(std::string_view port) {
  // Leading zeros are allowed; the value must fit 16 bits.
  unsigned long value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  c = to_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size()) {
      int hi = hex_digit(text[k + 1]);
      int lo = hex_digit(text[k + 2]);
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

// A host of an http-like address: not empty, no forbidden code point once
// decoded; a bracketed IPv6 literal holds only hex digits, ':' and '.'.
std::optional<std::string> special_host(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 3) return std::nullopt;
    for (char c : raw.substr(1, raw.size() - 2)) {
      if (!is_digit(c) && !(to_lower(c) >= 'a' && to_lower(c) <= 'f') && c != ':' && c != '.') return std::nullopt;
    }
    return std::string(raw);
  }
  std::string decoded = percent_decoded(raw);
  if (decoded.empty()) return std::nullopt;
  std::string host;
  for (char c : decoded) {
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
    host += to_lower(c);
  }
  return host;
}

// A host of any other scheme is opaque and keeps its case.
std::optional<std::string> opaque_host(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') return special_host(raw);
  for (char c : raw) {
    if (forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::string(raw);
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  return s == ".." || s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || s == "%2e%2e" || s == "%2E%2E" ||
         s == "%2e%2E" || s == "%2E%2e";
}

std::string resolved_path(std::string_view path, bool special) {
  if (path.empty()) return special ? "/" : "";
  std::vector<std::string> segments;
  std::size_t start = 1;  // past the leading slash
  while (true) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && !(special && path[end] == '\\')) ++end;
    std::string_view segment = path.substr(start, end - start);
    bool last = end >= path.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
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
  std::string input = trimmed_input(text);
  std::string_view rest = input;
  if (rest.empty() || !is_alpha(rest[0])) return std::nullopt;
  std::size_t colon = 0;
  while (colon < rest.size() && (is_alpha(rest[colon]) || is_digit(rest[colon]) || rest[colon] == '+' ||
                                 rest[colon] == '-' || rest[colon] == '.'))
    ++colon;
  if (colon >= rest.size() || rest[colon] != ':') return std::nullopt;
  AbsoluteUrl url;
  for (char c : rest.substr(0, colon)) url.scheme += to_lower(c);
  rest.remove_prefix(colon + 1);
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

  std::string_view after = before_query;
  bool has_authority = false;
  if (special) {
    while (!after.empty() && is_slash(after.front())) after.remove_prefix(1);
    has_authority = true;
  } else if (after.size() >= 2 && after[0] == '/' && after[1] == '/') {
    after.remove_prefix(2);
    has_authority = true;
  }
  if (!has_authority) {
    url.path = (!after.empty() && after.front() == '/') ? resolved_path(after, false) : std::string(after);
    return url;
  }
  std::size_t authority_end = 0;
  while (authority_end < after.size() && !is_slash(after[authority_end])) ++authority_end;
  std::string_view authority = after.substr(0, authority_end);
  std::string_view path = after.substr(authority_end);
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
    if (host.empty() && port_colon != std::string_view::npos) return std::nullopt;
  }
  if (!url.host) return std::nullopt;
  url.path = resolved_path(path, special);
  return url;
}

}  // namespace larkpin::companion
