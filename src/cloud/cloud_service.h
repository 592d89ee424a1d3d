#pragma once
// What the cloud client is built on: the service's built-in base address,
// the HTTPS client, the credential store and the file layer. Chosen once by
// the composition root and handed down.

#include <filesystem>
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

// Where the program meets the service: LARKPIN_CLOUD_BASE_URL replaces the
// built-in address when it is an https origin (anything else is ignored),
// and LARKPIN_CLOUD_CA_BUNDLE names certificates trusted besides the
// system's. Both exist so that tests reach their own service over TLS.
struct CloudEnvironment {
  std::string base_url;
  std::optional<std::filesystem::path> extra_ca_bundle;
};
CloudEnvironment cloud_environment();

}  // namespace larkpin::cloud
