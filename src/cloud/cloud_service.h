#pragma once
// What the cloud client is built on: the service's built-in base address,
// the HTTPS client, the credential store and the file layer. Chosen once by
// the composition root and handed down.

#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/file_system.h"
#include "platform/http_client.h"

namespace larkpin::cloud {

struct CloudServices {
  std::string base_url;  // https origin, no path, no trailing slash
  platform::HttpClientFactory* http = nullptr;
  platform::CredentialStore* credentials = nullptr;
  platform::FileSystem* files = nullptr;
};

// The program's own base address (a build setting).
std::string built_in_base_url();
// An address given to replace it (the tests' own service): accepted only as
// an https origin without path, query or fragment; answers it without a
// trailing slash.
std::optional<std::string> base_url_override(std::string_view text);

}  // namespace larkpin::cloud
