/*
 * Entries are keyed by service and account together, and one mutex guards them, the log and the
 * knobs. The store's own calls log themselves first, then fail if told to, and otherwise act on
 * the map. The test's entry() and put() reach the map directly, with no log line and no scripted
 * failure. A held read waits on the condition variable, which gives up the mutex, so other calls
 * go on meanwhile.
 */
#pragma once
// The credential store in memory, with a call log (never the secrets),
// knobs that make its calls fail with a given text, and one that holds its
// reads until released, as a secret service waiting for the user to unlock
// it does.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.h"

namespace larkpin::fakes {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view service, std::string_view account) override {
    std::unique_lock lock(mutex_);
    // Logged before the wait, so a read that is still held already shows in calls(). The log names
    // the account but not the service.
    calls_.push_back("get " + std::string(account));
    ++waiting_reads_;
    changed_.notify_all();
    // When reads are not held this returns without giving up the mutex, so read_waits() never
    // notices such a read.
    changed_.wait(lock, [this] { return !reads_held_; });
    --waiting_reads_;
    // Looked at after the wait, as are the entries: a failure or a secret set while the read was
    // held decides its answer.
    if (fail_get_) return std::unexpected(*fail_get_);
    auto it = entries_.find({std::string(service), std::string(account)});
    // A missing entry is a success without a value, distinct from a failing store.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                       std::string_view secret) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("set " + std::string(account));
    // A failing set returns before the map is touched, so an earlier secret stays.
    if (fail_set_) return std::unexpected(*fail_set_);
    entries_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("remove " + std::string(account));
    if (fail_remove_) return std::unexpected(*fail_remove_);
    // Erasing an entry that does not exist does nothing and still counts as success.
    entries_.erase({std::string(service), std::string(account)});
    return {};
  }

  std::optional<std::string> entry(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find({std::string(service), std::string(account)});
    return it == entries_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void put(const std::string& service, const std::string& account, std::string secret) {
    std::lock_guard lock(mutex_);
    entries_[{service, account}] = std::move(secret);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The text applies to every later call of its kind until an empty value clears it.
  void fail_get(std::optional<std::string> text) { std::lock_guard lock(mutex_); fail_get_ = std::move(text); }
  void fail_set(std::optional<std::string> text) { std::lock_guard lock(mutex_); fail_set_ = std::move(text); }
  void fail_remove(std::optional<std::string> text) { std::lock_guard lock(mutex_); fail_remove_ = std::move(text); }

  void hold_reads() { std::lock_guard lock(mutex_); reads_held_ = true; }
  void release_reads() {
    std::lock_guard lock(mutex_);
    reads_held_ = false;
    changed_.notify_all();
  }
  // Whether a read reached the store and waits there, within the timeout.
  bool read_waits(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The count is checked before waiting, so a read that arrived earlier is found at once.
    return changed_.wait_for(lock, timeout, [this] { return waiting_reads_ > 0; });
  }

 private:
  // Mutable so that the const readers entry() and calls() can lock it.
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::vector<std::string> calls_;
  std::optional<std::string> fail_get_, fail_set_, fail_remove_;
  std::condition_variable changed_;
  bool reads_held_ = false;
  int waiting_reads_ = 0;
};

}  // namespace larkpin::fakes
