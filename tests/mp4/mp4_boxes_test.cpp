// Splitting metadata into boxes: the header forms and each way a range can
// end too early, and the field reads that stay inside their payload.

#include <gtest/gtest.h>

#include "box_writer.h"
#include "mp4/mp4_boxes.h"

namespace larkpin::mp4::testing {
namespace {

// Built from the string's pointer and length, so zero bytes count. The tests keep the string
// alive, in a variable or in the same expression, for as long as they use the result.
Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
std::string text_of(Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

TEST(Mp4Boxes, SplitsPlainWideAndToTheEndBoxesInOrder) {
  // The box of size 0 has to come last, since it takes everything up to the end of the range.
  std::string range = box("free", "ab") + wide_box("skip", "cdef") + be(0, 4) + "last" + "rest of range";
  auto split = read_mp4_boxes(bytes_of(range));
  ASSERT_TRUE(split.has_value()) << split.error();
  // A fatal check, because the lines below index three boxes.
  ASSERT_EQ(split->size(), 3u);
  EXPECT_EQ((*split)[0].box_type, box_type("free"));
  EXPECT_EQ(text_of((*split)[0].payload), "ab");
  EXPECT_EQ((*split)[1].box_type, box_type("skip"));
  EXPECT_EQ(text_of((*split)[1].payload), "cdef");
  EXPECT_EQ((*split)[2].box_type, box_type("last"));
  EXPECT_EQ(text_of((*split)[2].payload), "rest of range");
  // An empty range is a success with no boxes, not a truncated one.
  EXPECT_TRUE(read_mp4_boxes(Bytes{})->empty());
}

struct BrokenRange {
  const char* name;
  std::string range;
  const char* text;
};

// One bad box fails the whole split: the first four rows begin with a complete box, and it is not
// handed back.
TEST(Mp4Boxes, EachShortOrInconsistentRangeHasItsText) {
  const std::string ok = box("free", "");
  // After this box, one to three bytes cannot hold a size field and give the metadata text, while
  // four to seven hold a size but no full header and give the box text. A 64-bit header needs 16
  // bytes: the first wide row has 11, and the next declares 15.
  const std::vector<BrokenRange> cases = {
      {"three bytes left", ok + "abc", "잘린 MP4 메타데이터"},
      {"one byte left", ok + "a", "잘린 MP4 메타데이터"},
      {"four bytes left", ok + "abcd", "잘린 MP4 박스"},
      {"seven bytes left", ok + "abcdefg", "잘린 MP4 박스"},
      {"wide size with fewer than 16 bytes", be(1, 4) + "wide" + be(20, 3), "잘린 MP4 메타데이터"},
      {"wide size below its header", be(1, 4) + "wide" + be(15, 8), "잘린 MP4 박스"},
      {"size below the header", be(7, 4) + "tiny" + "xxxx", "잘린 MP4 박스"},
      {"size beyond the range", be(30, 4) + "long" + "xxxx", "잘린 MP4 박스"},
      {"wide size beyond the range", be(1, 4) + "wide" + be(40, 8) + "xx", "잘린 MP4 박스"},
  };
  for (const BrokenRange& c : cases) {
    auto split = read_mp4_boxes(bytes_of(c.range));
    ASSERT_FALSE(split.has_value()) << c.name;
    EXPECT_EQ(split.error(), c.text) << c.name;
  }
}

// The last check looks for the very first box, which lies before the damage, and still fails: the
// whole range has to split before a box is found in it.
TEST(Mp4Boxes, FindGivesTheFirstOfItsTypeOrTheMissingText) {
  std::string range = box("aaaa", "1") + box("bbbb", "2") + box("bbbb", "3");
  EXPECT_EQ(text_of(*find_mp4_box(bytes_of(range), box_type("bbbb"))), "2");
  EXPECT_EQ(find_mp4_box(bytes_of(range), box_type("cccc")).error(), "MP4 필수 메타데이터 없음");
  // A broken range fails with its own text, not as a missing box.
  EXPECT_EQ(find_mp4_box(bytes_of(range + "ab"), box_type("aaaa")).error(), "잘린 MP4 메타데이터");
}

TEST(Mp4Boxes, FieldsMustLieWhollyInsideThePayload) {
  // Twelve bytes in all. Two bytes at 10 just fit, while four at 9 or eight at 5 would end at 13,
  // one too far. Offset 100 lies beyond the end itself, where an unsigned size minus offset would
  // wrap round to a huge number.
  std::string payload = be(0x01020304, 4) + be(0x0506070809101112ULL, 8);
  Bytes p = bytes_of(payload);
  EXPECT_EQ(*read_be32(p, 0), 0x01020304u);
  EXPECT_EQ(*read_be64(p, 4), 0x0506070809101112ULL);
  EXPECT_EQ(*read_be16(p, 10), 0x1112u);
  EXPECT_EQ(read_be32(p, 9).error(), "잘린 MP4 메타데이터");
  EXPECT_EQ(read_be64(p, 5).error(), "잘린 MP4 메타데이터");
  EXPECT_EQ(read_be16(p, 100).error(), "잘린 MP4 메타데이터");
}

}  // namespace
}  // namespace larkpin::mp4::testing
