/*
 * Keeps secrets in a map keyed by service and account, with a mutex around each operation so that
 * code under test may call from several threads. Two public failure texts turn reads or writes
 * into errors, and a separate lookup lets a test see what was stored.
 */
#pragma once
// An in-memory credential store; a failure text can be set for the next
// writes or reads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace larkpin::fakes {

class FakeCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                             std::string_view account) override {
    std::lock_guard lock(mutex_);
    // The text is not cleared by use, so reads keep failing until the test resets it.
    if (read_failure) return std::unexpected(*read_failure);
    auto it = entries_.find({std::string(service), std::string(account)});
    // A missing entry is a success holding an empty optional; the error side is for a failed read.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                       std::string_view secret) override {
    std::lock_guard lock(mutex_);
    if (write_failure) return std::unexpected(*write_failure);
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  // Removing an absent entry succeeds too, and write_failure is not consulted.
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    entries_.erase({std::string(service), std::string(account)});
    return {};
  }

  // Ignores read_failure, so a test can check the contents while get is failing.
  std::optional<std::string> secret(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({std::string(service), std::string(account)});
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

  // Set directly, without the mutex, so change these while no other thread is using the store.
  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

}  // namespace larkpin::fakes
