#pragma once
// The steps of reading an address as browsers do that every reader of
// addresses in this program takes alike: the cloud client's links and the
// companion's Origin and page-address checks.

#include <optional>
#include <string>
#include <string_view>

namespace larkpin {

// Without leading and trailing C0 controls and spaces, and without any tab
// or line break.
std::string url_input_trimmed(std::string_view text);

// The scheme before the first ':', lower-cased: a letter, then letters,
// digits, '+', '-' or '.'. None when the input does not begin with one.
std::optional<std::string> url_scheme(std::string_view input);

// The value of a hex digit of either case; -1 for any other character.
int hex_digit_value(char c);

// Every "%" and two hex digits as its byte; any other "%" stays.
std::string url_percent_decoded(std::string_view text);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

// What follows the scheme's ':' (query and fragment cut off), split into the
// authority and the path after it: a special scheme's authority follows any
// run of slashes or backslashes, another's only "//"; a slash, or for a
// special scheme a backslash, ends it. None when there is no authority.
struct UrlAuthorityAndPath {
  std::string_view authority;
  std::string_view path;
};
std::optional<UrlAuthorityAndPath> url_authority_and_path(std::string_view rest, bool special);

// "." and ".." path segments, also with the dots percent-encoded.
bool is_single_dot_segment(std::string_view segment);
bool is_double_dot_segment(std::string_view segment);

}  // namespace larkpin
