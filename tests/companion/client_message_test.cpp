// The client envelope and its tagged message: forms, defaults and the
// failure texts the extension is sent back.

#include <gtest/gtest.h>

#include "companion/client_message.h"
#include "companion/message_texts.h"

namespace larkpin::companion {
namespace {

using testing::description;
using testing::envelope_with_message;
using testing::event_with;
using testing::KeyOrder;
using testing::message_text;
using Kind = CompanionClientMessage::Kind;

// The object form with sessionToken left out, which the reader accepts as no token. The refusal
// cases reuse it with text appended.
constexpr const char* kHello =
    R"({"protocolVersion":1,"extensionId":"abcdefghijklmnopabcdefghijklmnop","installToken":"tok","sequence":0,"message":{"type":"hello"}})";

TEST(ClientEnvelope, TheWorkedExamplesReadInObjectAndArrayForm) {
  auto hello = parse_companion_envelope(kHello);
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ(hello->protocol_version, 1);
  EXPECT_EQ(hello->extension_id, testing::kExtensionId);
  EXPECT_EQ(hello->install_token, "tok");
  EXPECT_FALSE(hello->session_token);
  EXPECT_EQ(hello->sequence, 0u);
  EXPECT_EQ(hello->message.kind, Kind::Hello);

  // In array form the six values stand in field order: version, extension id, install token,
  // session token, sequence, message. The session token cannot be left out here and is written as
  // null. The message is a pair of tag and content.
  auto as_array = parse_companion_envelope(
      R"([1,"abcdefghijklmnopabcdefghijklmnop","tok",null,0,["hello",null]])");
  ASSERT_TRUE(as_array) << as_array.error();
  EXPECT_EQ(as_array->message.kind, Kind::Hello);
  EXPECT_FALSE(as_array->session_token);

  // The two forms mix: an array envelope may hold an object message. The extension id "x" passes
  // too, so the reader does not check the form of ids.
  auto ping = parse_companion_envelope(R"([1,"x","tok",null,99,{"type":"ping"}])");
  ASSERT_TRUE(ping) << ping.error();
  EXPECT_EQ(ping->message.kind, Kind::Ping);
  EXPECT_EQ(ping->sequence, 99u);

  // JSON keys come in any order. With the payload first, the reader meets the content before it
  // knows the message type, and must still give the same event. The extra keys "note" and "x"
  // around the event are skipped.
  for (KeyOrder order : {KeyOrder::TypeFirst, KeyOrder::PayloadFirst}) {
    auto event = parse_companion_envelope(envelope_with_message(
        message_text(R"("semantic-event")", R"({"note":[1,{"a":2}],"event":)" + event_with("eventId", R"("e-5")") + R"(,"x":0})",
                     order),
        R"("session-token")", "4"));
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->message.kind, Kind::SemanticEvent);
    ASSERT_TRUE(event->message.event);
    EXPECT_EQ(event->message.event->event_id, "e-5");
    EXPECT_EQ(event->session_token, std::optional<std::string>("session-token"));
    EXPECT_EQ(event->sequence, 4u);
  }
}

// Nothing has been read yet, so the column is 0 while the line already counts as 1.
TEST(ClientEnvelope, TheEmptyTextFailsAtLineOneColumnZero) {
  auto failure = parse_companion_envelope("");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error(), "EOF while parsing a value at line 1 column 0");
}

TEST(ClientEnvelope, PositionsCountLinesAndBytes) {
  auto failure = parse_companion_envelope("{\n  \"protocolVersion\": 1.0");
  ASSERT_FALSE(failure);
  // Column 24 on the second line is 2 spaces, 17 bytes of quoted key, the colon, a space and the 3
  // bytes of `1.0`. The text also lacks its closing brace, but the wrong type is met first and is
  // what gets reported.
  EXPECT_EQ(failure.error(), "invalid type: floating point `1.0`, expected u16 at line 2 column 24");
}

TEST(ClientEnvelope, SessionTokenNullIsMissingAndEmptyIsAToken) {
  auto null_token = parse_companion_envelope(envelope_with_message(R"({"type":"ping"})", "null"));
  ASSERT_TRUE(null_token);
  EXPECT_FALSE(null_token->session_token);
  // The empty string stays a present value, so code that tests for a missing token must look at
  // the optional and not at the length.
  auto empty_token = parse_companion_envelope(envelope_with_message(R"({"type":"ping"})", R"("")"));
  ASSERT_TRUE(empty_token);
  EXPECT_EQ(empty_token->session_token, std::optional<std::string>(""));
  // The largest unsigned 64-bit number, 2^64 - 1, must come through exactly. A detour through a
  // double would round it.
  auto big = parse_companion_envelope(envelope_with_message(R"({"type":"ping"})", "null", "18446744073709551615"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->sequence, 18446744073709551615u);
  // Any version that fits 16 bits parses, and so do an empty extension id and an empty install
  // token.
  auto version_two = parse_companion_envelope(
      R"({"protocolVersion":2,"extensionId":"","installToken":"","sequence":0,"message":{"type":"ping"}})");
  ASSERT_TRUE(version_two) << "the session, not the reader, refuses other versions";
  EXPECT_EQ(version_two->protocol_version, 2);
}

// A text to parse and the failure expected for it, written without the line and column that the
// full error text carries.
struct Case {
  std::string text;
  const char* failure;
};

// Both arguments are spliced in as raw JSON, not as quoted strings, so a case can choose the
// spelling or the type of the value: `1e0`, `null`, or a string with its own quotes.
std::string with(const std::string& protocol, const std::string& sequence = "0") {
  return R"({"protocolVersion":)" + protocol + R"(,"extensionId":"a","installToken":"t","sequence":)" + sequence +
         R"(,"message":{"type":"ping"}})";
}

TEST(ClientEnvelope, RefusalsOfTheEnvelope) {
  // The wording separates two faults of a number: a wrong kind is an "invalid type", while an
  // integer outside the range is an "invalid value", as with 70000 against the 16-bit limit of
  // 65535. `1e0` is reported as `1.0`, so the text shows the parsed number and not its spelling. A
  // bad value ends the reading at once: `{"installToken":5}` names the integer and not the absent
  // fields. When several fields are missing, the first in field order is named. Unknown keys are
  // refused here, unlike those inside a message.
  const Case cases[] = {
      {with("1.0"), "invalid type: floating point `1.0`, expected u16"},
      {with("1e0"), "invalid type: floating point `1.0`, expected u16"},
      {with("70000"), "invalid value: integer `70000`, expected u16"},
      {with("-1"), "invalid value: integer `-1`, expected u16"},
      {with(R"("1")"), "invalid type: string \"1\", expected u16"},
      {with("null"), "invalid type: null, expected u16"},
      {with("1", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("1", "2.5"), "invalid type: floating point `2.5`, expected u64"},
      {with("1", "true"), "invalid type: boolean `true`, expected u64"},
      {R"({"protocolVersion":1,"extensionId":null})", "invalid type: null, expected a string"},
      {R"({"installToken":5})", "invalid type: integer `5`, expected a string"},
      {R"({"sessionToken":[]})", "invalid type: sequence, expected a string"},
      {R"({"protocolVersion":1,"extra":1})",
       "unknown field `extra`, expected one of `protocolVersion`, `extensionId`, `installToken`, `sessionToken`, "
       "`sequence`, `message`"},
      {R"({"sessionToken":null,"sessionToken":null})", "duplicate field `sessionToken`"},
      {R"({"protocolVersion":1,"installToken":"t","sequence":0})", "missing field `extensionId`"},
      {R"({"protocolVersion":1,"extensionId":"a","installToken":"t","sequence":0})", "missing field `message`"},
      {std::string(kHello) + " {}", "trailing characters"},
      {R"([1,"a","t",null,0])", "invalid length 5, expected struct CompanionClientEnvelope with 6 elements"},
      {R"([1,"a","t",0,{"type":"ping"}])", "invalid type: integer `0`, expected a string"},
      {R"([1,"a","t",null,0,{"type":"ping"},7])", "trailing characters"},
      {R"([1,"a","t",null,0,{"type":"ping"},])", "trailing comma"},
      {R"("hello")", "invalid type: string \"hello\", expected struct CompanionClientEnvelope"},
      {"null", "invalid type: null, expected struct CompanionClientEnvelope"},
      {"{", "EOF while parsing an object"},
      {R"({"protocolVersion" 1})", "expected `:`"},
      {R"({"protocolVersion":1 "x":2})", "expected `,` or `}`"},
      {R"({"protocolVersion":tru})", "expected ident"},
  };
  // The assertion stops at the first text that parses, because there is no error to read from it,
  // while a wrong failure text is noted and the loop goes on.
  for (const Case& c : cases) {
    auto result = parse_companion_envelope(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(description(result.error()), c.failure) << c.text;
  }
  // The counterpart of the "trailing characters" cases: what follows the envelope may be white
  // space but not a second value.
  auto spaced = parse_companion_envelope(std::string(" \t") + kHello + " \r\n");
  EXPECT_TRUE(spaced) << "white space around the envelope is allowed";
}

// Wraps a message in an otherwise valid envelope, so that a failure can come from the message
// alone.
std::string message(const std::string& json) { return envelope_with_message(json); }

TEST(ClientMessage, AcceptedForms) {
  // Hello and ping carry no content, so a payload may be absent or null, before or after the type.
  // The type may also be an object with the variant as its single key and null as its value, and
  // the whole message may be a pair. Unknown keys beside the type are skipped, even when they hold
  // nested values.
  const std::pair<std::string, Kind> cases[] = {
      {R"({"type":"hello"})", Kind::Hello},
      {R"({"type":"hello","payload":null})", Kind::Hello},
      {R"({"payload":null,"type":"hello"})", Kind::Hello},
      {R"({"x":{"deep":[1]},"type":"ping","y":2})", Kind::Ping},
      {R"({"type":{"ping":null}})", Kind::Ping},
      {R"(["hello",null])", Kind::Hello},
      {R"(["ping",null])", Kind::Ping},
  };
  for (const auto& [json, kind] : cases) {
    auto result = parse_companion_envelope(message(json));
    ASSERT_TRUE(result) << json << ": " << result.error();
    EXPECT_EQ(result->message.kind, kind) << json;
  }
}

TEST(ClientMessage, Refusals) {
  // A complete semantic-event payload. The duplicate-key cases cut off its last character, the
  // closing brace, and append a second "event" key.
  const std::string event = R"({"event":)" + event_with("eventId", R"("e")") + "}";
  // Many refusals stand here twice, with the type first and with the payload first, because the
  // failure text must not depend on the key order. A type object needs exactly one key, so `{}`
  // and one with both ping and hello fail alike with "expected value". In the pair form the
  // content must be present, which makes `["hello"]` a length error although the object form may
  // omit the payload. Variant names are case sensitive.
  const Case cases[] = {
      {R"({"type":"hello","payload":{}})", "invalid type: map, expected unit variant CompanionClientMessage::Hello"},
      {R"({"payload":{},"type":"hello"})", "invalid type: map, expected unit variant CompanionClientMessage::Hello"},
      {R"({"type":"ping","payload":0})", "invalid type: integer `0`, expected unit variant CompanionClientMessage::Ping"},
      {R"({"type":{"ping":0}})", "invalid type: integer `0`, expected unit"},
      {R"({"type":"Hello"})", "unknown variant `Hello`, expected one of `hello`, `semantic-event`, `ping`"},
      {R"({"type":5})", "expected value"},
      {R"({"type":null})", "expected value"},
      {R"({"type":["hello"]})", "expected value"},
      {R"({"type":{}})", "expected value"},
      {R"({"type":{"ping":null,"hello":null}})", "expected value"},
      {"{}", "missing field `type`"},
      {R"({"other":1})", "missing field `type`"},
      {R"({"payload":null})", "missing field `type`"},
      {R"({"type":"semantic-event"})", "missing field `payload`"},
      {R"({"type":"hello","type":"hello"})", "duplicate field `type`"},
      {R"({"payload":null,"payload":null})", "duplicate field `payload`"},
      {R"({"type":"hello","payload":null,"payload":null})", "duplicate field `payload`"},
      {R"({"payload":null,"type":"hello","payload":null})", "duplicate field `payload`"},
      {R"({"payload":null,"type":"hello","type":"hello"})", "duplicate field `type`"},
      {R"(["hello"])", "invalid length 1, expected adjacently tagged enum CompanionClientMessage"},
      {"[]", "invalid length 0, expected adjacently tagged enum CompanionClientMessage"},
      {R"(["hello",null,null])", "trailing characters"},
      {R"([1,null])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["Ping",null])", "unknown variant `Ping`, expected one of `hello`, `semantic-event`, `ping`"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum CompanionClientMessage"},
      {R"("hello")", "invalid type: string \"hello\", expected adjacently tagged enum CompanionClientMessage"},
      {R"({"type":"semantic-event","payload":[]})",
       "invalid type: sequence, expected struct variant CompanionClientMessage::SemanticEvent"},
      {R"({"payload":[],"type":"semantic-event"})",
       "invalid type: sequence, expected struct variant CompanionClientMessage::SemanticEvent"},
      {R"({"type":"semantic-event","payload":5})",
       "invalid type: integer `5`, expected struct variant CompanionClientMessage::SemanticEvent"},
      {R"({"type":"semantic-event","payload":{"other":1}})", "missing field `event`"},
      {R"({"payload":{"other":1},"type":"semantic-event"})", "missing field `event`"},
      {R"({"type":"semantic-event","payload":)" + event.substr(0, event.size() - 1) + R"(,"event":null}})",
       "duplicate field `event`"},
      {R"({"payload":)" + event.substr(0, event.size() - 1) + R"(,"event":null},"type":"semantic-event"})",
       "duplicate field `event`"},
  };
  for (const Case& c : cases) {
    auto result = parse_companion_envelope(message(c.text));
    ASSERT_FALSE(result) << c.text;
    // The message sits deep in the envelope, so the column depends on the wrapper's length.
    // Comparing the bare description keeps the table free of those numbers.
    EXPECT_EQ(description(result.error()), c.failure) << c.text;
  }
}

}  // namespace
}  // namespace larkpin::companion
