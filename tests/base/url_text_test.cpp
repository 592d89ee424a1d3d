// The address-reading steps the cloud client's links and the companion's
// checks share: each one's edge cases, as both readers relied on them.

#include "base/url_text.h"

#include <gtest/gtest.h>

namespace larkpin {
namespace {

TEST(UrlText, TrimmingDropsOuterControlsAndEveryTabOrLineBreak) {
  // Spaces and control bytes go from both ends, while tabs, carriage returns and line feeds go
  // from the middle too. The space before x is inside the text and stays.
  EXPECT_EQ(url_input_trimmed(" \x01https://a\t.test/\r\n x\x1f "), "https://a.test/ x");
  // The byte 0x7f is not among the trimmed ones, even at the ends.
  EXPECT_EQ(url_input_trimmed("\x7fhttp:\x7f"), "\x7fhttp:\x7f");
  EXPECT_EQ(url_input_trimmed(" \t\n "), "");
}

TEST(UrlText, TheSchemeIsALetterThenSchemeCharactersBeforeAColon) {
  // The result is lower-cased. Digits, plus, hyphen and dot may follow the first letter but not
  // lead, so "1http" gives no scheme.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"HTTPS://x", "https"},     {"web+Ext-1.0:x", "web+ext-1.0"}, {"a:", "a"},  {"1http://x", std::nullopt},
      {"http//x", std::nullopt},  {"ht tp://x", std::nullopt},       {"", std::nullopt}, {":x", std::nullopt},
  };
  for (const auto& [input, scheme] : cases) EXPECT_EQ(url_scheme(input), scheme) << input;
}

TEST(UrlText, PercentDecodingTakesOnlyTwoHexDigits) {
  // A percent sign without two hex digits after it is copied as it stands. In "%%41" the first one
  // is followed by "%4", so it stays, and reading goes on at "%41", which gives "%A".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%41%62%2F", "aAb/"}, {"%zz%4", "%zz%4"}, {"%%41", "%A"}, {"%4G", "%4G"}, {"100%", "100%"},
  };
  for (const auto& [input, decoded] : cases) EXPECT_EQ(url_percent_decoded(input), decoded) << input;
  EXPECT_EQ(url_percent_decoded("%00"), std::string(1, '\0'));
}

TEST(UrlText, ForbiddenCodePointsOfHostsAndDomains) {
  for (unsigned char c : std::string_view("\t\n\r #/:<>?@[\\]^|")) {
    EXPECT_TRUE(is_forbidden_host_code_point(c)) << int(c);
    EXPECT_TRUE(is_forbidden_domain_code_point(c)) << int(c);
  }
  // Tested apart from the string above, because a string_view made from a literal ends at the
  // first NUL.
  EXPECT_TRUE(is_forbidden_host_code_point(0));
  // Percent, 0x7f and these control bytes separate the two checks: a host may hold them, a domain
  // may not.
  for (unsigned char c : std::string_view("\x01\x1f%\x7f")) {
    EXPECT_FALSE(is_forbidden_host_code_point(c)) << int(c);
    EXPECT_TRUE(is_forbidden_domain_code_point(c)) << int(c);
  }
  for (unsigned char c : std::string_view("a-.~\x80")) EXPECT_FALSE(is_forbidden_domain_code_point(c)) << int(c);
}

TEST(UrlText, DotSegmentsInEveryCase) {
  for (std::string_view s : {".", "%2e", "%2E"}) EXPECT_TRUE(is_single_dot_segment(s)) << s;
  for (std::string_view s : {"..", ".%2e", ".%2E", "%2e.", "%2E.", "%2e%2e", "%2E%2E", "%2e%2E", "%2E%2e"}) {
    EXPECT_TRUE(is_double_dot_segment(s)) << s;
    EXPECT_FALSE(is_single_dot_segment(s)) << s;
  }
  // Only one or two dots count, each plain or as a full %2e. An empty segment, three dots, a
  // cut-off escape and an encoded slash match neither check.
  for (std::string_view s : {"", "...", "%2e%2e%2e", "%2", "a.", ".%2f"}) {
    EXPECT_FALSE(is_single_dot_segment(s)) << s;
    EXPECT_FALSE(is_double_dot_segment(s)) << s;
  }
}

TEST(UrlText, TheAuthorityOfSpecialAndOtherSchemes) {
  struct Case {
    std::string_view rest;
    bool special;
    bool has_authority;
    std::string_view authority;
    std::string_view path;
  };
  // With a special scheme, leading slashes and backslashes are skipped in whatever number these
  // rows have, even none, and either kind ends the authority. Otherwise the text must begin with
  // "//", and a backslash stays part of the authority, as in "host\a".
  const Case cases[] = {
      {"//host:8/a/b", true, true, "host:8", "/a/b"},
      {"\\\\/host\\a", true, true, "host", "\\a"},
      {"host", true, true, "host", ""},
      {"", true, true, "", ""},
      {"//host\\a/b", false, true, "host\\a", "/b"},
      {"/host/a", false, false, "", ""},
      {"host/a", false, false, "", ""},
  };
  for (const Case& c : cases) {
    auto split = url_authority_and_path(c.rest, c.special);
    ASSERT_EQ(split.has_value(), c.has_authority) << c.rest;
    if (split) {
      EXPECT_EQ(split->authority, c.authority) << c.rest;
      EXPECT_EQ(split->path, c.path) << c.rest;
    }
  }
}

}  // namespace
}  // namespace larkpin
