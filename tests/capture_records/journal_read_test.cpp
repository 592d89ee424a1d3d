// What a journal line reader accepts and how it refuses the rest.
#include <gtest/gtest.h>

#include "sample_records.h"

namespace larkpin::capture_records {
namespace {

// Folds both results into one string so that a table row can hold either. An accepted line gives
// just "ok", and the values it read are not compared here; the round trip at the end of the tests
// does that for one record.
std::string outcome(std::string_view line) {
  auto record = JournalRecord::from_line(line);
  return record ? "ok" : record.error().to_string();
}

// The asset and step texts are compact and open with a brace, which later tests rely on when they
// splice a key in at index 1.
std::string asset_json() {
  return json::compact_text([](json::Writer& w) { return write_json(w, testing::sample_asset(0)); });
}
std::string step_json() {
  return json::compact_text([](json::Writer& w) { return write_json(w, testing::sample_step()); });
}
const std::string kSource = "{\"kind\":\"desktop\",\"platform\":\"windows\",\"targetKind\":\"window\"}";
const std::string kCanvas = "{\"width\":1920,\"height\":1080,\"framesPerSecond\":30}";

// version and source are pasted in as raw JSON, without added quotes, so a case can pass 1.0, null
// or -1 as the number, and an array or a quoted string as the source. With the default source, the
// version is the one part that varies.
std::string session_started(const std::string& version, const std::string& source = kSource) {
  return "{\"type\":\"session-started\",\"protocol_version\":" + version +
         ",\"session_id\":\"s\",\"project_id\":\"project-s\",\"title\":\"t\",\"created_at\":\"c\",\"source\":" + source +
         ",\"canvas\":" + kCanvas + "}";
}
// count is raw JSON too, so 18446744073709551615, the largest 64-bit unsigned value, reaches the
// reader digit for digit.
std::string asset_committed(const std::string& count) {
  return "{\"type\":\"asset-committed\",\"asset\":" + asset_json() + ",\"masked_sensitive_rect_count\":" + count + "}";
}

// expected is "ok" or the whole error text, matched exactly, so a change of wording or of a column
// number fails the row.
struct LineCase {
  std::string line;
  std::string expected;
};

class JournalLines : public ::testing::TestWithParam<LineCase> {};

// googletest names a row by its index unless told otherwise, so the line is streamed out to show
// which text failed.
TEST_P(JournalLines, ReadAsTheJournalRules) { EXPECT_EQ(outcome(GetParam().line), GetParam().expected) << GetParam().line; }

// Faults in the JSON syntax or in the tag carry a position. The column counts characters from 1 up
// to where reading stopped: in {"type":0 the zero is the ninth character, hence column 9, and a
// complete 42-character record followed by another fails at column 43. The tag may stand anywhere
// in the object, an unknown key is skipped with its whole nested value, and a trailing carriage
// return passes as whitespace. An empty array is treated as a record that lacks its tag, while a
// bare string, number or null is the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Tag, JournalLines,
    ::testing::Values(
        LineCase{"{\"type\":\"state-changed\",\"status\":\"recording\"}", "ok"},
        LineCase{"{\"status\":\"recording\",\"type\":\"state-changed\"}", "ok"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"paused\",\"note\":[1,{\"a\":2}]}", "ok"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"paused\"}\r", "ok"},
        LineCase{"", "EOF while parsing a value at line 1 column 0"},
        LineCase{"    ", "EOF while parsing a value at line 1 column 4"},
        LineCase{"{\"type\":0,\"status\":\"paused\"}", "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
        LineCase{"{\"type\":\"bogus\"}",
                 "unknown variant `bogus`, expected one of `session-started`, `asset-committed`, `step-committed`, "
                 "`state-changed` at line 1 column 15"},
        LineCase{"{\"type\":\"state-changed\",\"type\":\"state-changed\",\"status\":\"paused\"}",
                 "duplicate field `type` at line 1 column 30"},
        LineCase{"{\"status\":\"paused\"}", "missing field `type` at line 1 column 19"},
        LineCase{"[]", "missing field `type` at line 1 column 2"},
        LineCase{"\"state-changed\"",
                 "invalid type: string \"state-changed\", expected internally tagged enum JournalRecord at line 1 column 15"},
        LineCase{"null", "invalid type: null, expected internally tagged enum JournalRecord at line 1 column 4"},
        LineCase{"12", "invalid type: integer `12`, expected internally tagged enum JournalRecord at line 1 column 2"},
        LineCase{"tru", "EOF while parsing a value at line 1 column 3"},
        LineCase{"trux", "expected ident at line 1 column 4"},
        LineCase{"x", "expected value at line 1 column 1"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"paused\"}{\"type\":\"state-changed\",\"status\":\"paused\"}",
                 "trailing characters at line 1 column 43"},
        LineCase{"{\"type\":\"state-changed\",\"status\":", "EOF while parsing a value at line 1 column 33"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"paused\"", "EOF while parsing an object at line 1 column 41"},
        LineCase{"{\"type\":\"state-changed\" \"status\":\"paused\"}", "expected `,` or `}` at line 1 column 25"}));

// Once the tag is known, faults in the fields are reported without a position. A number with the
// right form but outside the range is an "invalid value" (65536 or -1 for u16), whereas 1.0 or
// null is an "invalid type". Version 2 reads fine, so this step does not compare versions. A word
// may also be written as an object with one key whose value is null or {}. The session line
// without a title lacks its canvas as well, and the title is the one named because it comes first
// in the record.
INSTANTIATE_TEST_SUITE_P(
    Fields, JournalLines,
    ::testing::Values(
        LineCase{"{\"type\":\"state-changed\"}", "missing field `status`"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"paused\",\"status\":\"ready\"}", "duplicate field `status`"},
        LineCase{"{\"type\":\"state-changed\",\"status\":\"Paused\"}",
                 "unknown variant `Paused`, expected one of `ready`, `recording`, `paused`, `finalizing`, `completed`, "
                 "`failed`"},
        LineCase{"{\"type\":\"state-changed\",\"status\":{\"paused\":null}}", "ok"},
        LineCase{"{\"type\":\"state-changed\",\"status\":{\"paused\":{}}}", "ok"},
        LineCase{"{\"type\":\"state-changed\",\"status\":1}", "invalid type: integer `1`, expected string or map"},
        LineCase{"[\"state-changed\",\"paused\"]", "ok"},
        LineCase{"[\"state-changed\"]",
                 "invalid length 0, expected struct variant JournalRecord::StateChanged with 1 element"},
        LineCase{"[\"state-changed\",\"paused\",\"x\"]", "invalid length 3, expected 1 element in sequence"},
        LineCase{session_started("65535"), "ok"},
        LineCase{session_started("2"), "ok"},
        LineCase{session_started("65536"), "invalid value: integer `65536`, expected u16"},
        LineCase{session_started("-1"), "invalid value: integer `-1`, expected u16"},
        LineCase{session_started("1.0"), "invalid type: floating point `1.0`, expected u16"},
        LineCase{session_started("null"), "invalid type: null, expected u16"},
        LineCase{"{\"type\":\"session-started\",\"protocol_version\":1,\"session_id\":\"s\",\"project_id\":\"p\","
                 "\"created_at\":\"c\",\"source\":" + kSource + "}",
                 "missing field `title`"},
        LineCase{asset_committed("0"), "ok"},
        LineCase{asset_committed("18446744073709551615"), "ok"},
        LineCase{asset_committed("-1"), "invalid value: integer `-1`, expected usize"},
        LineCase{asset_committed("1.0"), "invalid type: floating point `1.0`, expected usize"},
        LineCase{"{\"type\":\"step-committed\",\"step\":" + step_json() + ",\"step\":" + step_json() + "}",
                 "duplicate field `step`"}));

// The source inside a session line has its own tag, kind, and is stricter than the line: an
// emulator source refuses targetKind instead of skipping it. In its array form the tag comes first
// and is left out of the reported length, so ["desktop","windows"] has length 1 and adding
// "window" and "x" makes it 3. A bad kind is reported before missing fields, as with kind 3 and no
// targetKind. An object used as the kind needs exactly one key, so {} and two keys give the same
// message.
INSTANTIATE_TEST_SUITE_P(
    NestedRecords, JournalLines,
    ::testing::Values(
        LineCase{session_started("1", "{\"platform\":\"windows\",\"targetKind\":\"window\",\"kind\":\"desktop\"}"), "ok"},
        LineCase{session_started("1", "[\"desktop\",\"windows\",\"window\"]"), "ok"},
        LineCase{session_started("1", "{\"platform\":\"windows\",\"targetKind\":\"window\",\"kind\":0}"),
                 "invalid type: integer `0`, expected string or map"},
        LineCase{session_started("1", "{\"kind\":3,\"platform\":\"windows\"}"),
                 "invalid type: integer `3`, expected string or map"},
        LineCase{session_started("1", "[0,\"windows\",\"window\"]"), "invalid type: integer `0`, expected string or map"},
        LineCase{session_started("1", "{\"kind\":true,\"platform\":\"windows\"}"),
                 "invalid type: boolean `true`, expected string or map"},
        LineCase{session_started("1", "{\"kind\":null,\"platform\":\"windows\"}"),
                 "invalid type: null, expected string or map"},
        LineCase{session_started("1", "{\"kind\":{\"desktop\":null},\"platform\":\"windows\",\"targetKind\":\"window\"}"), "ok"},
        LineCase{session_started("1", "{\"kind\":{\"emulator\":{}},\"platform\":\"android\"}"), "ok"},
        LineCase{session_started("1", "[{\"mirrored-device\":null},\"ios\"]"), "ok"},
        LineCase{session_started("1", "{\"kind\":{},\"platform\":\"windows\"}"),
                 "invalid value: map, expected map with a single key"},
        LineCase{session_started("1", "{\"kind\":{\"desktop\":null,\"emulator\":null},\"platform\":\"windows\"}"),
                 "invalid value: map, expected map with a single key"},
        LineCase{session_started("1", "{\"kind\":{\"desktop\":1},\"platform\":\"windows\"}"),
                 "invalid type: integer `1`, expected unit"},
        LineCase{session_started("1", "{\"kind\":{\"Desktop\":null},\"platform\":\"windows\"}"),
                 "unknown variant `Desktop`, expected one of `desktop`, `emulator`, `mirrored-device`"},
        LineCase{session_started("1", "{\"kind\":\"emulator\",\"platform\":\"android\",\"targetKind\":\"emulator\"}"),
                 "unknown field `targetKind`, expected `platform`"},
        LineCase{session_started("1", "{\"kind\":\"desktop\",\"platform\":\"windows\"}"), "missing field `targetKind`"},
        LineCase{session_started("1", "[\"desktop\",\"windows\",\"window\",\"x\"]"),
                 "invalid length 3, expected 2 elements in sequence"},
        LineCase{session_started("1", "[\"desktop\",\"windows\"]"),
                 "invalid length 1, expected struct variant NativeSource::Desktop with 2 elements"},
        LineCase{session_started("1", "[]"), "missing field `kind`"},
        LineCase{session_started("1", "\"desktop\""), "invalid type: string \"desktop\", expected internally tagged enum NativeSource"},
        LineCase{session_started("1", "{\"kind\":\"desktop\",\"kind\":\"desktop\"}"), "duplicate field `kind`"}));

TEST(JournalLines, AnUnknownKeyInsideAStepIsRefusedWhileTheLineSkipsItsOwn) {
  std::string step = step_json();
  // Index 1 is just after the opening brace, so the new key comes first and needs its own trailing
  // comma. The line's own note is a plain 0 and is passed over; the refusal comes from the one
  // inside the step.
  step.insert(1, "\"note\":[1],");
  EXPECT_EQ(outcome("{\"type\":\"step-committed\",\"note\":0,\"step\":" + step + "}"),
            "unknown field `note`, expected one of `id`, `index`, `stepType`, `beforeAssetId`, `afterAssetId`, `trigger`");
}

TEST(JournalLines, AStepWhoseTriggerLacksItsTimeNamesIt) {
  std::string step = step_json();
  // The fragment must match the time in sample_step and its place before another field, since the
  // comma goes with it. If the sample changes, find returns npos and erase throws
  // std::out_of_range. The message names the inner field without saying that it sits in the
  // trigger.
  std::size_t at = step.find("\"occurredAtMs\":1250,");
  step.erase(at, std::string("\"occurredAtMs\":1250,").size());
  EXPECT_EQ(outcome("{\"type\":\"step-committed\",\"step\":" + step + "}"), "missing field `occurredAtMs`");
}

TEST(JournalLines, AnAssetWithAnUnknownKeyIsRefused) {
  std::string asset = asset_json();
  // The asset is closed in the same way as the step, and the refusal lists its keys in record
  // order.
  asset.insert(1, "\"extra\":true,");
  EXPECT_EQ(outcome("{\"type\":\"asset-committed\",\"asset\":" + asset + ",\"masked_sensitive_rect_count\":0}"),
            "unknown field `extra`, expected one of `id`, `sequence`, `filePath`, `fileName`, `mimeType`, `width`, "
            "`height`, `sha256`, `capturedAt`, `producer`, `capture`");
}

TEST(JournalLines, TextWithEscapesAndKoreanReadsBackUnchanged) {
  SessionStarted started{1, "s", "project-s", "탭\t\"인용\" \\ 끝", "c", NativeSource::emulator(Platform::Android),
                         NativeCanvas{1080, 1920, 30}};
  std::string line = journal_line(JournalRecord{started});
  EXPECT_NE(line.find("\"title\":\"탭\\t\\\"인용\\\" \\\\ 끝\""), std::string::npos);
  // journal_line ends the text with a terminator, which is taken off so that from_line gets the
  // bare line.
  line.pop_back();
  auto read = JournalRecord::from_line(line);
  ASSERT_TRUE(read);
  // Comparing the records, not their text, shows that the escapes were undone. std::get throws if
  // the line was read as another kind of record.
  EXPECT_EQ(std::get<SessionStarted>(read->value), started);
}

}  // namespace
}  // namespace larkpin::capture_records
