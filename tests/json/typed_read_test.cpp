// How typed records are read from the three sources: text (with positions),
// value trees and buffered content (without).
#include <gtest/gtest.h>

#include <array>

#include "json/json.h"

namespace larkpin::json {
namespace {

enum class Color { Red, Green };
// The index that read_word returns is cast straight to Color, so the words must stand in the
// enum's order: "green" is index 1, and so is Color::Green.
constexpr auto kColorWords = std::to_array<std::string_view>({"red", "green"});

Result<void> read_json(Deserializer& d, Color& out) {
  auto index = d.read_word(Words{kColorWords, "enum Color"});
  if (!index) return std::unexpected(index.error());
  out = static_cast<Color>(*index);
  return {};
}

struct Probe {
  std::uint32_t n = 0;
  std::optional<std::string> note;
  Color color = Color::Red;
};

// The order of the fields matters twice: a record given as an array is read by position, so
// [1,null,"red"] fills n, note and color, and the unknown field message lists the names in this
// order. Leaving out note is accepted, while leaving out color is refused.
const RecordShape<Probe, 3> kClosed{"struct Probe", "struct Probe with 3 elements", UnknownKeys::Refuse,
                                    {field<&Probe::n>("n"), field<&Probe::note>("note"), field<&Probe::color>("color")}};
const RecordShape<Probe, 3> kOpen{"struct Probe", "struct Probe with 3 elements", UnknownKeys::Skip,
                                  {field<&Probe::n>("n"), field<&Probe::note>("note"), field<&Probe::color>("color")}};

std::string text_error(const RecordShape<Probe, 3>& shape, std::string_view text) {
  Probe probe;
  auto r = read_text(text, [&](Deserializer& d) { return shape.read(d, probe); });
  return r ? "ok" : r.error().to_string();
}

std::string value_error(const RecordShape<Probe, 3>& shape, std::string_view text) {
  auto value = parse_value(text);
  // The prefix keeps a failure to parse apart from a refusal by the record, so a row with broken
  // text cannot pass for one that tests the shape.
  if (!value) return "parse: " + value.error().to_string();
  Probe probe;
  auto r = read_value_tree(*value, [&](Deserializer& d) { return shape.read(d, probe); });
  return r ? "ok" : r.error().to_string();
}

// Takes a ready Value and not text, since parse_value would sort the keys and drop the repeats
// that buffered content may hold.
std::string content_error(const RecordShape<Probe, 3>& shape, Value content) {
  Probe probe;
  auto r = read_content_tree(content, [&](Deserializer& d) { return shape.read(d, probe); });
  return r ? "ok" : r.error().to_string();
}

struct TextCase {
  std::string text;
  std::string expected;
};

class FromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FromText, RefusalsCarryThePositionWhereTheyWereFound) {
  EXPECT_EQ(text_error(kClosed, GetParam().text), GetParam().expected) << GetParam().text;
}

// The position shows how far reading had come. A repeated or unknown key is refused at its closing
// quote, before its value: the second "note" ends at column 39. A missing field is known only at
// the closing brace, column 7 of {"n":1}. A fourth array element is refused where it stands,
// column 15, as trailing characters, because text gives no count beforehand.
INSTANTIATE_TEST_SUITE_P(
    Table, FromText,
    ::testing::Values(
        TextCase{"{\"n\":1,\"color\":\"red\"}", "ok"},
        TextCase{"[1,null,\"red\"]", "ok"},
        TextCase{"{\"n\":1,\"note\":null,\"color\":\"red\",\"note\":\"x\"}", "duplicate field `note` at line 1 column 39"},
        TextCase{"{\"n\":1,\"zzz\":2}", "unknown field `zzz`, expected one of `n`, `note`, `color` at line 1 column 12"},
        TextCase{"{\"n\":1}", "missing field `color` at line 1 column 7"},
        TextCase{"{\"n\":\"x\",\"color\":\"red\"}", "invalid type: string \"x\", expected u32 at line 1 column 8"},
        TextCase{"{\"n\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        TextCase{"{\"n\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        TextCase{"{\"n\":5.0}", "invalid type: floating point `5.0`, expected u32 at line 1 column 8"},
        TextCase{"{\"n\":1e3}", "invalid type: floating point `1000.0`, expected u32 at line 1 column 8"},
        TextCase{"[1,null]", "invalid length 2, expected struct Probe with 3 elements at line 1 column 8"},
        TextCase{"[1,null,\"red\",4]", "trailing characters at line 1 column 15"},
        TextCase{"\"probe\"", "invalid type: string \"probe\", expected struct Probe at line 1 column 7"},
        TextCase{"{\"n\":1,\"color\":{\"green\":null}}", "ok"},
        TextCase{"{\"n\":1,\"color\":\"blue\"}",
                 "unknown variant `blue`, expected `red` or `green` at line 1 column 21"},
        TextCase{"{\"n\":1,\"color\":3}", "expected value at line 1 column 16"},
        TextCase{"{\"n\":1,\"color\":{\"red\":1}}", "invalid type: integer `1`, expected unit at line 1 column 23"},
        TextCase{"{\"n\":1,\"color\":\"red\"", "EOF while parsing an object at line 1 column 20"}));

TEST(FromText, AnOpenRecordSkipsUnknownMembersButStillChecksTheirSyntax) {
  EXPECT_EQ(text_error(kOpen, "{\"extra\":[{\"deep\":[1,2,{}]}],\"n\":1,\"color\":\"red\"}"), "ok");
  // A skipped member is still walked as JSON: column 13 is the 2 that follows the 1 without a
  // comma.
  EXPECT_EQ(text_error(kOpen, "{\"extra\":[1 2],\"n\":1,\"color\":\"red\"}"), "expected `,` or `]` at line 1 column 13");
}

TEST(FromValueTree, RefusalsCarryNoPosition) {
  EXPECT_EQ(value_error(kClosed, "{\"n\":1}"), "missing field `color`");
  // A tree knows how many elements it holds, so an array of four is refused by its length, where
  // the same text reports trailing characters.
  EXPECT_EQ(value_error(kClosed, "[1,null,\"red\",4]"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(value_error(kClosed, "[1,null]"), "invalid length 2, expected struct Probe with 3 elements");
  EXPECT_EQ(value_error(kClosed, "null"), "invalid type: null, expected struct Probe");
  // From text, a number in place of a word gives only "expected value"; a tree already holds it as
  // an integer, so the message can name it.
  EXPECT_EQ(value_error(kClosed, "{\"n\":1,\"color\":0}"), "invalid type: integer `0`, expected string or map");
  EXPECT_EQ(value_error(kClosed, "{\"n\":1,\"color\":{}}"), "invalid value: map, expected map with a single key");
  // From a tree, an empty map is refused as the unit after a word, though buffered content accepts
  // it; null is accepted here.
  EXPECT_EQ(value_error(kClosed, "{\"n\":1,\"color\":{\"red\":{}}}"), "invalid type: map, expected unit");
  EXPECT_EQ(value_error(kClosed, "{\"n\":1,\"color\":{\"red\":null}}"), "ok");
}

TEST(FromValueTree, FaultsAreMetInSortedKeyOrder) {
  // "color" sorts before "n", so its fault is the one reported.
  EXPECT_EQ(value_error(kClosed, "{\"n\":\"bad\",\"color\":\"blue\"}"),
            "unknown variant `blue`, expected `red` or `green`");
}

TEST(FromContent, KeepsTextOrderRepeatedKeysAndTheSequenceCount) {
  // Built by hand in content form, where both n members stay. The second one is refused, where
  // parsing to a value would have let it replace the first.
  Value repeated(Object{{"n", Value::unsigned_integer(1)}, {"n", Value::unsigned_integer(2)}});
  EXPECT_EQ(content_error(kClosed, repeated), "duplicate field `n`");
  Value too_long(Array{Value::unsigned_integer(1), Value(), Value("red"), Value("x")});
  // Content names the wanted count of 3, a different wording from the tree's for the same four
  // elements.
  EXPECT_EQ(content_error(kClosed, too_long), "invalid length 4, expected 3 elements in sequence");
  Value empty_unit(Object{{"n", Value::unsigned_integer(1)},
                          {"color", Value(Object{{"green", Value::empty_object()}})}});
  EXPECT_EQ(content_error(kClosed, empty_unit), "ok");
}

// A reader may look at what comes before it decides how to read it: the
// kind is the same from text and from the tree, and the value is still
// there to be read whole afterwards.
TEST(PeekKind, NamesTheKindAndLeavesTheValueToBeRead) {
  struct Case {
    std::string_view text;
    Value::Kind kind;
  };
  for (const Case& c : {Case{"null", Value::Kind::Null}, Case{" true", Value::Kind::Bool}, Case{"false", Value::Kind::Bool},
                        Case{"-0.5", Value::Kind::Number}, Case{"7", Value::Kind::Number},
                        Case{"\t\"x\"", Value::Kind::String}, Case{"[1,[]]", Value::Kind::Array},
                        Case{"\n{\"a\":{}}", Value::Kind::Object}}) {
    auto read_after_peeking = [&c](Deserializer& d) -> Result<void> {
      auto kind = d.peek_kind();
      if (!kind) return std::unexpected(kind.error());
      EXPECT_EQ(*kind, c.kind) << c.text;
      auto value = d.read_value();
      if (!value) return std::unexpected(value.error());
      // Peeking may use up no part of the value itself: what is read afterwards must equal the
      // whole text parsed on its own.
      EXPECT_EQ(*value, *parse_value(c.text)) << c.text;
      return {};
    };
    EXPECT_TRUE(read_text(c.text, read_after_peeking)) << c.text;
    Value tree = *parse_value(c.text);
    EXPECT_TRUE(read_value_tree(tree, read_after_peeking)) << c.text;
  }
}

TEST(PeekKind, TextThatStartsNoValueFailsAsReadingItWould) {
  // The first four texts fail at the outer peek. In "[x" and "[1,}" the bracket is enough to name
  // an Array, so the fault shows only once the elements are read.
  for (std::string_view text : {"", "  ", "x", " ]", "[x", "[1,}"}) {
    auto peeked = read_text(text, [](Deserializer& d) -> Result<void> {
      auto kind = d.peek_kind();
      if (!kind) return std::unexpected(kind.error());
      // Inside an array or object: peek at its first element or member.
      if (*kind == Value::Kind::Array) {
        return d.read_seq([](Deserializer& element) -> Result<void> {
          auto inner = element.peek_kind();
          if (!inner) return std::unexpected(inner.error());
          // The element has to be consumed after its peek, so that the sequence can go on to what
          // follows it.
          return element.skip();
        });
      }
      return d.skip();
    });
    auto parsed = parse_value(text);
    ASSERT_FALSE(parsed) << text;
    ASSERT_FALSE(peeked) << text;
    EXPECT_EQ(peeked.error(), parsed.error()) << text;
  }
}

}  // namespace
}  // namespace larkpin::json
