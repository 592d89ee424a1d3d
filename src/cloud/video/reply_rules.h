#pragma once
// The identifier rules of a video upload and the reading of text members
// out of the service's replies.

#include <expected>
#include <string>
#include <string_view>

#include "cloud/cloud_error.h"
#include "json/value.h"

namespace larkpin::cloud::video {

// 1 to 120 bytes, each an ASCII letter, digit, "_" or "-": recording ids of
// the service and of the outbox, and the manifest's project id.
bool is_valid_recording_id(std::string_view text);

// The text of the member, or "서버 응답의 {key} 필드가 없습니다." when the reply
// has no such member or it is not a text.
std::expected<std::string_view, CloudError> require_reply_string(const json::Value& reply, std::string_view key);

}  // namespace larkpin::cloud::video
