/*
 * Pins the exact bytes the JSON writers produce, how they split them into writes, and what they
 * answer when the sink fails. A sample tree goes through the compact and the pretty form,
 * build_value shows the sorted value form, and a table covers string escapes. The stream tests
 * drive CompactWriter into ScriptedSink, which keeps each accepted write apart, so joining two
 * tokens into one write breaks a test even when the bytes stay the same.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "json/json.h"

namespace larkpin::json {
namespace {

// Puts "b" before "a" on purpose: the writers must keep the order of insertion. It also holds
// null, both empty containers, text outside ASCII, and a quote and line feed to escape.
Value sample() {
  Object inner{{"b", Value(true)}, {"a", Value::empty_array()}};
  Array list{Value::unsigned_integer(1), Value(), Value::f64(2.5), Value(inner), Value::empty_object()};
  return Value(Object{{"title", Value("따옴표 \" and\nline")}, {"list", Value(list)}, {"n", Value::signed_integer(-3)}});
}

TEST(JsonWriters, CompactHasNoWhitespace) {
  EXPECT_EQ(to_compact_string(sample()),
            "{\"title\":\"따옴표 \\\" and\\nline\",\"list\":[1,null,2.5,{\"b\":true,\"a\":[]},{}],\"n\":-3}");
}

TEST(JsonWriters, PrettyUsesTwoSpacesAndLineFeeds) {
  EXPECT_EQ(to_pretty_string(sample()),
            "{\n"
            "  \"title\": \"따옴표 \\\" and\\nline\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    null,\n"
            "    2.5,\n"
            "    {\n"
            "      \"b\": true,\n"
            "      \"a\": []\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"n\": -3\n"
            "}");
  // Empty containers stay closed up at the top level too, with no line break between the brackets.
  EXPECT_EQ(to_pretty_string(Value::empty_array()), "[]");
  EXPECT_EQ(to_pretty_string(Value::empty_object()), "{}");
}

TEST(JsonWriters, ValueFormSortsKeysByBytes) {
  // Keys are given out of order at both levels. Bytes decide the result, so "Zeta" (Z is 0x5A)
  // comes before "eventType" (e is 0x65).
  Value built = build_value([](Writer& w) -> WriteResult {
    (void)w.begin_object();
    (void)w.field("version", "1");
    (void)w.key("pointer");
    (void)w.begin_object();
    (void)w.field_f64("normalizedY", 0.5);
    (void)w.field_f64("normalizedX", 0.25);
    (void)w.end_object();
    (void)w.field("eventType", "click");
    (void)w.field("Zeta", "capital letters sort before small ones");
    // The earlier results are discarded, so this last one alone tells build_value whether the
    // writing succeeded.
    return w.end_object();
  });
  EXPECT_EQ(to_compact_string(built),
            "{\"Zeta\":\"capital letters sort before small ones\",\"eventType\":\"click\","
            "\"pointer\":{\"normalizedX\":0.25,\"normalizedY\":0.5},\"version\":\"1\"}");
}

struct EscapeCase {
  std::string input;
  // The surrounding quotes are included, since append_json_string adds them.
  std::string written;
};

class StringEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscapes, FollowTheStoredRules) {
  std::string out;
  append_json_string(out, GetParam().input);
  EXPECT_EQ(out, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringEscapes,
    ::testing::Values(EscapeCase{"\"\\", "\"\\\"\\\\\""}, EscapeCase{"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
                      EscapeCase{std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
                      EscapeCase{"/\x7f", "\"/\x7f\""}, EscapeCase{"한국어 ☃", "\"한국어 ☃\""}));

// A sink that records each write and fails or stalls where told.
class ScriptedSink final : public Sink {
 public:
  std::vector<std::string> writes;
  int interrupt_first = 0;      // writes answered with EINTR before any succeeds
  // Compared with the number of accepted writes, so interrupted ones do not count, and -1 matches
  // none.
  int fail_at_write = -1;       // index of the write that fails with ENOSPC
  bool accept_nothing = false;

  std::expected<std::size_t, IoError> write(std::span<const char> bytes) override {
    if (interrupt_first > 0) {
      --interrupt_first;
      return std::unexpected(IoError::from_errno(EINTR));
    }
    // Success with zero bytes, which is a different answer from an error.
    if (accept_nothing) return 0;
    if (static_cast<int>(writes.size()) == fail_at_write) return std::unexpected(IoError::from_errno(ENOSPC));
    writes.emplace_back(bytes.data(), bytes.size());
    return bytes.size();
  }
  std::string joined() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
};

TEST(JsonWriters, StreamTokensAndStringRunsAsSeparateWrites) {
  ScriptedSink sink;
  CompactWriter writer(sink);
  ASSERT_TRUE(write_value(writer, Value(Object{{"k", Value("a\"b")}})));
  // A string goes out as runs broken at each escape: a"b gives a, \" and b, with the enclosing
  // quotes as writes of their own.
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"{", "\"", "k", "\"", ":", "\"", "a", "\\\"", "b", "\"", "}"}));
}

TEST(JsonWriters, InterruptedWritesAreRepeated) {
  ScriptedSink sink;
  sink.interrupt_first = 3;
  CompactWriter writer(sink);
  ASSERT_TRUE(write_value(writer, Value::empty_array()));
  // Exactly "[]" shows that repeating an interrupted write neither loses nor doubles a byte.
  EXPECT_EQ(sink.joined(), "[]");
}

TEST(JsonWriters, ASinkThatAcceptsNothingFailsWithWholeBufferText) {
  ScriptedSink sink;
  // A writer that merely tried again on zero bytes would loop here for ever.
  sink.accept_nothing = true;
  CompactWriter writer(sink);
  auto result = write_value(writer, Value::empty_array());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "failed to write whole buffer");
}

TEST(JsonWriters, AFailingSinkStopsAtOnceAndKeepsWhatWasWritten) {
  ScriptedSink sink;
  // Writes 0 to 3 are the brace, a quote, key and a quote. The colon would be number 4 and fails,
  // so the sink ends with {"key" and nothing after it.
  sink.fail_at_write = 4;
  CompactWriter writer(sink);
  auto result = write_value(writer, Value(Object{{"key", Value("value")}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "No space left on device (os error 28)");
  EXPECT_EQ(sink.joined(), "{\"key\"");
}

}  // namespace
}  // namespace larkpin::json
