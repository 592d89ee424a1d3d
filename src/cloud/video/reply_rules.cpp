#include "cloud/video/reply_rules.h"

namespace larkpin::cloud::video {

namespace {

constexpr std::size_t kMaxRecordingIdBytes = 120;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t k = 0; k < 36; ++k) {
    const bool hyphen_place = k == 8 || k == 13 || k == 18 || k == 23;
    if (hyphen_place ? text[k] != '-' : !is_hex(text[k])) return false;
  }
  return true;
}

}  // namespace

bool is_valid_recording_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxRecordingIdBytes) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() == 32) {
    for (char c : text) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated(text.substr(1, 36));
  if (text.size() == 45 && text.starts_with("urn:uuid:")) return is_hyphenated(text.substr(9));
  return is_hyphenated(text);
}

std::expected<std::string_view, CloudError> require_reply_string(const json::Value& reply, std::string_view key) {
  const json::Value* member = reply.find(key);
  if (member && member->is_string()) return std::string_view(member->as_string());
  return std::unexpected(
      cloud_error(codes::kInvalidVideoCapture, "서버 응답의 " + std::string(key) + " 필드가 없습니다.", false));
}

}  // namespace larkpin::cloud::video
