/*
 * Sends one request and reduces its outcome to a JSON value or a cloud error, judging the network,
 * the status and the body in turn.
 */
#include "cloud/video/video_request.h"

#include "json/de.h"

namespace larkpin::cloud::video {

std::expected<json::Value, CloudError> send_video_request(platform::HttpClient& client,
                                                          const platform::HttpRequest& request) {
  auto response = client.send(request);
  if (!response) return std::unexpected(from_network_error(std::move(response.error())));
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(error_from_response(*response, codes::kVideoUploadFailed));
  }
  // A 2xx answer with an empty body fails here too, since an empty text is no JSON document.
  auto parsed = json::parse_value(response->body);
  if (!parsed) {
    return std::unexpected(from_network_error(
        platform::HttpFailure{platform::HttpFailure::Stage::Transport, "error decoding response body: " + parsed.error().to_string()}));
  }
  return std::move(*parsed);
}

}  // namespace larkpin::cloud::video
