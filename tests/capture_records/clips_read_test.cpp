// Reading clips.json from text and from bytes.
#include <gtest/gtest.h>

#include "capture_records/clips.h"

namespace larkpin::capture_records {
namespace {

// Folds both results into one string, so a table row can expect either a clip count or the exact
// error text with its position.
std::string outcome(std::string_view text) {
  auto clips = read_clip_index_text(text);
  return clips ? "ok:" + std::to_string(clips->size()) : clips.error().to_string();
}

// It is 96 bytes long. The last table row puts one bracket before it, hence the end of input at
// column 97.
const std::string kClip = "{\"endMs\":10,\"fileName\":\"clip-0000-click.mp4\",\"index\":0,\"kind\":\"click\",\"startMs\":5,\"stepCount\":1}";

struct ClipCase {
  std::string text;
  std::string expected;
};

class ClipIndexText : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipIndexText, ReadsOrRefusesWithAPosition) { EXPECT_EQ(outcome(GetParam().text), GetParam().expected) << GetParam().text; }

// Columns count the bytes consumed so far: a wrong top-level type is found at column 0, and -1 in
// the endMs row ends at column 12. Unknown keys are skipped, while missing and repeated ones are
// refused. A clip may also be an array of exactly six values. The index 4294967296 is one more
// than a u32 can hold.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipIndexText,
    ::testing::Values(
        ClipCase{"[]\n", "ok:0"}, ClipCase{" [" + kClip + "," + kClip + "] \r\n", "ok:2"},
        ClipCase{"{\"clips\":[]}", "invalid type: map, expected a sequence at line 1 column 0"},
        ClipCase{"[{\"endMs\":10,\"fileName\":\"f\",\"index\":0,\"kind\":\"click\",\"startMs\":5,\"stepCount\":1,\"extra\":{\"x\":[1]}}]",
                 "ok:1"},
        ClipCase{"[{\"endMs\":10,\"fileName\":\"f\",\"index\":0,\"kind\":\"click\",\"startMs\":5}]",
                 "missing field `stepCount` at line 1 column 65"},
        ClipCase{"[{\"endMs\":10,\"index\":0,\"kind\":\"click\",\"startMs\":5}]", "missing field `fileName` at line 1 column 50"},
        ClipCase{"[[10,\"f\",0,\"click\",5,1]]", "ok:1"},
        ClipCase{"[[10,\"f\",0,\"click\",5]]", "invalid length 5, expected struct RecordedClip with 6 elements at line 1 column 21"},
        ClipCase{"[[10,\"f\",0,\"click\",5,1,7]]", "trailing characters at line 1 column 24"},
        ClipCase{"[{\"endMs\":10,\"fileName\":\"f\",\"index\":4294967296,\"kind\":\"click\",\"startMs\":5,\"stepCount\":1}]",
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
        ClipCase{"[{\"endMs\":-1}]", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
        ClipCase{"[{\"endMs\":1,\"endMs\":2}]", "duplicate field `endMs` at line 1 column 19"},
        ClipCase{"[{\"endMs\":10,\"fileName\":\"f\",\"index\":0,\"kind\":\"tap\",\"startMs\":5,\"stepCount\":1}]",
                 "unknown variant `tap`, expected one of `click`, `input`, `scroll`, `navigation`, `manual` at line 1 column 50"},
        ClipCase{"[7]", "invalid type: integer `7`, expected struct RecordedClip at line 1 column 2"},
        ClipCase{"[] []", "trailing characters at line 1 column 4"},
        ClipCase{"[" + kClip, "EOF while parsing a list at line 1 column 97"}));

TEST(ClipIndexText, NestingStopsAt128LevelsCountingTheTopLevelArray) {
  // The outer array and the clip object are two levels, and 125 more make 127, which is accepted.
  // Nesting counts even inside a key that is skipped.
  std::string deep_127 = "[{\"endMs\":10,\"fileName\":\"f\",\"index\":0,\"kind\":\"click\",\"startMs\":5,\"stepCount\":1,\"x\":" +
                         std::string(125, '[') + std::string(125, ']') + "}]";
  EXPECT_EQ(outcome(deep_127), "ok:1");
  // 2 + 126 = 128 levels. This clip also lacks its required fields, but the depth is reported
  // first. The comparison covers just the start of the message, not its position.
  std::string deep_128 = "[{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}]";
  EXPECT_EQ(outcome(deep_128).rfind("recursion limit exceeded", 0), 0u) << outcome(deep_128);
}

TEST(ClipIndexText, TheTextReaderRefusesInvalidUtf8AnywhereTheByteReaderOnlyInItsStrings) {
  // The byte 0xFF cannot occur in valid UTF-8. Here it sits in the value of an unknown key, which
  // the byte reader passes over without decoding.
  std::string skipped_bad = "[{\"endMs\":10,\"fileName\":\"f\",\"index\":0,\"kind\":\"click\",\"startMs\":5,\"stepCount\":1,"
                            "\"note\":\"\xff\"}]";
  EXPECT_FALSE(read_clip_index_text(skipped_bad));
  // The span borrows the string's memory, so the string has to outlive it.
  auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(skipped_bad.data()), skipped_bad.size());
  EXPECT_TRUE(read_clip_index_bytes(bytes));
  // Now the bad byte is in the file name, a field that is kept, so the byte reader has to decode
  // it and fails. Column 8 is the closing quote.
  std::string decoded_bad = "[[10,\"\xff\",0,\"click\",5,1]]";
  auto decoded = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(decoded_bad.data()), decoded_bad.size());
  ASSERT_FALSE(read_clip_index_bytes(decoded));
  EXPECT_EQ(read_clip_index_bytes(decoded).error().to_string(), "invalid unicode code point at line 1 column 8");
}

TEST(ClipIndexText, ArrayFormFillsTheFieldsInKeyOrder) {
  // The order is alphabetical by key, so the end time comes before the start time: 10 is endMs and
  // 5 is startMs. The struct's own initialiser below follows the same order.
  auto clips = read_clip_index_text("[[10,\"clip-0000-click.mp4\",0,\"click\",5,1]]");
  ASSERT_TRUE(clips);
  EXPECT_EQ((*clips)[0], (RecordedClip{10, "clip-0000-click.mp4", 0, NativeStepType::Click, 5, 1}));
}

}  // namespace
}  // namespace larkpin::capture_records
