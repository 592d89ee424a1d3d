/*
 * Checks what reading JSON text into a Value refuses and what it produces. Refusals are a table of
 * inputs and exact messages with positions. Accepted objects go along three routes, direct
 * parsing, buffered content sorted later, and a value builder, and each must end in the same
 * compact text. Other tests fix the nesting limit, the choice of number kind, escape decoding and
 * the white space allowed around a value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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
  // 127 levels pass; the 128th open bracket is refused at its own column, as the last row of the
  // table above shows.
  EXPECT_TRUE(parse_value(deep));
}

// Every way into the value form: text parsed as a value, buffered content
// sorted afterwards, and content written through the value builder.
std::vector<std::string> value_forms_of(std::string_view text) {
  std::vector<std::string> out;
  auto parsed = parse_value(text);
  out.push_back(parsed ? to_compact_string(*parsed) : parsed.error().to_string());
  Value content;
  auto read = read_text(text, [&content](Deserializer& d) -> Result<void> {
    auto c = d.read_content();
    if (!c) return std::unexpected(c.error());
    content = std::move(*c);
    return {};
  });
  // A failed read gives a list of one entry, which cannot equal the three that the tests compare
  // with.
  if (!read) return {read.error().to_string()};
  out.push_back(to_compact_string(to_sorted(content)));
  out.push_back(to_compact_string(build_value([&content](Writer& w) { return write_value(w, content); })));
  return out;
}

// A later value replaces the earlier one whole, with no merging: the second "o" gives
// {"j":5,"k":6} and nothing of the first remains. Keys compare as bytes, so "Z" (0x5A) comes
// before "a" (0x61), and é (0xC3 0xA9) comes last.
TEST(ParseValue, ObjectsAreSortedAndARepeatedKeyKeepsItsLaterValue) {
  struct Case {
    std::string text;
    std::string value_form;
  };
  const Case cases[] = {
      {"{\"b\":1,\"a\":{\"z\":0,\"y\":1},\"b\":3}", "{\"a\":{\"y\":1,\"z\":0},\"b\":3}"},
      {"{}", "{}"},
      {"{\"k\":1,\"k\":2,\"k\":3}", "{\"k\":3}"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
      {"{\"b\":1,\"a\":2,\"b\":3,\"a\":4}", "{\"a\":4,\"b\":3}"},
      {"{\"c\":1,\"b\":2,\"a\":3,\"b\":4,\"c\":5}", "{\"a\":3,\"b\":4,\"c\":5}"},
      {"{\"a\":{\"x\":1},\"a\":[2]}", "{\"a\":[2]}"},
      {"{\"a\":[2],\"a\":{\"x\":1,\"x\":null}}", "{\"a\":{\"x\":null}}"},
      {"{\"o\":{\"k\":1,\"k\":{\"k\":2,\"k\":3}},\"o\":{\"k\":4,\"j\":5,\"k\":6}}", "{\"o\":{\"j\":5,\"k\":6}}"},
      {"[{\"b\":1,\"a\":2},{\"a\":3,\"a\":4}]", "[{\"a\":2,\"b\":1},{\"a\":4}]"},
      // Byte order of the keys' UTF-8, a prefix before its extensions.
      {"{\"\\u00e9\":1,\"z\":2,\"Z\":3,\"\":4,\"ab\":5,\"a\":6}", "{\"\":4,\"Z\":3,\"a\":6,\"ab\":5,\"z\":2,\"\u00e9\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_forms_of(c.text), std::vector<std::string>(3, c.value_form)) << c.text;
  }
}

TEST(ParseValue, AWideObjectInDescendingOrderKeepsEachKeyOnceWithItsLaterValue) {
  constexpr int kKeys = 30000;
  // Padding to six digits makes byte order equal number order, 42 becoming k000042, so the
  // expected text can be written by counting up. A number of more than six digits would make the
  // padding length wrap around.
  auto key = [](int k) {
    std::string digits = std::to_string(k);
    return "k" + std::string(6 - digits.size(), '0') + digits;
  };
  std::string text = "{";
  for (int k = kKeys - 1; k >= 0; --k) text += "\"" + key(k) + "\":" + std::to_string(k) + ",";
  // Every tenth key again, later in the text, with a new value.
  for (int k = 0; k < kKeys; k += 10) text += "\"" + key(k) + "\":-1,";
  // Each member was written with a comma after it, so the last comma becomes the closing brace.
  text.back() = '}';
  std::string expected = "{";
  for (int k = 0; k < kKeys; ++k) expected += "\"" + key(k) + "\":" + (k % 10 == 0 ? "-1" : std::to_string(k)) + ",";
  expected.back() = '}';
  EXPECT_EQ(value_forms_of(text), std::vector<std::string>(3, expected));
}

TEST(ParseValue, TellsIntegersAndFloatsApart) {
  struct Case {
    const char* text;
    Number::Kind kind;
  };
  // The cases sit on both sides of the integer limits: 2^64 - 1 is still Unsigned and 2^64 is a
  // Float; -2^63 is still Signed and one less is a Float. A fraction or an exponent makes a Float
  // even for a whole value, as in 5.0 and 1e3.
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
  // An integer has no negative zero, so -0 has to be a Float for its sign to survive.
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
  // Form feed is not one of JSON's four white space characters, so it is refused after the array.
  EXPECT_FALSE(parse_value("[]\f"));
}

}  // namespace
}  // namespace larkpin::json
