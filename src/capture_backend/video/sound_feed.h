#pragma once
// The system sound of one recorder: the default output device's capture,
// opened when the recorder starts and kept running across its clips, with
// what it delivered lately. A sound server hands a new capture only what it
// renders after the capture connected, and it renders well ahead of what is
// heard (a second and more), so a capture opened for each clip would miss
// the start of every clip. Kept running, the sound a clip begins with is
// already there, also when the recorder's thread opens the clip late.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>

#include "platform/loopback_capture.h"

namespace larkpin::capture_backend {

// How much sound the feed keeps before any clip wants it.
inline constexpr std::chrono::milliseconds kSoundHistory{5'000};

struct FedSound {
  // Counted from the recorder's start, so that a track can tell where it
  // stands in the feed however much has been forgotten before.
  std::uint64_t sequence = 0;
  // Its bytes are always frame_count × 4 (zeros for silence).
  platform::LoopbackPacket packet;
};

class SoundFeed {
 public:
  // Opens the capture and starts it. A missing output device reads as the
  // open's error, with its kind.
  static std::expected<std::unique_ptr<SoundFeed>, platform::LoopbackOpenError> open(platform::LoopbackSource& source);
  ~SoundFeed();

  // Takes every packet the capture has waiting.
  std::expected<void, platform::MediaError> pull();
  // Forgets what ended before `position_100ns` on the steady clock, and
  // never a packet numbered `keep_from_sequence` or later.
  void forget(std::uint64_t before_position_100ns, std::uint64_t keep_from_sequence);

  const std::deque<FedSound>& sounds() const { return sounds_; }
  std::uint64_t next_sequence() const { return next_sequence_; }
  // The steady clock's time (100 ns) up to which the capture has delivered
  // positioned sound; none before the first positioned packet.
  std::optional<std::uint64_t> delivered_until_100ns() const { return delivered_until_; }
  // When the latest packet came, on the steady clock.
  std::chrono::steady_clock::time_point last_delivery() const { return last_delivery_; }

  explicit SoundFeed(std::unique_ptr<platform::LoopbackCapture> capture) : capture_(std::move(capture)) {}

 private:
  std::unique_ptr<platform::LoopbackCapture> capture_;
  std::deque<FedSound> sounds_;
  std::uint64_t next_sequence_ = 0;
  std::optional<std::uint64_t> delivered_until_;
  std::chrono::steady_clock::time_point last_delivery_{};
};

}  // namespace larkpin::capture_backend
