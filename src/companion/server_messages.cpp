/*
 * Each message starts as the object base_message builds, gains its own members and is then written
 * as text. Members go in through insert_sorted, so the order of the calls does not set the order
 * of the keys: "acceptedSequence" is added last yet comes out ahead of "protocolVersion".
 */
#include "companion/server_messages.h"

#include "json/value.h"
#include "json/writer.h"

namespace larkpin::companion {

namespace {

json::Value base_message(std::string_view type_word) {
  json::Value message = json::Value::empty_object();
  message.insert_sorted("protocolVersion", json::Value(1));
  message.insert_sorted("type", json::Value(type_word));
  return message;
}

}  // namespace

std::string companion_error_message(std::string_view code, std::string_view message) {
  json::Value value = base_message("error");
  value.insert_sorted("code", json::Value(code));
  value.insert_sorted("message", json::Value(message));
  return json::to_compact_string(value);
}

std::string companion_ack_message(std::uint64_t accepted_sequence) {
  json::Value value = base_message("ack");
  value.insert_sorted("acceptedSequence", json::Value::unsigned_integer(accepted_sequence));
  return json::to_compact_string(value);
}

std::string companion_session_message(std::string_view type_word, const std::optional<CompanionSession>& session) {
  json::Value value = base_message(type_word);
  // Both ids come from one session, so the message carries both or neither.
  if (session) {
    value.insert_sorted("sessionId", json::Value(session->session_id));
    value.insert_sorted("sessionToken", json::Value(session->session_token));
  }
  return json::to_compact_string(value);
}

}  // namespace larkpin::companion
