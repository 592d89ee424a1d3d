#pragma once
// A mutex that remembers when a holder left it by an exception: a poisoned
// lock. Taking a poisoned mutex gives nothing (the
// caller reports its own text) until the poison is cleared.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace larkpin::capture_backend::internal {

class PoisonMutex {
 public:
  // The held lock, or empty when the mutex is poisoned.
  std::optional<std::unique_lock<std::mutex>> lock() {
    std::unique_lock held(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
    return held;
  }
  void mark_poisoned() { poisoned_.store(true, std::memory_order_relaxed); }
  void clear_poison() { poisoned_.store(false, std::memory_order_relaxed); }
  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// Marks the mutex poisoned when the scope that holds it ends by an exception.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(PoisonMutex& mutex) : mutex_(mutex), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) mutex_.mark_poisoned();
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  PoisonMutex& mutex_;
  int exceptions_;
};

}  // namespace larkpin::capture_backend::internal
