#pragma once
// Secrets by service and account (the cloud token, the companion pairing).
// Every call may block on the system's secret service, so callers keep it off
// the shell's main loop. Failures carry the store's own text; there is no
// fallback to plain files.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace larkpin::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, none when the entry does not exist.
  virtual std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                                     std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                               std::string_view secret) = 0;
  // Removing an entry that does not exist succeeds.
  virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace larkpin::platform
