#pragma once
// The API token of the connected account, kept in the credential store
// (service com.larkpin.desktop, account "cloud-api-token") as compact JSON.
// The token lives nowhere else: not in the settings, a log or a plain file.

#include <expected>
#include <string>

#include "cloud/cloud_error.h"
#include "json/de.h"
#include "platform/credential_store.h"

namespace larkpin::cloud {

inline constexpr const char* kCredentialService = "com.larkpin.desktop";
inline constexpr const char* kCloudTokenAccount = "cloud-api-token";

struct StoredCredential {
  std::string api_base_url;
  std::string api_token;
  std::string prefix;
  bool operator==(const StoredCredential&) const = default;
};

json::Result<void> read_json(json::Deserializer& d, StoredCredential& out);
// {"apiBaseUrl":…,"apiToken":…,"prefix":…}
std::string credential_json(const StoredCredential& credential);

// The store's operations with a missing entry as a failure of its own text.
std::expected<std::string, std::string> credential_store_get(platform::CredentialStore& store, std::string_view service,
                                                             std::string_view account);
std::expected<void, std::string> credential_store_set(platform::CredentialStore& store, std::string_view service,
                                                      std::string_view account, std::string_view secret);
std::expected<void, std::string> credential_store_delete(platform::CredentialStore& store, std::string_view service,
                                                         std::string_view account);

// A missing entry or a store failure: the store's text; a value that is not
// a record (or whose apiBaseUrl is not https): the JSON reader's text. Both
// "local_io_failed".
std::expected<StoredCredential, CloudError> read_stored_credential(platform::CredentialStore& store);
std::expected<void, CloudError> store_credential(platform::CredentialStore& store, const StoredCredential& credential);

}  // namespace larkpin::cloud
