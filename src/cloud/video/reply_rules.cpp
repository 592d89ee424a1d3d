/*
 * Checks ids and picks text members out of the service's replies.
 */
#include "cloud/video/reply_rules.h"

namespace larkpin::cloud::video {

namespace {

constexpr std::size_t kMaxRecordingIdBytes = 120;

}  // namespace

// Ids go into request paths unescaped, so "rec_01-a" passes while "a/b", "a.b" and the empty text
// fail.
bool is_valid_recording_id(std::string_view text) {
  if (text.empty() || text.size() > kMaxRecordingIdBytes) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<std::string_view, CloudError> require_reply_string(const json::Value& reply, std::string_view key) {
  const json::Value* member = reply.find(key);
  // The view points into the reply and is valid only while the reply stays unchanged.
  if (member && member->is_string()) return std::string_view(member->as_string());
  return std::unexpected(
      cloud_error(codes::kInvalidVideoCapture, "서버 응답의 " + std::string(key) + " 필드가 없습니다.", false));
}

}  // namespace larkpin::cloud::video
