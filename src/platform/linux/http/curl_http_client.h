#pragma once
// The HTTPS client on libcurl. One easy handle per client keeps its
// connection alive between requests. Verification of the peer and its host
// name cannot be turned off; an extra CA bundle may be added to the
// system's store (the tests' own certificate authority).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "platform/http_client.h"

namespace larkpin::http {

// Every answer of the service is a small JSON document; a body past this
// bound is no answer of it, and reading one whole would take all memory.
// Such an answer fails as a broken transfer does.
inline constexpr std::size_t kMaxAnswerBytes = 16u * 1024 * 1024;

struct CurlClientOptions {
  // Trusted in addition to the system's CA store.
  std::optional<std::filesystem::path> extra_ca_bundle;
  // A service that stops answering must not hold an upload for ever, while
  // a slow line must still carry a large one: a connection attempt (TCP and
  // TLS handshake) ends after connect_timeout, a transfer on which no byte
  // has moved for stall_timeout ends, and the total time stays unbounded.
  // Both in whole seconds, as libcurl counts them; libcurl measures the
  // speed over its last few seconds, so a stall is noticed up to about five
  // seconds after the limit.
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};
};

class CurlHttpClientFactory final : public platform::HttpClientFactory {
 public:
  explicit CurlHttpClientFactory(CurlClientOptions options = {});
  std::unique_ptr<platform::HttpClient> make_client(const platform::HttpClientSettings& settings) override;

 private:
  CurlClientOptions options_;
};

// The libcurl check of a MIME type as the multipart part would carry it:
// "type/subtype" of token characters, optionally followed by parameters.
bool is_acceptable_mime_type(std::string_view text);

}  // namespace larkpin::http
