// The system sound through a private PulseAudio server with a null sink as
// its default output device: what a player sends to it arrives as packets on
// the steady clock; without a server the output device is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/linux/media/pulse_loopback_source.h"
#include "support/sound_server.h"

namespace larkpin::platform::linux_media {
namespace {

using namespace std::chrono_literals;

// The client library reads its server from the environment of this process.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* old = std::getenv("PULSE_SERVER")) previous_ = old;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (previous_) {
      ::setenv("PULSE_SERVER", previous_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> previous_;
};

std::uint64_t steady_100ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count() /
                                    100);
}

TEST(PulseLoopback, WithoutASoundServerTheOutputDeviceIsMissing) {
  ServerAddress nowhere("unix:/nonexistent/larkpin/native");
  PulseLoopbackSource source;
  auto capture = source.open();
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().kind, LoopbackFailure::NoOutputDevice);
  EXPECT_FALSE(capture.error().error.description.empty());
  EXPECT_NE(capture.error().error.code, 0u);
}

TEST(PulseLoopback, ATonePlayedAfterTheStartArrivesAsPositionedSound) {
  std::string error;
  auto server = test_support::SoundServer::start(&error);
  if (!server) GTEST_SKIP() << error;
  ServerAddress here(server->address());
  PulseLoopbackSource source;
  auto capture = source.open();
  ASSERT_TRUE(capture) << capture.error().error.description;
  const std::uint64_t started = steady_100ns();
  ASSERT_TRUE((*capture)->start());
  auto player = server->play_tone(1.0, 440, &error);
  ASSERT_TRUE(player) << error;

  std::uint64_t frames = 0;
  std::uint64_t loud_frames = 0;
  std::optional<std::uint64_t> first_position;
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until && loud_frames < 24'000;) {
    auto packet = (*capture)->next_packet();
    ASSERT_TRUE(packet) << packet.error().description;
    if (!*packet) {
      std::this_thread::sleep_for(8ms);
      continue;
    }
    const LoopbackPacket& p = **packet;
    ASSERT_EQ(p.bytes.size(), std::size_t{p.frame_count} * 4);
    frames += p.frame_count;
    if (p.timing == PacketTiming::Positioned && !first_position) first_position = p.position_100ns;
    for (std::size_t i = 0; i + 1 < p.bytes.size(); i += 2) {
      const auto s = static_cast<std::int16_t>(p.bytes[i] | (p.bytes[i + 1] << 8));
      if (std::abs(s) > 1000) {
        ++loud_frames;
        i += 2;
      }
    }
  }
  EXPECT_TRUE((*capture)->stop());
  EXPECT_GE(loud_frames, 24'000u) << "frames read: " << frames;
  ASSERT_TRUE(first_position);
  // Positions are on the steady clock, not before the start by more than the
  // capture's own buffering.
  EXPECT_GE(*first_position + 2'000'000, started);
  EXPECT_LE(*first_position, steady_100ns());
}

}  // namespace
}  // namespace larkpin::platform::linux_media
