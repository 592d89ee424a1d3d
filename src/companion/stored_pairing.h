#pragma once
// The pairing kept in the credential store (service com.larkpin.desktop,
// account "chrome-companion"): the install token and the bound extension's
// id, as compact JSON. The store, not a file, holds it because the token is
// a secret.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"

namespace larkpin::companion {

inline constexpr std::string_view kCredentialService = "com.larkpin.desktop";
inline constexpr std::string_view kPairingAccount = "chrome-companion";

struct StoredPairing {
  std::string install_token;
  std::optional<std::string> extension_id;
  bool operator==(const StoredPairing&) const = default;
};

// {"installToken":…,"extensionId":… or null}
std::string stored_pairing_text(const StoredPairing& pairing);
// None when the text is no usable record (not an object, a repeated key, no
// installToken, a token or an extension id not of the form the program
// writes); other keys are passed over.
std::optional<StoredPairing> read_stored_pairing(std::string_view text);

// The record in the store, none when the entry is missing, unreadable or
// unusable: each of these means a fresh start.
std::optional<StoredPairing> load_stored_pairing(platform::CredentialStore& store);
// The store's own text on failure.
std::expected<void, std::string> store_pairing(platform::CredentialStore& store, const StoredPairing& pairing);

}  // namespace larkpin::companion
