// The event record of a semantic-event message, in both key orders of the
// message, and the few places where the two entries differ.

#include <gtest/gtest.h>

#include "companion/client_message.h"
#include "companion/message_texts.h"

namespace larkpin::companion {
namespace {

using testing::description;
using testing::event_envelope;
using testing::event_with;
using testing::KeyOrder;

// Both this helper and Refusal below share their names with ones in the geometry tests; the
// unnamed namespace keeps them from clashing when the tests are linked into one program.
std::expected<CompanionSemanticEvent, std::string> read_event(const std::string& event_json, KeyOrder order) {
  auto envelope = parse_companion_envelope(event_envelope(event_json, order));
  if (!envelope) return std::unexpected(envelope.error());
  return *envelope->message.event;
}

// Every member is present, in the order that the positional form uses. The context has b before a
// on purpose, and tabId is the largest u64, 2^64 - 1.
constexpr const char* kAllSixteen =
    R"({"eventId":"e-9","eventType":"input","occurredAtMs":5,"url":"https://x.test/a","selector":"#q",)"
    R"("label":"검색","accessibleName":"Search","interactionContext":{"b":1,"a":[true]},"role":"textbox",)"
    R"("targetRect":{"x":1,"y":2,"width":3,"height":4},"clientPoint":{"x":5,"y":6},)"
    R"("viewport":{"width":800,"height":600,"devicePixelRatio":1.5},)"
    R"("windowGeometry":{"screenX":10,"screenY":20,"outerWidth":820,"outerHeight":700,"innerWidth":800,"innerHeight":600},)"
    R"("sensitive":true,"tabId":18446744073709551615,"windowId":0})";

// The same values with the member order reversed. It also mixes in other accepted spellings:
// arrays for three of the geometry records and {"input":null} for the event type.
constexpr const char* kAllSixteenReordered =
    R"({"windowId":0,"tabId":18446744073709551615,"sensitive":true,)"
    R"("windowGeometry":{"innerHeight":600,"innerWidth":800,"outerHeight":700,"outerWidth":820,"screenY":20,"screenX":10},)"
    R"("viewport":[800,600,1.5],"clientPoint":[5,6],"targetRect":[1,2,3,4],"role":"textbox",)"
    R"("interactionContext":{"a":[true],"b":1},"accessibleName":"Search","label":"검색","selector":"#q",)"
    R"("url":"https://x.test/a","occurredAtMs":5,"eventType":{"input":null},"eventId":"e-9"})";

// With no keys, position alone decides the member: the context is the eighth entry, the viewport
// the twelfth and windowId the last. Moving a member in the record's order would break this form
// while the keyed ones still pass.
constexpr const char* kPositional =
    R"(["e-9","input",5,"https://x.test/a","#q","검색","Search",{"b":1,"a":[true]},"textbox",[1,2,3,4],[5,6],)"
    R"([800,600,1.5],[10,20,820,700,800,600],true,18446744073709551615,0])";

// The one record that the three texts above must all produce; a value changed in one of them has
// to be changed here and in the other two.
CompanionSemanticEvent expected_all_sixteen() {
  CompanionSemanticEvent e;
  e.event_id = "e-9";
  e.event_type = CompanionEventType::Input;
  e.occurred_at_ms = 5;
  e.url = "https://x.test/a";
  e.selector = "#q";
  e.label = "검색";
  e.accessible_name = "Search";
  // The keys go in as a, then b, while kAllSixteen writes b first. Equality with both texts shows
  // that the key order of the context does not survive reading.
  json::Value context = json::Value::empty_object();
  context.insert_sorted("a", json::Value(json::Array{json::Value(true)}));
  context.insert_sorted("b", json::Value(1));
  e.interaction_context = context;
  e.role = "textbox";
  e.target_rect = CompanionRect{1, 2, 3, 4};
  e.client_point = CompanionPoint{5, 6};
  e.viewport = CompanionViewport{800, 600, 1.5};
  e.window_geometry = CompanionWindowGeometry{10, 20, 820, 700, 800, 600};
  e.sensitive = true;
  // 2^64 - 1 has no exact double, so a reader that passed ids through floating point would produce
  // a different number and fail here.
  e.tab_id = 18446744073709551615u;
  e.window_id = 0;
  return e;
}

class EventInBothOrders : public ::testing::TestWithParam<KeyOrder> {};

TEST_P(EventInBothOrders, AllSixteenMembersInAnyOrderOrPositionallyGiveOneRecord) {
  for (const char* text : {kAllSixteen, kAllSixteenReordered, kPositional}) {
    auto event = read_event(text, GetParam());
    ASSERT_TRUE(event) << text << ": " << event.error();
    EXPECT_EQ(*event, expected_all_sixteen()) << text;
  }
}

TEST_P(EventInBothOrders, TheEightRequiredMembersAloneLeaveTheOptionalOnesAbsent) {
  // The value given for eventId is the one it already has, so this yields the required members
  // unchanged.
  auto event = read_event(event_with("eventId", R"("e-1")"), GetParam());
  ASSERT_TRUE(event) << event.error();
  // The optionals are joined with ||, so a single one that is present fails the check.
  EXPECT_FALSE(event->url || event->selector || event->label || event->accessible_name || event->interaction_context ||
               event->role || event->target_rect || event->client_point);
  // The positional form cannot leave an entry out: the eight optional members are written as null
  // to keep the later ones in place, 16 entries in all.
  auto positional = read_event(
      R"(["e-1","click",1,null,null,null,null,null,null,null,null,[1,1,1],[0,0,1,1,1,1],false,1,1])", GetParam());
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_FALSE(positional->url || positional->interaction_context || positional->client_point);
}

// For an optional member, null means the same as leaving it out, but an empty string is a value
// and must be kept.
TEST_P(EventInBothOrders, NullIsAbsentAndEmptyIsPresent) {
  auto null_url = read_event(event_with("url", "null"), GetParam());
  ASSERT_TRUE(null_url);
  EXPECT_FALSE(null_url->url);
  // The JSON text here is two quote characters. Passing "" instead would make event_with drop the
  // member and test something else.
  auto empty_url = read_event(event_with("url", R"("")"), GetParam());
  ASSERT_TRUE(empty_url);
  EXPECT_EQ(empty_url->url, std::optional<std::string>(""));

  // The context can hold any JSON value, yet a null leaves the optional empty and does not store a
  // JSON null in it.
  auto null_context = read_event(event_with("interactionContext", "null"), GetParam());
  ASSERT_TRUE(null_context);
  EXPECT_FALSE(null_context->interaction_context);
  // Other values are kept whatever their type, empty ones included. A key repeated inside the
  // context is not an error, unlike one repeated in the event itself: {"k":1,"k":2} keeps the
  // later value, 2.
  const std::pair<const char*, json::Value> kept[] = {
      {"{}", json::Value::empty_object()},
      {"[]", json::Value::empty_array()},
      {R"("s")", json::Value("s")},
      {"5", json::Value(5)},
      {R"({"k":1,"k":2})", [] {
         json::Value v = json::Value::empty_object();
         v.insert_sorted("k", json::Value(2));
         return v;
       }()},
  };
  for (const auto& [text, value] : kept) {
    auto event = read_event(event_with("interactionContext", text), GetParam());
    ASSERT_TRUE(event) << text;
    EXPECT_EQ(event->interaction_context, std::optional<json::Value>(value)) << text;
  }
}

// The map form carries the word as its only key with null as its value, so {"click":null} reads
// the same as "click". Both key orders accept it.
TEST_P(EventInBothOrders, EventTypeIsAWordOrAOneKeyMapToNull) {
  const std::pair<const char*, CompanionEventType> words[] = {
      {R"("click")", CompanionEventType::Click},         {R"("input")", CompanionEventType::Input},
      {R"("scroll")", CompanionEventType::Scroll},       {R"("navigation")", CompanionEventType::Navigation},
      {R"("viewport")", CompanionEventType::Viewport},   {R"({"click":null})", CompanionEventType::Click},
      {R"({"viewport":null})", CompanionEventType::Viewport},
  };
  for (const auto& [text, type] : words) {
    auto event = read_event(event_with("eventType", text), GetParam());
    ASSERT_TRUE(event) << text << ": " << event.error();
    EXPECT_EQ(event->event_type, type) << text;
  }
}

struct Refusal {
  const char* member;
  const char* value;  // "" leaves the member out
  const char* failure;
};

TEST_P(EventInBothOrders, RefusalsNameTheFirstFault) {
  // For u64 members, -1 is an integer of the wrong value, while 1.0 is of the wrong type even
  // though it is whole. 18446744073709551616 is 2^64, one past the maximum; it is read as floating
  // point, which is why the message shows 1.8446744073709552e+19. Event words are case-sensitive,
  // and an optional member such as label still refuses a wrong type.
  const Refusal cases[] = {
      {"eventType", R"("Click")",
       "unknown variant `Click`, expected one of `click`, `input`, `scroll`, `navigation`, `viewport`"},
      {"eventType", R"({"tap":null})",
       "unknown variant `tap`, expected one of `click`, `input`, `scroll`, `navigation`, `viewport`"},
      {"occurredAtMs", "-1", "invalid value: integer `-1`, expected u64"},
      {"occurredAtMs", "1.0", "invalid type: floating point `1.0`, expected u64"},
      {"occurredAtMs", R"("1")", "invalid type: string \"1\", expected u64"},
      {"occurredAtMs", "18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"tabId", "-1", "invalid value: integer `-1`, expected u64"},
      {"windowId", "-1", "invalid value: integer `-1`, expected u64"},
      {"tabId", "", "missing field `tabId`"},
      {"eventId", "null", "invalid type: null, expected a string"},
      {"label", "5", "invalid type: integer `5`, expected a string"},
      {"sensitive", "0", "invalid type: integer `0`, expected a boolean"},
      {"sensitive", R"("false")", "invalid type: string \"false\", expected a boolean"},
      {"sensitive", "null", "invalid type: null, expected a boolean"},
      {"color", R"("red")",
       "unknown field `color`, expected one of `eventId`, `eventType`, `occurredAtMs`, `url`, `selector`, `label`, "
       "`accessibleName`, `interactionContext`, `role`, `targetRect`, `clientPoint`, `viewport`, `windowGeometry`, "
       "`sensitive`, `tabId`, `windowId`"},
  };
  for (const Refusal& c : cases) {
    auto event = read_event(event_with(c.member, c.value), GetParam());
    ASSERT_FALSE(event) << c.member << " " << c.value;
    // The whole description is compared, including the list of accepted names, so adding or
    // renaming an event member or type changes the expected texts here.
    EXPECT_EQ(description(event.error()), c.failure) << c.member << " " << c.value;
  }
}

TEST_P(EventInBothOrders, ReadingStopsAtTheFirstFaultInTextOrder) {
  // Both eventType and tabId are missing; the one that comes first in the record's order is named.
  auto both_missing = read_event(
      R"({"eventId":"e","occurredAtMs":1,"viewport":[1,1,1],"windowGeometry":[0,0,1,1,1,1],"sensitive":false,"windowId":1})",
      GetParam());
  ASSERT_FALSE(both_missing);
  EXPECT_EQ(description(both_missing.error()), "missing field `eventType`");
  // Most required members are missing as well, but the unknown key is reported, since missing
  // members are looked for only after the object has ended.
  auto unknown_first = read_event(R"({"eventId":"e","zzz":1})", GetParam());
  ASSERT_FALSE(unknown_first);
  EXPECT_TRUE(description(unknown_first.error()).starts_with("unknown field `zzz`")) << unknown_first.error();
  // Repeating a member is refused even when both values are equal, so neither the first nor the
  // last one silently wins.
  auto twice = read_event(R"({"eventId":"e","eventId":"e"})", GetParam());
  ASSERT_FALSE(twice);
  EXPECT_EQ(description(twice.error()), "duplicate field `eventId`");
}

TEST_P(EventInBothOrders, WrongShapesOfTheWholeEvent) {
  // The array lacks windowId, so it has 15 entries. One with too many is tested below, because its
  // message depends on the key order.
  const std::pair<const char*, const char*> cases[] = {
      {R"("e")", "invalid type: string \"e\", expected struct CompanionSemanticEvent"},
      {"5", "invalid type: integer `5`, expected struct CompanionSemanticEvent"},
      {"null", "invalid type: null, expected struct CompanionSemanticEvent"},
      {R"(["e","click",1,null,null,null,null,null,null,null,null,[1,1,1],[0,0,1,1,1,1],false,1])",
       "invalid length 15, expected struct CompanionSemanticEvent with 16 elements"},
  };
  for (const auto& [text, failure] : cases) {
    auto event = read_event(text, GetParam());
    ASSERT_FALSE(event) << text;
    EXPECT_EQ(description(event.error()), failure) << text;
  }
}

// Each case of this fixture runs in both key orders and must give the same description; those that
// do not are listed in EventEntries.
INSTANTIATE_TEST_SUITE_P(KeyOrders, EventInBothOrders, ::testing::Values(KeyOrder::TypeFirst, KeyOrder::PayloadFirst));

// One value with its outcome per key order: from_text when the type comes first and the payload is
// read straight from the text, from_held when the payload was stored before its type was known.
struct EntryDifference {
  const char* member;
  const char* value;
  const char* from_text;  // nullptr: accepted
  const char* from_held;
};

TEST(EventEntries, DifferWhereTheHeldPayloadIsAGenericValue) {
  // In the first case the held entry is the more lenient one: {"click":{}} is accepted there but
  // refused from text. In the others both refuse; the text entry says only "expected value", while
  // the held one can name the type it found or ask for a single key.
  const EntryDifference cases[] = {
      {"eventType", R"({"click":{}})", "invalid type: map, expected unit", nullptr},
      {"eventType", "5", "expected value", "invalid type: integer `5`, expected string or map"},
      {"eventType", "null", "expected value", "invalid type: null, expected string or map"},
      {"eventType", "{}", "expected value", "invalid value: map, expected map with a single key"},
      {"eventType", R"({"click":null,"input":null})", "expected value",
       "invalid value: map, expected map with a single key"},
  };
  for (const EntryDifference& c : cases) {
    for (KeyOrder order : {KeyOrder::TypeFirst, KeyOrder::PayloadFirst}) {
      const char* failure = order == KeyOrder::TypeFirst ? c.from_text : c.from_held;
      auto event = read_event(event_with(c.member, c.value), order);
      // A null expectation means that the event must be read. The check matters because
      // description() could not take a null pointer as its expected text.
      if (!failure) {
        EXPECT_TRUE(event) << c.value << ": " << event.error();
      } else {
        ASSERT_FALSE(event) << c.value;
        EXPECT_EQ(description(event.error()), failure) << c.value;
      }
    }
  }
  // The sixteen entries are valid, so the extra null at the end is the only fault. From text it is
  // left over after the last member; from the held array it is counted, giving length 17.
  std::string seventeen =
      R"(["e","click",1,null,null,null,null,null,null,null,null,[1,1,1],[0,0,1,1,1,1],false,1,1,null])";
  auto from_text = read_event(seventeen, KeyOrder::TypeFirst);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(description(from_text.error()), "trailing characters");
  auto from_held = read_event(seventeen, KeyOrder::PayloadFirst);
  ASSERT_FALSE(from_held);
  EXPECT_EQ(description(from_held.error()), "invalid length 17, expected 16 elements in sequence");
}

// The limit covers the whole message, so the room left for the context shrinks if a wrapping level
// is added around the event.
TEST(EventEntries, NestingDeeperThan127LevelsIsRefused) {
  // Envelope, message, payload and event take four levels.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  for (KeyOrder order : {KeyOrder::TypeFirst, KeyOrder::PayloadFirst}) {
    // 4 + 123 = 127 levels is the deepest accepted text, and one more bracket pair makes 128.
    // Holding the payload first does not change the count.
    auto deepest = read_event(event_with("interactionContext", nested(123)), order);
    EXPECT_TRUE(deepest) << deepest.error();
    auto too_deep = read_event(event_with("interactionContext", nested(124)), order);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(description(too_deep.error()), "recursion limit exceeded");
  }
}

// Compares the handed-over members one by one, so a member added to the capture record needs its
// own line here. The event id, the time, the viewport and the tab and window ids are not compared.
TEST(EventHandOver, TheCaptureGetsWhatItsStepsUse) {
  capture_records::CompanionSemanticEvent capture = to_capture_event(expected_all_sixteen());
  EXPECT_EQ(capture.event_type, CompanionEventType::Input);
  EXPECT_EQ(capture.label, std::optional<std::string>("검색"));
  EXPECT_EQ(capture.selector, std::optional<std::string>("#q"));
  EXPECT_EQ(capture.target_rect, (CompanionRect{1, 2, 3, 4}));
  EXPECT_EQ(capture.client_point, (CompanionPoint{5, 6}));
  EXPECT_EQ(capture.window_geometry, (CompanionWindowGeometry{10, 20, 820, 700, 800, 600}));
  EXPECT_EQ(capture.url, std::optional<std::string>("https://x.test/a"));
  EXPECT_EQ(capture.accessible_name, std::optional<std::string>("Search"));
  EXPECT_EQ(capture.role, std::optional<std::string>("textbox"));
  EXPECT_TRUE(capture.sensitive);
  // The context must arrive whole, with its nested array, and not just as a sign that one was
  // present.
  EXPECT_EQ(capture.interaction_context, expected_all_sixteen().interaction_context);
}

}  // namespace
}  // namespace larkpin::companion
