/*
 * Settles which address the client talks to and which extra certificates it is given, starting
 * from the build setting and letting the environment replace it.
 */
#include "cloud/cloud_service.h"

#include <cstdlib>

#include "cloud/url.h"
#include "commands/cloud_site.h"

namespace larkpin::cloud {

std::string built_in_base_url() {
  // Has to be an origin without a trailing slash already, because paths are appended to it
  // directly.
  std::string_view configured = LARKPIN_CLOUD_BASE_URL;
  return configured.empty() ? std::string(commands::kCloudWebSiteAddress) : std::string(configured);
}

std::optional<std::string> base_url_override(std::string_view text) {
  auto url = parse_url(text);
  if (!url || url->scheme != "https" || !url->host || url->host->empty()) return std::nullopt;
  // Credentials, a query or a fragment refuse the address instead of being cut off.
  if (!url->username.empty() || !url->password.empty() || url->query || url->fragment) return std::nullopt;
  if (url->pathname != "/") return std::nullopt;
  std::string origin = "https://" + *url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

CloudEnvironment cloud_environment() {
  CloudEnvironment environment{built_in_base_url(), std::nullopt};
  // A variable set to the empty string counts as unset.
  if (const char* base = std::getenv("LARKPIN_CLOUD_BASE_URL"); base && *base) {
    if (auto accepted = base_url_override(base)) environment.base_url = *accepted;
  }
  if (const char* bundle = std::getenv("LARKPIN_CLOUD_CA_BUNDLE"); bundle && *bundle) {
    environment.extra_ca_bundle = std::filesystem::path(bundle);
  }
  return environment;
}

}  // namespace larkpin::cloud
