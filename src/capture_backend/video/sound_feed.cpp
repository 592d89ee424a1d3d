/*
 * Drains a loopback capture into a queue of numbered packets and trims that queue from its front.
 * A feed is handed out only once its capture has started, pull then appends whatever is waiting,
 * and forget drops what no clip needs. Nothing here locks, so pulling, forgetting and reading the
 * queue belong on one thread.
 */
#include "capture_backend/video/sound_feed.h"

namespace larkpin::capture_backend {

namespace {

std::uint64_t end_of(const platform::LoopbackPacket& packet) {
  // Widened before multiplying: in 32 bits the product would overflow from 430 frames on.
  return packet.position_100ns + std::uint64_t{packet.frame_count} * 10'000'000 / platform::kLoopbackSampleRate;
}

}  // namespace

std::expected<std::unique_ptr<SoundFeed>, platform::LoopbackOpenError> SoundFeed::open(platform::LoopbackSource& source) {
  auto capture = source.open();
  if (!capture) return std::unexpected(std::move(capture.error()));
  auto feed = std::make_unique<SoundFeed>(std::move(*capture));
  if (auto started = feed->capture_->start(); !started) {
    // On this return the feed is destroyed, so stop is also called on a capture whose start
    // failed.
    return std::unexpected(platform::LoopbackOpenError{platform::LoopbackFailure::Other, std::move(started.error())});
  }
  return feed;
}

SoundFeed::~SoundFeed() {
  if (capture_) (void)capture_->stop();
}

std::expected<void, platform::MediaError> SoundFeed::pull() {
  for (;;) {
    auto next = capture_->next_packet();
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return {};
    platform::LoopbackPacket& packet = **next;
    // An empty packet takes no sequence number.
    if (packet.frame_count == 0) continue;
    if (packet.content == platform::PacketContent::Silence ||
        packet.bytes.size() < std::size_t{packet.frame_count} * platform::kLoopbackFrameBytes) {
      packet.bytes.assign(std::size_t{packet.frame_count} * platform::kLoopbackFrameBytes, 0);
    }
    // Read before the packet is moved into the queue below; a packet without a position leaves the
    // mark where it was.
    if (packet.timing == platform::PacketTiming::Positioned) delivered_until_ = end_of(packet);
    last_delivery_ = std::chrono::steady_clock::now();
    sounds_.push_back(FedSound{next_sequence_++, std::move(packet)});
  }
}

void SoundFeed::forget(std::uint64_t before_position_100ns, std::uint64_t keep_from_sequence) {
  while (!sounds_.empty()) {
    const FedSound& oldest = sounds_.front();
    if (oldest.sequence >= keep_from_sequence) return;
    // A packet of unknown time can only follow the one before it.
    const bool ended_before = oldest.packet.timing == platform::PacketTiming::Unknown ||
                              end_of(oldest.packet) <= before_position_100ns;
    // Stopping at the first packet still needed keeps the queued sequence numbers contiguous.
    if (!ended_before) return;
    sounds_.pop_front();
  }
}

}  // namespace larkpin::capture_backend
