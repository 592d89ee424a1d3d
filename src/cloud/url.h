#pragma once
// URLs as the WHATWG URL Standard parses them, in the subset the cloud
// client meets: absolute URLs without a base; the special schemes http,
// https, ws, wss and ftp with ASCII domain and IPv4 hosts; every other
// scheme with an opaque host or an opaque path. IPv6 literals, non-ASCII
// (IDNA) domains and file URLs are refused rather than guessed at. Query
// pairs are read as application/x-www-form-urlencoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkpin::cloud {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; none for an opaque path
  std::optional<std::uint16_t> port;  // none for the scheme's default
  std::string pathname;  // as the pathname getter gives it
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool is_special() const;
  // The getters of the URL API: "?x=1" or "", "#f" or "".
  std::string search() const;
  std::string hash() const;
};

std::optional<Url> parse_url(std::string_view input);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded: "+" is a blank, %XX a byte, invalid
// UTF-8 becomes U+FFFD.
QueryPairs parse_form_query(std::string_view query);
// The value of the first pair of that name.
std::optional<std::string> first_query_value(const QueryPairs& pairs, std::string_view name);

}  // namespace larkpin::cloud
