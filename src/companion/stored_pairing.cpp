/*
 * Turns a pairing into JSON text and back, and moves that text to and from the credential store.
 * Loading and storing use the same service and account, so a later store replaces what the next
 * load finds. The checks sit on the reading side alone: the writer puts down what it is given, and
 * a malformed token or id is refused when it is read back.
 */
#include "companion/stored_pairing.h"

#include "companion/fresh_token.h"
#include "companion/origin_check.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::companion {

namespace {

const json::RecordShape<StoredPairing, 2> kPairingShape{
    "struct StoredPairing", "struct StoredPairing with 2 elements", json::UnknownKeys::Skip,
    {json::field<&StoredPairing::install_token>("installToken"),
     json::field<&StoredPairing::extension_id>("extensionId")}};

}  // namespace

std::string stored_pairing_text(const StoredPairing& pairing) {
  // The first writer call that fails ends the lambda and becomes its result.
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.field("installToken", pairing.install_token); !r) return r;
    if (pairing.extension_id) {
      if (auto r = w.field("extensionId", *pairing.extension_id); !r) return r;
    } else if (auto r = w.field_null("extensionId"); !r) {
      return r;
    }
    return w.end_object();
  });
}

std::optional<StoredPairing> read_stored_pairing(std::string_view text) {
  auto trimmed = text.find_first_not_of(" \t\r\n");
  // The first character past the blanks must open an object, so an all-blank entry or an array is
  // refused before the parser runs.
  if (trimmed == std::string_view::npos || text[trimmed] != '{') return std::nullopt;
  StoredPairing pairing;
  auto read = json::read_text(text, [&pairing](json::Deserializer& d) { return kPairingShape.read(d, pairing); });
  if (!read) return std::nullopt;
  // The program writes only its own tokens and the ids of extensions that
  // passed the Origin check; anything else would be shown as the pairing
  // code, or bound to an id no extension can have.
  if (!is_companion_token(pairing.install_token)) return std::nullopt;
  // A pairing not yet bound to an extension has no id and passes.
  if (pairing.extension_id && !is_extension_id(*pairing.extension_id)) return std::nullopt;
  return pairing;
}

std::optional<StoredPairing> load_stored_pairing(platform::CredentialStore& store) {
  auto secret = store.get(kCredentialService, kPairingAccount);
  // The outer layer is tested before the inner one, so the double dereference below is reached
  // only when the lookup worked and found an entry.
  if (!secret || !*secret) return std::nullopt;
  return read_stored_pairing(**secret);
}

std::expected<void, std::string> store_pairing(platform::CredentialStore& store, const StoredPairing& pairing) {
  return store.set(kCredentialService, kPairingAccount, stored_pairing_text(pairing));
}

}  // namespace larkpin::companion
