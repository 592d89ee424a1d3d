/*
 * Turns the connected account's record into JSON text and back, and moves it through the
 * platform's credential store. read_stored_credential and store_credential work on one fixed
 * service and account and map failures to CloudError; the credential_store functions beneath them
 * take any entry and pass the store's own error text on. Reading also checks the address before
 * the token is handed out.
 */
#include "cloud/stored_credential.h"

#include "cloud/url.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::cloud {

namespace {

constexpr std::string_view kMissingEntry = "No matching entry found in secure storage";

// These keys must stay the same as the ones credential_json writes, or a stored record no longer
// reads back. Unknown keys are skipped, so a record with additional members is still accepted.
constexpr json::RecordShape<StoredCredential, 3> kShape{
    "struct StoredCredential", "struct StoredCredential with 3 elements", json::UnknownKeys::Skip,
    {json::field<&StoredCredential::api_base_url>("apiBaseUrl"), json::field<&StoredCredential::api_token>("apiToken"),
     json::field<&StoredCredential::prefix>("prefix")}};

}  // namespace

json::Result<void> read_json(json::Deserializer& d, StoredCredential& out) { return kShape.read(d, out); }

std::string credential_json(const StoredCredential& c) {
  return json::compact_text([&c](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.field("apiBaseUrl", c.api_base_url); !r) return r;
    if (auto r = w.field("apiToken", c.api_token); !r) return r;
    if (auto r = w.field("prefix", c.prefix); !r) return r;
    return w.end_object();
  });
}

std::expected<std::string, std::string> credential_store_get(platform::CredentialStore& store, std::string_view service,
                                                             std::string_view account) {
  auto value = store.get(service, account);
  if (!value) return std::unexpected(value.error());
  // The store answers on two levels: an error when the lookup failed, and an empty optional when
  // there is no entry. Here the second becomes an error as well.
  if (!*value) return std::unexpected(std::string(kMissingEntry));
  return std::move(**value);
}

std::expected<void, std::string> credential_store_set(platform::CredentialStore& store, std::string_view service,
                                                      std::string_view account, std::string_view secret) {
  return store.set(service, account, secret);
}

std::expected<void, std::string> credential_store_delete(platform::CredentialStore& store, std::string_view service,
                                                         std::string_view account) {
  // Looks the entry up first, so deleting a missing one reports that text and remove is not
  // called.
  auto present = credential_store_get(store, service, account);
  if (!present) return std::unexpected(present.error());
  return store.remove(service, account);
}

std::expected<StoredCredential, CloudError> read_stored_credential(platform::CredentialStore& store) {
  auto text = credential_store_get(store, kCredentialService, kCloudTokenAccount);
  if (!text) return std::unexpected(from_credential_error(text.error()));
  auto credential = json::from_text<StoredCredential>(*text);
  if (!credential) return std::unexpected(from_json_error(credential.error()));
  // Every request after pairing carries the token to this address, so it
  // must never be a plain-text one.
  auto base = parse_url(credential->api_base_url);
  if (!base || base->scheme != "https" || !base->host || base->host->empty()) {
    return std::unexpected(cloud_error(codes::kLocalIoFailed, "the stored apiBaseUrl is not an https address", true));
  }
  return std::move(*credential);
}

std::expected<void, CloudError> store_credential(platform::CredentialStore& store, const StoredCredential& credential) {
  auto stored = credential_store_set(store, kCredentialService, kCloudTokenAccount, credential_json(credential));
  if (!stored) return std::unexpected(from_credential_error(stored.error()));
  return {};
}

}  // namespace larkpin::cloud
