#pragma once
// What the computer plays: the default output device captured as 48 kHz
// stereo 16-bit PCM in packets, each placed on the monotonic clock
// (std::chrono::steady_clock) in 100 ns units. The capture is polled: nothing
// here blocks for sound to arrive. Used from one thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media_error.h"

namespace larkpin::platform {

inline constexpr std::uint32_t kLoopbackSampleRate = 48'000;
inline constexpr std::uint32_t kLoopbackChannels = 2;
inline constexpr std::uint32_t kLoopbackFrameBytes = 4;

enum class PacketContent { Sound, Silence };
enum class PacketTiming { Positioned, Unknown };

struct LoopbackPacket {
  std::uint32_t frame_count = 0;
  // frame_count × 4 bytes, owned; zeros when the content is Silence.
  std::vector<std::uint8_t> bytes;
  PacketContent content = PacketContent::Sound;
  PacketTiming timing = PacketTiming::Positioned;
  // The steady clock's time of the first frame, when the timing is Positioned.
  std::uint64_t position_100ns = 0;
};

class LoopbackCapture {
 public:
  virtual ~LoopbackCapture() = default;
  // Sound played before start is not delivered.
  virtual std::expected<void, MediaError> start() = 0;
  // The next waiting packet, or none when nothing is waiting now.
  virtual std::expected<std::optional<LoopbackPacket>, MediaError> next_packet() = 0;
  virtual std::expected<void, MediaError> stop() = 0;
};

enum class LoopbackFailure {
  NoOutputDevice,  // no sound server, or it has no default output device
  Other,
};

struct LoopbackOpenError {
  LoopbackFailure kind = LoopbackFailure::Other;
  MediaError error;
};

class LoopbackSource {
 public:
  virtual ~LoopbackSource() = default;
  // An opened, not yet started capture of the default output device.
  virtual std::expected<std::unique_ptr<LoopbackCapture>, LoopbackOpenError> open() = 0;
};

}  // namespace larkpin::platform
