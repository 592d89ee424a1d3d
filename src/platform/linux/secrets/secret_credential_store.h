#pragma once
// The credential store on the freedesktop Secret Service (libsecret): one
// item per service and account in the default collection. With no secret
// service on the session bus every call fails with libsecret's text.

#include "platform/credential_store.h"

namespace larkpin::secrets {

class SecretServiceCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                       std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;
};

}  // namespace larkpin::secrets
