// The value form written straight from text, and records read back from it,
// against the tree they stand in for: the same bytes, the same failures.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/value_form_text.h"

namespace larkpin::json {
namespace {

// What parsing to a tree and writing it compact answers, or its failure.
std::string through_tree(std::string_view text) {
  auto value = parse_value(text);
  return value ? "ok " + to_compact_string(*value) : "failed " + value.error().to_string();
}

// Uses the same "ok" and "failed" prefixes as through_tree, so the two answers can be compared
// whole, whether they hold bytes or a message.
std::string straight(std::string_view text) {
  auto written = value_form_text(text);
  return written ? "ok " + *written : "failed " + written.error().to_string();
}

// A row is only an input: the tree route supplies the expected answer, so a new case needs no
// hand-written result.
class SameAsTheTree : public ::testing::TestWithParam<std::string> {};

TEST_P(SameAsTheTree, BytesAndFailures) { EXPECT_EQ(straight(GetParam()), through_tree(GetParam())) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(
    Table, SameAsTheTree,
    ::testing::Values(
        // keys: unsorted, repeated (the later kept), at every depth, prefixes
        "{\"b\":1,\"a\":2}", "{\"a\":1,\"a\":2}", "{\"a\":1,\"b\":2,\"a\":3}", "{\"ab\":1,\"a\":2,\"\":3}",
        "[{\"z\":{\"y\":1,\"x\":[{\"w\":0,\"v\":0}]},\"a\":null},{\"k\":1,\"k\":{\"b\":1,\"a\":1}}]",
        "{\"a\":{\"c\":1,\"b\":2},\"a\":{\"e\":1,\"d\":2}}",
        // keys ordered by the bytes they stand for, not by their escapes
        "{\"#\":1,\"\\\"\":2,\"!\":3}", "{\"\\t\":1,\"\\u0001\":2,\" \":3,\"\\\\\":4,\"]\":5}",
        "{\"\\u00e9\":1,\"z\":2,\"\\u0000\":3}", "{\"\xc3\xa9\":1,\"\\u00e9\":2}",
        // numbers as the tree holds them
        "[0,-0,1,-1,1.0,1e5,1E+2,-1.5e-7,0.1,123456789012345678,18446744073709551615,18446744073709551616]",
        "[-9223372036854775808,-9223372036854775809,1e15,1e16,0.00001,0.000001,2.5e-324,1.7976931348623157e308]",
        // strings
        "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"", "\"\\u001f\\u007f\"", "\"plain\"",
        // scalars and white space
        "null", "true", "false", " \t\r\n[ 1 , { \"a\" : [ ] } ]\n", "[]", "{}", "[[],[],[[]]]",
        // failures, each in its place
        "", "[1,2", "{\"a\":1", "{\"a\" 1}", "[1 2]", "{\"a\":1 \"b\":2}", "[1,]", "{\"a\":1,}", "{1:2}", "nulx",
        "\"abc", "\"a\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\u12\"", std::string("\"a\x01\"", 4), "\"\xff\"",
        "{\"\xff\":1}", "{\"b\":1,\"a\":\"\xc3\"}", "01", "-", "-a", "1.", "1.e5", "1e", "1e+x", "1e400", "[1] x",
        "x", "[\n1,\n2 3]", "{\"b\":{\"d\":1,\"c\":[1,}}", std::string(127, '[') + std::string(127, ']'),
        std::string(128, '['), "[" + std::string(127, '{') + "}"));

// Random documents of a few keys, so that repeats and every order occur.
class DocumentMaker {
 public:
  // A fixed seed gives the same documents on each run with the same standard library, so a failing
  // one can be met again.
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  // Gives 0 to n - 1, so n must be at least 1 and the result can index an array of n entries.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  void space(std::string& out) {
    // Two of the four choices are empty, so about half the gaps get no white space.
    static const std::array<const char*, 4> spaces = {"", "", " ", "\n\t"};
    out += spaces[static_cast<std::size_t>(pick(4))];
  }
  // Appends one value: kind 0 is an array, 1 an object and 2 a scalar. Keys are written as they
  // are drawn, unsorted and possibly repeated, because ordering them is the work of the routes
  // being compared.
  void value(std::string& out, int depth) {
    // Some of these are not in the form a tree writes back, such as 2.50 with its extra zero, or
    // 99999999999999999999, which is past the unsigned 64-bit range and so is held as a float.
    static const std::array<const char*, 12> scalars = {
        "null", "true", "false", "0", "-7", "2.50", "1e3", "-0", "\"x\"", "\"\\u00e9\"", "\"\\\"q\"", "99999999999999999999"};
    static const std::array<const char*, 7> keys = {"\"a\"", "\"b\"", "\"ab\"", "\"\"", "\"\\\"\"", "\"\\u0001\"", "\"\xc3\xa9\""};
    // Past depth 4 only scalars are made, so containers nest at most five deep and stay far from
    // the parser's nesting limit.
    int kind = depth > 4 ? 2 : pick(3);
    space(out);
    if (kind == 2) {
      out += scalars[static_cast<std::size_t>(pick(12))];
    } else {
      out += kind == 0 ? '[' : '{';
      int count = pick(5);
      for (int k = 0; k < count; ++k) {
        if (k > 0) out += ',';
        if (kind == 1) {
          space(out);
          out += keys[static_cast<std::size_t>(pick(7))];
          space(out);
          out += ':';
        }
        value(out, depth + 1);
      }
      space(out);
      out += kind == 0 ? ']' : '}';
    }
    space(out);
  }

  std::mt19937 random_;
};

TEST(ValueFormText, RandomDocumentsAndTheirCutsMatchTheTree) {
  DocumentMaker maker(36);
  for (int k = 0; k < 2000; ++k) {
    std::string text = maker.document();
    ASSERT_EQ(straight(text), through_tree(text)) << text;
    // A cut or a changed byte fails where parsing fails.
    std::string cut = text.substr(0, text.size() * static_cast<std::size_t>(k % 7) / 7);
    // The cut keeps about k % 7 sevenths of the text: nothing when the remainder is 0, six
    // sevenths when it is 6, and never the whole.
    ASSERT_EQ(straight(cut), through_tree(cut)) << cut;
    std::string changed = text;
    // A document holds at least one value, so its size is above zero and the modulo is valid. The
    // new byte is one of nine characters and may equal the old one or leave the text valid; the
    // comparison holds either way.
    changed[static_cast<std::size_t>(k) % changed.size()] = "\"{}[],:x\\"[k % 9];
    ASSERT_EQ(straight(changed), through_tree(changed)) << changed;
  }
}

// ---- records read from the value form ---------------------------------------

enum class Color { Red, Green };
constexpr auto kColorWords = std::to_array<std::string_view>({"red", "green"});

Result<void> read_json(Deserializer& d, Color& out) {
  auto index = d.read_word(Words{kColorWords, "enum Color"});
  if (!index) return std::unexpected(index.error());
  // The cast relies on kColorWords having the enum's order, and out is left alone when the word
  // was refused.
  out = static_cast<Color>(*index);
  return {};
}

struct Shade {
  Color color = Color::Red;
  std::optional<Value> extra;
};
const RecordShape<Shade, 2> kShade{"struct Shade", "struct Shade with 2 elements", UnknownKeys::Refuse,
                                   {field<&Shade::color>("color"), field<&Shade::extra>("extra")}};
// Lets a Shade be read as an element of Probe's shades, under the closed rules of kShade.
Result<void> read_json(Deserializer& d, Shade& out) { return kShade.read(d, out); }

// The position in this list is what Probe::kind stores: 0 for plain, 1 for tinted.
constexpr auto kKindWords = std::to_array<std::string_view>({"plain", "tinted"});

struct Probe {
  std::uint32_t n = 0;
  std::optional<std::string> note;
  std::vector<Shade> shades;
  std::size_t kind = 0;
  Value rest;
  double ratio = 0;
  bool on = false;
};

// One member of the text fills two of the record: the variant's index goes to out.kind and what is
// left to out.rest. The tables give it both as an object with a "kind" key and as an array that
// starts with the word, so ["tinted",{"b":1,"a":2},3] sets kind to 1.
Result<void> read_kind(Deserializer& d, Probe& out) {
  auto tagged = d.read_tagged("kind", "internally tagged enum Kind", Words{kKindWords, "enum Kind"});
  if (!tagged) return std::unexpected(tagged.error());
  out.kind = tagged->variant;
  out.rest = std::move(tagged->rest);
  return {};
}

// Probe has no member named source, so field_with hands that key to read_kind. In array form the
// six positions follow this list, and moving an entry changes which element it takes.
const RecordShape<Probe, 6> kProbe{
    "struct Probe", "struct Probe with 6 elements", UnknownKeys::Refuse,
    {field<&Probe::n>("n"), field<&Probe::note>("note"), field<&Probe::shades>("shades"),
     field_with<Probe>("source", false, read_kind), field<&Probe::ratio>("ratio"), field<&Probe::on>("on")}};

// Turns a record into one line, so that two routes can be compared as strings. An absent note or
// extra prints as "-", and the emptiness test has to come before shades[0] is touched.
std::string describe(const Probe& probe) {
  return "ok " + std::to_string(probe.n) + " " + probe.note.value_or("-") + " " + std::to_string(probe.shades.size()) +
         " " + std::to_string(probe.kind) + " " + to_compact_string(probe.rest) + " " + std::to_string(probe.ratio) +
         (probe.on ? " on" : " off") + " " +
         (probe.shades.empty() || !probe.shades[0].extra ? "-" : to_compact_string(*probe.shades[0].extra));
}

// Gives the reference answer. A failure of the text gets the "parse: " prefix and a refusal by the
// record does not; the other two readers follow the same convention so that the strings can match.
std::string record_through_tree(std::string_view text) {
  auto value = parse_value(text);
  if (!value) return "parse: " + value.error().to_string();
  Probe probe;
  auto r = read_value_tree(*value, [&](Deserializer& d) { return kProbe.read(d, probe); });
  if (!r) return r.error().to_string();
  return describe(probe);
}

// The value form has to be written first, since read_value_form_text is given text whose keys are
// already sorted and free of repeats. The written text stays alive until the record has been
// described.
std::string record_straight(std::string_view text) {
  auto written = value_form_text(text);
  if (!written) return "parse: " + written.error().to_string();
  Probe probe;
  auto r = read_value_form_text(*written, [&](Deserializer& d) { return kProbe.read(d, probe); });
  if (!r) return r.error().to_string();
  return describe(probe);
}

class RecordsAsFromTheTree : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordsAsFromTheTree, AnswersAndRefusals) {
  EXPECT_EQ(record_straight(GetParam()), record_through_tree(GetParam())) << GetParam();
}

// The source member lists b before a, so even this accepted record depends on sorting, which shows
// in the rest that describe prints.
const std::string kGood =
    R"({"n":1,"note":"x","shades":[{"color":"red"}],"source":{"kind":"plain","b":2,"a":1},"ratio":0.5,"on":true})";

// Refusals follow the sorted keys: in {"n":"x","note":3} the fault of n is met first. Where "red"
// is repeated, as 1 and then null, the later null stands and the word is accepted, so repeats must
// be settled before the record is read.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordsAsFromTheTree,
    ::testing::Values(
        kGood, R"([1,null,[],["tinted",{"b":1,"a":2},3],1,false])",
        R"({"on":true,"ratio":1,"source":["plain"],"shades":[],"note":null,"n":7,"n":8})",
        // refusals, the first in key order
        R"({"n":"x","note":3})", R"({"zz":1,"n":1})", R"({"n":1})", R"([1,null,[],["plain"],1,true,9])",
        R"([1,null,[],["plain"],1])", R"([1,null,[],["plain"],1,true,9,10])", "null", "\"probe\"", "[]", "{}",
        R"({"n":4294967296})", R"({"n":-1})", R"({"n":5.0})", R"({"n":1e3})", R"({"ratio":"x"})",
        R"({"on":1})", R"({"note":[]})", R"({"shades":{}})", R"({"shades":[7]})",
        // words: a string, or a map of one key whose value is null
        R"({"shades":[{"color":"blue"}]})", R"({"shades":[{"color":0}]})", R"({"shades":[{"color":[]}]})",
        R"({"shades":[{"color":{}}]})", R"({"shades":[{"color":{"red":null}}]})",
        R"({"shades":[{"color":{"red":{}}}]})", R"({"shades":[{"color":{"red":[1]}}]})",
        R"({"shades":[{"color":{"red":1}}]})", R"({"shades":[{"color":{"red":"x"}}]})",
        R"({"shades":[{"color":{"red":null,"green":null}}]})", R"({"shades":[{"color":{"blue":[]}}]})",
        R"({"shades":[{"color":{"red":1,"red":null}}]})", R"({"shades":[{"color":"green","extra":{"b":[1],"a":{}}}]})",
        R"({"shades":[["green",{"y":1,"x":1}]]})", R"({"shades":[["green",1,2]]})", R"({"shades":[["green"]]})",
        // the tagged member
        R"({"source":{"b":1}})", R"({"source":{"kind":3}})", R"({"source":{"kind":{"plain":null}}})",
        R"({"source":{"kind":"dark"}})", R"({"source":[]})", R"({"source":[4]})", R"({"source":["tinted",{"b":1,"b":2}]})",
        R"({"source":"plain"})", R"({"source":{"kind":"plain","kind":"tinted"}})",
        // failures of the text itself
        R"({"n":1,)", R"({"n":1 "note":2})"));

// The same record read in one pass over any text, whatever its key order or
// repeats: a repeated key sends the read to the value form, from a fresh record.
std::string record_in_one_pass(std::string_view text) {
  Probe probe;
  auto r = read_text_by_tree_rules(text, [&](Deserializer& d) {
    // The callback can run a second time when a key repeats, so it must clear what the first run
    // left behind, such as shades already added or on already set.
    probe = Probe{};
    return kProbe.read(d, probe);
  });
  // Under the tree rules a refusal by the record carries no position, while a failure of the text
  // does. has_position therefore tells the two apart and decides on the prefix that
  // record_through_tree uses.
  if (!r) return (r.error().has_position() ? "parse: " : "") + r.error().to_string();
  return describe(probe);
}

class RecordsByTheTreeRulesFromAnyText : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordsByTheTreeRulesFromAnyText, AnswerAsTheTree) {
  EXPECT_EQ(record_in_one_pass(GetParam()), record_through_tree(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordsByTheTreeRulesFromAnyText,
    ::testing::Values(
        kGood, R"({"on":true,"ratio":0.5,"source":{"kind":"plain","b":2,"a":1},"shades":[],"note":"x","n":1})",
        R"( { "n" : 1 , "note" : "x" , "shades" : [ ] , "source" : [ "plain" ] , "ratio" : 1 , "on" : false } )",
        // a repeated key: the later value, the earlier one's refusal forgotten
        R"({"n":"x","note":null,"shades":[],"source":["plain"],"ratio":1,"on":true,"n":2})",
        R"({"n":1,"shades":[{"color":"red","extra":[1]}],"source":["plain"],"ratio":1,"on":true,"shades":[{"color":"green"}]})",
        R"({"n":1,"shades":[],"source":{"kind":"plain","b":1},"ratio":1,"on":true,"source":{"a":2,"kind":"tinted"}})",
        R"({"n":1,"shades":[],"source":{"kind":"plain","b":1,"b":[2]},"ratio":1,"on":true})",
        R"({"n":1,"shades":[{"color":{"red":1,"red":null}}],"source":["plain"],"ratio":1,"on":true})",
        R"({"n":1,"\u006eote":"y","shades":[],"source":["plain"],"ratio":1,"on":true})",
        // refusals, the first in key order, not in text order
        R"({"on":1,"n":"x"})", R"({"zz":1,"n":"x"})", R"({"ratio":"x","note":3})",
        // failures of the text, also where a record would refuse first
        R"({"n":"x","note":"\ud800"})", R"({"zz":[0,],"n":1})", "{\"zz\":\"\xff\",\"n\":1}", R"({"n":1,)"));

}  // namespace
}  // namespace larkpin::json
