#pragma once
// A processing-poll clock on which time passes only when the upload pauses
// (and by what a test adds), so the poll's pauses and window are followed
// without waiting.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/video/video_upload.h"

namespace larkpin::cloud::testing {

struct FakePollClock final : video::PollClock {
  std::chrono::steady_clock::time_point t{};
  std::vector<std::int64_t> pauses_ms;
  std::chrono::milliseconds extra_on_first_pause{0};
  std::optional<std::string> sleep_failure;
  std::chrono::steady_clock::time_point now() override { return t; }
  std::expected<void, std::string> sleep_for(std::chrono::milliseconds pause) override {
    if (sleep_failure) return std::unexpected(*sleep_failure);
    if (pauses_ms.empty()) t += extra_on_first_pause;
    pauses_ms.push_back(pause.count());
    t += pause;
    return {};
  }
};

}  // namespace larkpin::cloud::testing
