// Bytes from the system as text: each maximal invalid subsequence is one
// U+FFFD, the count a browser's TextDecoder gives for the same bytes.
#include <gtest/gtest.h>

#include "base/utf8_lossy.h"

namespace larkpin {
namespace {

// One replacement character, U+FFFD, as its three UTF-8 bytes. Being a macro over a string
// literal, it joins with its neighbours at compile time: R R "A" is one string of seven bytes.
#define R "\xEF\xBF\xBD"

struct DecodeCase {
  // Becomes part of the test's name through the generators below, so it must stay unique within
  // its suite even after spaces and punctuation have turned into underscores.
  const char* name;
  std::string bytes;
  std::string text;
};

class LossyUtf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LossyUtf8, GivesTheBrowsersText) { EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text); }

// The expected text repeats the input, since valid UTF-8 passes through unchanged. The cases sit
// on the edges of the legal ranges, such as U+D7FF and U+E000 on either side of the surrogates.
// The nul case gives its length, 3, because a std::string made from a bare literal would stop
// after the "a".
INSTANTIATE_TEST_SUITE_P(
    Valid, LossyUtf8,
    ::testing::Values(DecodeCase{"empty", "", ""},
                      DecodeCase{"ascii with a nul", std::string("a\0z", 3), std::string("a\0z", 3)},
                      DecodeCase{"two bytes lowest", "\xC2\x80", "\xC2\x80"},
                      DecodeCase{"two bytes highest", "\xDF\xBF", "\xDF\xBF"},
                      DecodeCase{"three bytes lowest", "\xE0\xA0\x80", "\xE0\xA0\x80"},
                      DecodeCase{"last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
                      DecodeCase{"first after the surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
                      DecodeCase{"korean", "한글", "한글"},
                      DecodeCase{"replacement character itself", R, R},
                      DecodeCase{"four bytes lowest", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
                      DecodeCase{"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      DecodeCase{"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest accepts letters, digits and underscores in these names. The cast matters
      // because std::isalnum is undefined for a negative char.
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A prefix that could still have grown into a character counts once: F0 9F 98 before "A" gives one
// mark and keeps the "A". A byte that may not follow its lead ends the sequence at once: 80 cannot
// follow E0, so E0 80 AF gives three marks. "\x98" "A" is split because the A would otherwise be
// read as another digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Invalid, LossyUtf8,
    ::testing::Values(
        DecodeCase{"truncated four bytes before ascii", "\xF0\x9F\x98" "A", R "A"},
        DecodeCase{"truncated four bytes at the end", "a\xF0\x9F\x98", "a" R},
        DecodeCase{"truncated three bytes at the end", "a\xE2\x82", "a" R},
        DecodeCase{"lead byte alone at the end", "a\xC3", "a" R},
        DecodeCase{"truncated sequence before another lead", "\xE2\x82\xE2\x82\xAC", R "\xE2\x82\xAC"},
        DecodeCase{"byte FF between ascii", "a\xffz", "a" R "z"},
        DecodeCase{"lone continuation byte", "a\x80z", "a" R "z"},
        DecodeCase{"run of continuation bytes", "\x80\xBF\x80", R R R},
        DecodeCase{"overlong slash", "\xC0\xAF", R R},
        DecodeCase{"overlong two bytes with C1", "\xC1\xBF", R R},
        DecodeCase{"overlong three bytes", "\xE0\x80\xAF", R R R},
        DecodeCase{"overlong four bytes", "\xF0\x80\x80\xAF", R R R R},
        DecodeCase{"high surrogate", "\xED\xA0\x80", R R R},
        DecodeCase{"low surrogate", "\xED\xBF\xBF", R R R},
        DecodeCase{"just above the highest code point", "\xF4\x90\x80\x80", R R R R},
        DecodeCase{"lead byte F5", "\xF5\x80\x80\x80", R R R R},
        DecodeCase{"bytes FE and FF", "\xFE\xFF", R R},
        DecodeCase{"five byte form", "\xF8\x88\x80\x80\x80", R R R R R},
        DecodeCase{"lead followed by ascii", "\xC3(", R "("},
        DecodeCase{"three bytes broken at the third", "\xE2\x82(", R "("},
        DecodeCase{"valid between invalid", "\xFF\xC3\xA9\xFF", R "\xC3\xA9" R}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct CodePointCase {
  std::string bytes;
  char32_t code_point;
  // Bytes taken by the first character or by the first invalid subsequence; 0 for empty input, so
  // a loop stepping by it must check for the end itself.
  std::size_t length_bytes;
};

// Decodes the front of the input and leaves the rest: C3 A9 followed by x gives U+00E9 and 2. The
// truncated F0 9F 98 takes 3, so the next step starts at "A", while ED A0 80 takes 1, which is how
// a surrogate ends up as three marks in the suite above.
TEST(DecodeCodePoint, GivesTheValueAndTheBytesItTakes) {
  const CodePointCase cases[] = {
      {"", kReplacementCharacter, 0},       {"A", U'A', 1},
      {"\xC3\xA9x", U'\u00E9', 2},         {"\xE2\x80\x83", U'\u2003', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4}, {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"\xF0\x9F\x98" "A", kReplacementCharacter, 3}, {"\xED\xA0\x80", kReplacementCharacter, 1},
      {"\xC0\xA0", kReplacementCharacter, 1},  {"\x80", kReplacementCharacter, 1},
  };
  for (const CodePointCase& c : cases) {
    const DecodedCodePoint decoded = decode_code_point(c.bytes);
    EXPECT_EQ(decoded.code_point, c.code_point) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.length_bytes, c.length_bytes) << ::testing::PrintToString(c.bytes);
  }
}

// C0 AF is an overlong slash. It has to come out as two marks and not as a separator, while the
// valid Korean name after it is kept.
TEST(PathText, IsTheLossyTextOfThePathsBytes) {
  EXPECT_EQ(path_text(std::filesystem::path("/home/u/\xC0\xAF" "x/캡처")), "/home/u/" R R "x/캡처");
}

}  // namespace
}  // namespace larkpin
