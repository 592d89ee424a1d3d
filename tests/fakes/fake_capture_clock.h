#pragma once
// Clocks for the session code. FakeCaptureClock stands still until a test (or
// a sleep) moves it, so a timeline is exact. SkippingCaptureClock runs with
// real time but turns every sleep into an instant jump, for tests that need
// real threads without waiting out the settle loop and the asset spacing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "smart_capture/session/capture_ports.h"

namespace larkpin::fakes {

class FakeCaptureClock final : public capture_folder::MonotonicClock {
 public:
  time_point now() override { return time_point(std::chrono::nanoseconds(elapsed_ns_.load())); }
  void sleep_for(std::chrono::milliseconds duration) override {
    {
      std::lock_guard lock(mutex_);
      sleeps.push_back(duration);
    }
    advance(duration);
  }
  void advance(std::chrono::nanoseconds d) { elapsed_ns_ += d.count(); }
  void set_ms(std::uint64_t ms) { elapsed_ns_ = static_cast<std::int64_t>(ms) * 1'000'000; }
  std::uint64_t now_ms() const { return static_cast<std::uint64_t>(elapsed_ns_.load() / 1'000'000); }
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::mutex mutex_;
  std::atomic<std::int64_t> elapsed_ns_{0};
};

class SkippingCaptureClock final : public capture_folder::MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now() + std::chrono::nanoseconds(skipped_ns_.load()); }
  void sleep_for(std::chrono::milliseconds duration) override {
    skipped_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  }

 private:
  std::atomic<std::int64_t> skipped_ns_{0};
};

}  // namespace larkpin::fakes
