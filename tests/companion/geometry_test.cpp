// The geometry records inside an event, read from the message text (type
// before payload) and from the held payload (payload first).

#include <gtest/gtest.h>

#include <cmath>

#include "companion/client_message.h"
#include "companion/message_texts.h"

namespace larkpin::companion {
namespace {

using testing::description;
using testing::event_envelope;
using testing::event_with;
using testing::KeyOrder;

// Wraps the event in a complete envelope, so each case runs through parse_companion_envelope and
// not through a geometry reader alone. A failure comes back unchanged, position included, and
// callers strip the position with description(). The dereference relies on a parsed semantic-event
// message holding its event.
std::expected<CompanionSemanticEvent, std::string> read_event(const std::string& event_json, KeyOrder order) {
  auto envelope = parse_companion_envelope(event_envelope(event_json, order));
  if (!envelope) return std::unexpected(envelope.error());
  return *envelope->message.event;
}

// The parameter decides whether the message's type or its payload comes first in the text; tests
// pass it on through GetParam().
class GeometryInBothOrders : public ::testing::TestWithParam<KeyOrder> {};

TEST_P(GeometryInBothOrders, ObjectFormsInAnyOrderAndTheArrayFormGiveOneRecord) {
  for (const char* point : {R"({"x":10,"y":20})", R"({"y":20,"x":10})", "[10,20]"}) {
    auto event = read_event(event_with("clientPoint", point), GetParam());
    // The assertion ends the test before the record is dereferenced below. The streamed text is
    // evaluated only on failure, so error() is not called on a result that holds a value.
    ASSERT_TRUE(event) << point << ": " << event.error();
    EXPECT_EQ(event->client_point, (CompanionPoint{10, 20})) << point;
  }
  auto rect = read_event(event_with("targetRect", "[1,2,3,4]"), GetParam());
  ASSERT_TRUE(rect) << rect.error();
  EXPECT_EQ(rect->target_rect, (CompanionRect{1, 2, 3, 4}));
  // All six numbers differ, so two swapped members would show up. The array order is screenX,
  // screenY, outerWidth, outerHeight, innerWidth, innerHeight.
  auto window = read_event(event_with("windowGeometry", "[-5,6,100,200,98,150]"), GetParam());
  ASSERT_TRUE(window) << window.error();
  EXPECT_EQ(window->window_geometry, (CompanionWindowGeometry{-5, 6, 100, 200, 98, 150}));
  // The keys run opposite to the record's order: ratio 2, height 600, width 800 must still land as
  // {800, 600, 2}.
  auto viewport = read_event(event_with("viewport", R"({"devicePixelRatio":2,"height":600,"width":800})"), GetParam());
  ASSERT_TRUE(viewport) << viewport.error();
  EXPECT_EQ(viewport->viewport, (CompanionViewport{800, 600, 2}));
}

struct Refusal {
  const char* member;
  const char* value;
  const char* failure;
};

// Unknown and duplicate keys fail as soon as they are met, while a missing key can only be noticed
// at the closing brace. With {"x":1,"z":2,"y":3} the fault is therefore `z`, and {} names `x`, the
// first member in record order.
TEST_P(GeometryInBothOrders, RefusalsNameTheFirstFault) {
  // The arrays here are all too short, which both key orders report alike; arrays that are too
  // long differ and have their own test. 1e400 is valid JSON but lies beyond the largest double,
  // about 1.8e308.
  const Refusal cases[] = {
      {"clientPoint", R"({"x":1})", "missing field `y`"},
      {"targetRect", "{}", "missing field `x`"},
      {"clientPoint", R"({"x":1,"z":2,"y":3})", "unknown field `z`, expected `x` or `y`"},
      {"viewport", R"({"width":1,"dpr":2})", "unknown field `dpr`, expected one of `width`, `height`, `devicePixelRatio`"},
      {"targetRect", R"({"x":1,"left":2})", "unknown field `left`, expected one of `x`, `y`, `width`, `height`"},
      {"windowGeometry", R"({"screenX":1,"screenX":1})", "duplicate field `screenX`"},
      {"windowGeometry", R"({"screenX":1,"top":1})",
       "unknown field `top`, expected one of `screenX`, `screenY`, `outerWidth`, `outerHeight`, `innerWidth`, "
       "`innerHeight`"},
      {"clientPoint", R"({"x":"10","y":1})", "invalid type: string \"10\", expected f64"},
      {"viewport", R"({"width":null,"height":1,"devicePixelRatio":1})", "invalid type: null, expected f64"},
      {"viewport", R"({"width":1e400,"height":1,"devicePixelRatio":1})", "number out of range"},
      {"viewport", "null", "invalid type: null, expected struct CompanionViewport"},
      {"windowGeometry", "null", "invalid type: null, expected struct CompanionWindowGeometry"},
      {"clientPoint", "5", "invalid type: integer `5`, expected struct CompanionPoint"},
      {"targetRect", "[1,2,3]", "invalid length 3, expected struct CompanionRect with 4 elements"},
      {"viewport", "[1]", "invalid length 1, expected struct CompanionViewport with 3 elements"},
      {"windowGeometry", "[1,2,3,4,5]", "invalid length 5, expected struct CompanionWindowGeometry with 6 elements"},
  };
  for (const Refusal& c : cases) {
    auto event = read_event(event_with(c.member, c.value), GetParam());
    ASSERT_FALSE(event) << c.member << " " << c.value;
    // The position is cut off because the same fault sits at a different column in each key order.
    EXPECT_EQ(description(event.error()), c.failure) << c.member << " " << c.value;
  }
}

TEST_P(GeometryInBothOrders, NumbersMixFreelyAndAreDoubles) {
  // Three spellings of one number, each next to an integer -0, show that integer and floating
  // point forms can be mixed in one array.
  for (const char* one : {"1", "1.0", "1e0"}) {
    auto event = read_event(event_with("clientPoint", std::string("[") + one + ",-0]"), GetParam());
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->client_point->x, 1.0);
    // signbit is needed because -0.0 == 0.0 holds, so an equality check would not notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(event->client_point->y)) << "-0 stays negative zero";
  }
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. It rounds to the even neighbour
  // 9007199254740992, and the integer is not refused for the lost precision.
  auto big = read_event(event_with("clientPoint", "[9007199254740993,0]"), GetParam());
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(big->client_point->x, 9007199254740992.0);
  auto small = read_event(event_with("viewport", "[0,-5,0.5]"), GetParam());
  ASSERT_TRUE(small) << "the session, not the reader, judges sizes";
}

// Runs each TEST_P of the fixture twice, once per key order, so a case placed there must have the
// same outcome for both. Cases that differ belong in a plain TEST.
INSTANTIATE_TEST_SUITE_P(KeyOrders, GeometryInBothOrders,
                         ::testing::Values(KeyOrder::TypeFirst, KeyOrder::PayloadFirst));

// With the type first, the third entry is met as leftover text after the two that a point needs.
// With the payload first, the held array is measured as a whole, so its length of 3 appears in the
// message.
TEST(GeometryReaders, AnArrayTooLongFailsByTheEntryThatReadsIt) {
  auto from_text = read_event(event_with("clientPoint", "[1,2,3]"), KeyOrder::TypeFirst);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(description(from_text.error()), "trailing characters");
  auto from_held = read_event(event_with("clientPoint", "[1,2,3]"), KeyOrder::PayloadFirst);
  ASSERT_FALSE(from_held);
  EXPECT_EQ(description(from_held.error()), "invalid length 3, expected 2 elements in sequence");
}

TEST(GeometryReaders, AHeldPayloadFailsWhereTheTypeWordEnded) {
  // {"payload":{...},"type":"semantic-event"} : the failure is placed after the type's value.
  std::string text = event_envelope(event_with("clientPoint", "[1,2,3]"), KeyOrder::PayloadFirst);
  auto failure = parse_companion_envelope(text);
  ASSERT_FALSE(failure);
  // The offset just past the word's closing quote, counted from 0, is the offset of the message's
  // closing brace. Columns count from 1, hence the + 1 below: a brace at offset 10 is column 11.
  // The text has no line break, so the line stays 1.
  std::size_t type_end = text.find(R"("semantic-event")") + std::string(R"("semantic-event")").size();
  // The reader stands on the closing brace of the message once the word is read.
  EXPECT_EQ(failure.error(), "invalid length 3, expected 2 elements in sequence at line 1 column " +
                                 std::to_string(type_end + 1));
}

}  // namespace
}  // namespace larkpin::companion
