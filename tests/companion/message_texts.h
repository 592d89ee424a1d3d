#pragma once
// Client message texts as the extension writes them, with a member of the
// event replaced or left out, in either key order of the message.

#include <string>
#include <utility>
#include <vector>

namespace larkpin::companion::testing {

inline constexpr const char* kExtensionId = "abcdefghijklmnopabcdefghijklmnop";
// An install token of the form the program makes and accepts back from the store.
inline const std::string kInstallToken = "0f1e2d3c4b5a49688778695a4b3c2d1e0f1e2d3c4b5a49688778695a4b3c2d1e";

enum class KeyOrder { TypeFirst, PayloadFirst };

inline std::vector<std::pair<std::string, std::string>> required_event_members() {
  return {{"eventId", R"("e-1")"},
          {"eventType", R"("click")"},
          {"occurredAtMs", "1700000000000"},
          {"viewport", R"({"width":1280,"height":720,"devicePixelRatio":1})"},
          {"windowGeometry",
           R"({"screenX":0,"screenY":0,"outerWidth":1280,"outerHeight":800,"innerWidth":1280,"innerHeight":720})"},
          {"sensitive", "false"},
          {"tabId", "7"},
          {"windowId", "3"}};
}

// The required members with `key` set to `value` (added when absent); a
// value of "" leaves the member out.
inline std::string event_with(const std::string& key, const std::string& value) {
  auto members = required_event_members();
  bool found = false;
  for (auto& [k, v] : members) {
    if (k == key) {
      v = value;
      found = true;
    }
  }
  if (!found) members.emplace_back(key, value);
  std::string out = "{";
  bool first = true;
  for (auto& [k, v] : members) {
    if (v.empty()) continue;
    if (!first) out += ",";
    first = false;
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

inline std::string message_text(const std::string& type_json, const std::string& payload_json, KeyOrder order) {
  if (payload_json.empty()) return R"({"type":)" + type_json + "}";
  if (order == KeyOrder::TypeFirst) return R"({"type":)" + type_json + R"(,"payload":)" + payload_json + "}";
  return R"({"payload":)" + payload_json + R"(,"type":)" + type_json + "}";
}

inline std::string envelope_with_message(const std::string& message_json, const std::string& session_token = "null",
                                         const std::string& sequence = "1") {
  return std::string(R"({"protocolVersion":1,"extensionId":")") + kExtensionId +
         R"(","installToken":"tok","sessionToken":)" + session_token + R"(,"sequence":)" + sequence +
         R"(,"message":)" + message_json + "}";
}

inline std::string event_envelope(const std::string& event_json, KeyOrder order) {
  return envelope_with_message(message_text(R"("semantic-event")", R"({"event":)" + event_json + "}", order));
}

// The failure's description without its position.
inline std::string description(const std::string& failure) {
  auto at = failure.rfind(" at line ");
  return at == std::string::npos ? failure : failure.substr(0, at);
}

}  // namespace larkpin::companion::testing
