#pragma once
// One request about a desktop recording, sent once: a failed answer becomes
// "video_upload_failed" through the one mapping of failed answers, and
// every other answer must be one JSON document.

#include <expected>

#include "cloud/cloud_error.h"
#include "json/value.h"
#include "platform/http_client.h"

namespace larkpin::cloud::video {

std::expected<json::Value, CloudError> send_video_request(platform::HttpClient& client,
                                                          const platform::HttpRequest& request);

}  // namespace larkpin::cloud::video
