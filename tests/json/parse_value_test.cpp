#include <gtest/gtest.h>

#include <cmath>

#include "json/json.h"

namespace larkpin::json {
namespace {

struct SyntaxCase {
  std::string text;
  std::string error;
};

class SyntaxFailures : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxFailures, NameTheFaultAndWhereItWasFound) {
  auto parsed = parse_value(GetParam().text);
  ASSERT_FALSE(parsed) << GetParam().text;
  EXPECT_EQ(parsed.error().to_string(), GetParam().error) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SyntaxFailures,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{std::string("\"a\x01\"", 4), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.e5", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
        SyntaxCase{std::string(128, '['), "recursion limit exceeded at line 1 column 128"}));

TEST(ParseValue, NestingStopsAt128Levels) {
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(deep));
}

TEST(ParseValue, ObjectsAreSortedAndARepeatedKeyKeepsItsLaterValue) {
  auto parsed = parse_value("{\"b\":1,\"a\":{\"z\":0,\"y\":1},\"b\":3}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_compact_string(*parsed), "{\"a\":{\"y\":1,\"z\":0},\"b\":3}");
}

TEST(ParseValue, TellsIntegersAndFloatsApart) {
  struct Case {
    const char* text;
    Number::Kind kind;
  };
  for (Case c : {Case{"5", Number::Kind::Unsigned}, Case{"-5", Number::Kind::Signed},
                 Case{"5.0", Number::Kind::Float}, Case{"1e3", Number::Kind::Float},
                 Case{"-0", Number::Kind::Float}, Case{"18446744073709551615", Number::Kind::Unsigned},
                 Case{"18446744073709551616", Number::Kind::Float},
                 Case{"-9223372036854775808", Number::Kind::Signed},
                 Case{"-9223372036854775809", Number::Kind::Float}}) {
    auto parsed = parse_value(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->as_number().kind, c.kind) << c.text;
  }
  EXPECT_TRUE(std::signbit(parse_value("-0")->as_number().f));
  EXPECT_EQ(parse_value("-9223372036854775808")->as_number().i, INT64_MIN);
}

TEST(ParseValue, DecodesEscapesAndSurrogatePairs) {
  auto parsed = parse_value("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00한\"");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->as_string(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80한");
}

TEST(ParseValue, AcceptsSurroundingWhitespaceOnly) {
  EXPECT_TRUE(parse_value(" \t\r\n[]\n \r\t"));
  EXPECT_FALSE(parse_value("[]\f"));
}

}  // namespace
}  // namespace larkpin::json
