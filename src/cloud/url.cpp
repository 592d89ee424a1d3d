/*
 * Splits an address into scheme, user info, host, port, path, query and fragment, normalising each
 * part, and reads form-encoded queries into pairs. parse_url cuts from the outside in: fragment,
 * then query, then authority and path, and hands the pieces to parse_host and path_of. Whether the
 * scheme is in the special table steers most choices on the way, such as separators, the need for
 * a host and the default port. Input outside the supported subset gives an empty optional, not a
 * partial Url.
 */
#include "cloud/url.h"

#include "base/url_text.h"
#include "base/utf8_lossy.h"

#include <array>

#include "commands/text_paths.h"

namespace larkpin::cloud {

namespace {

struct SpecialScheme {
  std::string_view name;
  std::uint16_t default_port;
};
constexpr std::array kSpecial = {SpecialScheme{"http", 80}, SpecialScheme{"https", 443}, SpecialScheme{"ws", 80},
                                 SpecialScheme{"wss", 443}, SpecialScheme{"ftp", 21}};

// The pointer leads into the static table and stays good; null means the scheme is not special.
const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecial) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class EncodeSet : std::uint8_t { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Bytes outside printable ASCII are encoded in every set, one by one, so "é" in UTF-8 becomes
  // "%C3%A9".
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

// No set contains "%", so escapes already in the text stay as they are: "%20" does not turn into
// "%2520".
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static const char* hex = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
}


// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x10" is 16, "010" is 8 and "08" is refused, since 8 is no octal digit. A single "0" is too
  // short for either prefix and reads as decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here empty, and it counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_digit_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap stops a long run of digits from wrapping round to a small number. It lies above
    // every limit parse_ipv4 tests, so the part is still refused there.
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // already too large; stays too large
  }
  return value;
}

// The host's labels between its dots, empty ones included.
std::vector<std::string_view> dot_separated(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides between address and name by the last label, ignoring one trailing dot. All digits are
// enough even when they are no valid number: "example.09" counts, and parse_ipv4 then refuses it.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = dot_separated(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = dot_separated(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k) {
    if (numbers[k] > 255) return std::nullopt;
  }
  std::uint64_t limit = 1;
  // There are 1 to 4 parts at this point, so the unsigned 5 - size can't wrap.
  for (std::size_t k = 0; k < 5 - numbers.size(); ++k) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t k = 0; k + 1 < numbers.size(); ++k) {
    std::uint64_t factor = 1;
    for (std::size_t j = 0; j < 3 - k; ++j) factor *= 256;
    address += numbers[k] * factor;
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') return std::nullopt;  // IPv6: outside this subset
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::string out;
    append_encoded(out, input, EncodeSet::C0Control);
    return out;
  }
  // Decoding comes before the checks, so an escaped byte is judged as the byte it stands for.
  // "EX%41MPLE.com" ends as "example.com".
  std::string domain = url_percent_decoded(input);
  std::string ascii;
  for (char c : domain) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return std::nullopt;  // IDNA: outside this subset
    if (is_forbidden_domain_code_point(b)) return std::nullopt;
    ascii += to_lower(c);
  }
  if (ascii.empty()) return std::nullopt;
  // A host that looks like an address but doesn't parse is refused and never falls back to being a
  // name.
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

// Takes the path without its leading slash. "a/./b/../c" pushes a, skips ".", pushes b, drops it
// at ".." and pushes c, giving "/a/c". Empty input is one empty segment and gives "/".
std::string path_of(std::string_view input, bool special) {
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (true) {
    std::size_t end = at;
    while (end < input.size() && input[end] != '/' && !(special && input[end] == '\\')) ++end;
    std::string_view raw = input.substr(at, end - at);
    bool more = end < input.size();
    if (is_double_dot_segment(raw)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty segment so that the closing slash survives:
      // "a/b/.." becomes "/a/". A ".." with nothing left to drop stays at the root.
      if (!more) segments.emplace_back();
    } else if (is_single_dot_segment(raw)) {
      if (!more) segments.emplace_back();
    } else {
      std::string segment;
      append_encoded(segment, raw, EncodeSet::Path);
      segments.push_back(std::move(segment));
    }
    if (!more) break;
    at = end + 1;
  }
  std::string out;
  for (const std::string& s : segments) out += "/" + s;
  return out;
}

}  // namespace

bool Url::is_special() const { return special_scheme(scheme) != nullptr; }
// A query that is present but empty gives "", the same as no query; only the query field itself
// tells them apart.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::optional<Url> parse_url(std::string_view raw) {
  // The views below all point into this string, so it must outlive them; anything kept in url is a
  // copy.
  const std::string text = url_input_trimmed(utf8_lossy(raw));
  std::string_view input = text;

  auto scheme = url_scheme(input);
  if (!scheme) return std::nullopt;
  Url url;
  url.scheme = std::move(*scheme);
  if (url.scheme == "file") return std::nullopt;  // outside this subset
  const SpecialScheme* special = special_scheme(url.scheme);
  std::string_view rest = input.substr(url.scheme.size() + 1);

  // The fragment and the query end everything before them.
  auto hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    std::string fragment;
    append_encoded(fragment, rest.substr(hash_at + 1), EncodeSet::Fragment);
    url.fragment = std::move(fragment);
    rest = rest.substr(0, hash_at);
  }
  auto query_at = rest.find('?');
  if (query_at != std::string_view::npos) {
    std::string query;
    append_encoded(query, rest.substr(query_at + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    url.query = std::move(query);
    rest = rest.substr(0, query_at);
  }

  auto split = url_authority_and_path(rest, special != nullptr);
  // Without an authority the host stays unset. A path starting with "/" is still normalised, while
  // other text is kept whole with only its unprintable bytes encoded.
  if (!split) {
    if (!rest.empty() && rest.front() == '/') {
      url.pathname = path_of(rest.substr(1), false);
    } else {
      append_encoded(url.pathname, rest, EncodeSet::C0Control);
    }
    return url;
  }
  std::string_view authority = split->authority;
  std::string_view path = split->path;

  // The last "@" ends the user info: "a@b@host" has the user name "a%40b" and the host "host".
  auto at = authority.rfind('@');
  bool had_userinfo = at != std::string_view::npos;
  if (had_userinfo) {
    std::string_view userinfo = authority.substr(0, at);
    // Splits at the first colon, so later ones belong to the password: "u:p:q" gives "u" and
    // "p%3Aq".
    auto split = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, split), EncodeSet::Userinfo);
    if (split != std::string_view::npos) append_encoded(url.password, userinfo.substr(split + 1), EncodeSet::Userinfo);
    authority = authority.substr(at + 1);
  }
  auto port_at = authority.find(':');
  std::string_view host_text = authority.substr(0, port_at);
  if (port_at != std::string_view::npos) {
    std::string_view port_text = authority.substr(port_at + 1);
    std::uint32_t port = 0;
    for (char c : port_text) {
      if (!is_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so port can't overflow however long the text is.
      if (port > 65535) return std::nullopt;
    }
    if (!port_text.empty() && !host_text.empty() && !(special && port == special->default_port)) {
      url.port = static_cast<std::uint16_t>(port);
    }
    if (host_text.empty()) return std::nullopt;
  }
  if (host_text.empty()) {
    if (special || had_userinfo) return std::nullopt;
    // An empty host differs from an unset one: here an authority was present but blank.
    url.host = "";
  } else {
    auto host = parse_host(host_text, special != nullptr);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
  }

  if (special) {
    url.pathname = path.empty() ? "/" : path_of(path.substr(1), true);
  } else if (!path.empty()) {
    url.pathname = path_of(path.substr(1), false);
  }
  return url;
}

QueryPairs parse_form_query(std::string_view query) {
  QueryPairs pairs;
  std::size_t at = 0;
  // The bound includes size() so that text after a last "&" is still visited as an empty piece.
  // Such pieces are skipped: "a=1&&b" gives a with "1" and b with "".
  while (at <= query.size()) {
    auto amp = query.find('&', at);
    std::string_view piece = query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string name(piece.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      // Plus signs turn into spaces before decoding, so an escaped plus survives: "a+b%2Bc"
      // becomes "a b+c".
      for (char& c : name) c = c == '+' ? ' ' : c;
      for (char& c : value) c = c == '+' ? ' ' : c;
      pairs.emplace_back(utf8_lossy(url_percent_decoded(name)), utf8_lossy(url_percent_decoded(value)));
    }
    if (amp == std::string_view::npos) break;
    at = amp + 1;
  }
  return pairs;
}

// Repeated names are kept by parse_form_query, and the earliest one wins here.
std::optional<std::string> first_query_value(const QueryPairs& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs) {
    if (n == name) return v;
  }
  return std::nullopt;
}

}  // namespace larkpin::cloud
