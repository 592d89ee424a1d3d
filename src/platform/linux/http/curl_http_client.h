#pragma once
// The HTTPS client on libcurl. One easy handle per client keeps its
// connection alive between requests. Verification of the peer and its host
// name cannot be turned off; an extra CA bundle may be added to the
// system's store (the tests' own certificate authority).

#include <filesystem>
#include <optional>

#include "platform/http_client.h"

namespace larkpin::http {

struct CurlClientOptions {
  // Trusted in addition to the system's CA store.
  std::optional<std::filesystem::path> extra_ca_bundle;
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
