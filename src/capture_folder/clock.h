#pragma once
// The monotonic clock a capture session paces itself by, desktop and device
// alike. Injectable so that the quiet windows, the settle loop and the asset
// spacing are tested without waiting.

#include <chrono>

namespace larkpin::capture_folder {

// Monotonic time and sleeping.
class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override;
};

}  // namespace larkpin::capture_folder
