/*
 * Stores, reads and clears passwords through libsecret's blocking calls. Each call passes the same
 * schema with the service and account as attributes, which is how get and remove find what set
 * stored. Nothing is cached here, and a GError becomes the text the caller receives.
 */
#include "platform/linux/secrets/secret_credential_store.h"

#include <libsecret/secret.h>

namespace larkpin::secrets {

namespace {

// Items are matched by schema name and attributes, so a change to either would hide credentials
// stored before it. The entry with a null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.larkpin.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of error: the message is copied before the free. A null error gives the fixed
// text.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "the secret service failed";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretServiceCredentialStore::get(std::string_view service,
                                                                                          std::string_view account) {
  std::string s(service), a(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", s.c_str(), "account",
                                              a.c_str(), nullptr);
  if (error) {
    if (secret) secret_password_free(secret);
    return std::unexpected(take_error(error));
  }
  // No error and no secret means that no item matched: an empty optional, not a failure.
  if (!secret) return std::optional<std::string>();
  std::string value(secret);
  secret_password_free(secret);
  return std::optional<std::string>(std::move(value));
}

std::expected<void, std::string> SecretServiceCredentialStore::set(std::string_view service, std::string_view account,
                                                                   std::string_view secret) {
  std::string s(service), a(account), value(secret);
  std::string label = s + " (" + a + ")";
  GError* error = nullptr;
  // An item already stored under the same service and account is replaced.
  gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value.c_str(), nullptr, &error, "service", s.c_str(), "account",
                                               a.c_str(), nullptr);
  if (!stored || error) return std::unexpected(take_error(error));
  return {};
}

std::expected<void, std::string> SecretServiceCredentialStore::remove(std::string_view service,
                                                                      std::string_view account) {
  std::string s(service), a(account);
  GError* error = nullptr;
  // The return value is left alone because it only tells whether an item was removed: clearing an
  // absent credential succeeds.
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) return std::unexpected(take_error(error));
  return {};
}

}  // namespace larkpin::secrets
