#include "platform/linux/media/pulse_loopback_source.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "platform/linux/media/record_timing.h"

namespace larkpin::platform::linux_media {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Long enough for a local server that is busy; a missing one fails at once.
constexpr std::chrono::seconds kServerWait{5};
constexpr std::uint32_t kFragmentBytes = 48'000 / 100 * kLoopbackFrameBytes;  // 10 ms

MediaError pulse_failure(int code) { return MediaError{pa_strerror(code), static_cast<std::uint32_t>(code)}; }

std::uint64_t steady_now_100ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count() / 100);
}

class PulseConnection {
 public:
  PulseConnection() : loop_(pa_mainloop_new()) {
    if (loop_) context_ = pa_context_new(pa_mainloop_get_api(loop_), "Larkpin Desktop");
  }
  ~PulseConnection() {
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_context* context() { return context_; }
  pa_stream*& stream() { return stream_; }
  int context_errno() const { return context_ ? pa_context_errno(context_) : PA_ERR_INTERNAL; }

  // Runs the loop until the condition holds or the server wait is over.
  template <class Done>
  bool run_until(Done done) {
    const auto until = SteadyClock::now() + kServerWait;
    while (!done()) {
      if (SteadyClock::now() >= until) return false;
      if (pa_mainloop_prepare(loop_, 50'000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }
  // Dispatches what is due now, without waiting.
  void pump() {
    while (pa_mainloop_iterate(loop_, 0, nullptr) > 0) {
    }
  }

  std::expected<void, MediaError> finish(pa_operation* operation) {
    if (!operation) return std::unexpected(pulse_failure(context_errno()));
    const bool done = run_until([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    if (!done) return std::unexpected(pulse_failure(PA_ERR_TIMEOUT));
    return {};
  }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

// The stream is one continuous record: its frames are placed by counting
// them from an anchor, the capture time of the first frame read. A position
// taken from the server's timing at every read jitters (each report has an
// error of its own, and a late reading thread makes one look younger), which
// would make the track cut or pad sound that is really there. The anchor is
// taken again only when the server's timing stays far from the count for a
// while: sound the server dropped.
class RecordTimeLine {
 public:
  void restart() {
    anchor_100ns_.reset();
    counted_frames_ = 0;
    away_reads_ = 0;
  }
  // The position of the next `frames` frames; `estimate` is the server's
  // capture time of the first of them, when it could tell.
  std::optional<std::uint64_t> place(std::uint32_t frames, std::optional<std::uint64_t> estimate) {
    if (!anchor_100ns_) {
      if (!estimate) return std::nullopt;
      anchor_100ns_ = *estimate;
      counted_frames_ = 0;
    } else if (estimate) {
      note_estimate(*estimate);
    }
    const std::uint64_t position = *anchor_100ns_ + counted_frames_ * 10'000'000 / kLoopbackSampleRate;
    counted_frames_ += frames;
    return position;
  }

 private:
  // The server's timing lags by whole reads when the reading thread is
  // starved, so only a difference no busy machine explains moves the anchor:
  // a stretch of sound the server dropped.
  static constexpr std::int64_t kAllowedAway100ns = 2'000'000;  // 200 ms
  static constexpr int kAwayReadsBeforeAnchoring = 64;          // about 0.6 s of reads

  void note_estimate(std::uint64_t estimate) {
    const auto counted = static_cast<std::int64_t>(*anchor_100ns_ + counted_frames_ * 10'000'000 / kLoopbackSampleRate);
    const std::int64_t away = static_cast<std::int64_t>(estimate) - counted;
    // A reading taken late (the reading thread preempted between the
    // server's timing and the clock) only ever says the sound is younger
    // than it is: the earliest reading is the truest anchor.
    if (away < 0 && away >= -kAllowedAway100ns) {
      *anchor_100ns_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(*anchor_100ns_) + away);
      away_reads_ = 0;
      away_side_ = 0;
      away_sum_ = 0;
      return;
    }
    const int side = away > kAllowedAway100ns ? 1 : away < -kAllowedAway100ns ? -1 : 0;
    if (side == 0 || (away_side_ != 0 && side != away_side_)) {
      away_reads_ = 0;
      away_side_ = side;
      away_sum_ = 0;
      if (side == 0) return;
    }
    away_side_ = side;
    away_sum_ += away;
    if (++away_reads_ < kAwayReadsBeforeAnchoring) return;
    // Moved by the mean of what the server said over those reads, so that
    // one late reading does not decide it.
    const std::int64_t shift = away_sum_ / away_reads_;
    *anchor_100ns_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(*anchor_100ns_) + shift);
    away_reads_ = 0;
    away_sum_ = 0;
    away_side_ = 0;
  }

  std::optional<std::uint64_t> anchor_100ns_;
  std::uint64_t counted_frames_ = 0;
  int away_reads_ = 0;
  int away_side_ = 0;
  std::int64_t away_sum_ = 0;
};

class PulseLoopbackCapture final : public LoopbackCapture {
 public:
  explicit PulseLoopbackCapture(std::unique_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}

  std::expected<void, MediaError> start() override {
    ready_.clear();
    time_line_.restart();
    return cork(0);
  }
  std::expected<void, MediaError> stop() override { return cork(1); }

  std::expected<std::optional<LoopbackPacket>, MediaError> next_packet() override {
    if (ready_.empty()) {
      if (auto r = read_waiting(); !r) return std::unexpected(std::move(r.error()));
    }
    if (ready_.empty()) return std::optional<LoopbackPacket>();
    LoopbackPacket packet = std::move(ready_.front());
    ready_.pop_front();
    return std::optional<LoopbackPacket>(std::move(packet));
  }

 private:
  std::expected<void, MediaError> cork(int corked) {
    pa_stream* stream = connection_->stream();
    if (auto r = connection_->finish(pa_stream_cork(stream, corked, nullptr, nullptr)); !r) return r;
    // What the server buffered while corked was played before the start.
    if (corked == 0) return connection_->finish(pa_stream_flush(stream, nullptr, nullptr));
    return {};
  }

  // The server's capture time of the oldest frame not yet read, by its
  // latest timing report. Not the library's reading of the latency: that
  // clamps a monitor's stream time at zero and runs on from the report by
  // the clock, so after a wait for the first sound (a sink finishing a long
  // block) it takes that sound to be as old as the report, hundreds of
  // milliseconds too early, and settles only over the next reports.
  std::optional<std::uint64_t> oldest_unread_captured_at() {
    const pa_timing_info* timing = pa_stream_get_timing_info(connection_->stream());
    if (!timing || timing->read_index_corrupt || timing->write_index_corrupt) return std::nullopt;
    // The report's clock is read first: a thread preempted before the
    // steady clock's reading only makes the sound look younger.
    timeval now{};
    pa_gettimeofday(&now);
    const std::uint64_t steady = steady_now_100ns();
    const std::uint64_t age =
        pa_timeval_cmp(&timing->timestamp, &now) < 0 ? pa_timeval_diff(&now, &timing->timestamp) * 10 : 0;
    return linux_media::oldest_unread_captured_at(*timing, steady > age ? steady - age : 0);
  }

  std::expected<void, MediaError> read_waiting() {
    connection_->pump();
    pa_stream* stream = connection_->stream();
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return std::unexpected(pulse_failure(connection_->context_errno()));
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0) return std::unexpected(pulse_failure(connection_->context_errno()));
      if (bytes == 0) break;
      LoopbackPacket packet;
      packet.frame_count = static_cast<std::uint32_t>(bytes / kLoopbackFrameBytes);
      if (data) {
        packet.bytes.assign(static_cast<const std::uint8_t*>(data),
                            static_cast<const std::uint8_t*>(data) + packet.frame_count * kLoopbackFrameBytes);
      } else {
        // A hole in the record: the server had nothing to give there.
        packet.content = PacketContent::Silence;
        packet.bytes.assign(packet.frame_count * kLoopbackFrameBytes, 0);
      }
      const auto position = time_line_.place(packet.frame_count, oldest_unread_captured_at());
      if (position) {
        packet.position_100ns = *position;
      } else {
        packet.timing = PacketTiming::Unknown;
      }
      pa_stream_drop(stream);
      if (packet.frame_count > 0) ready_.push_back(std::move(packet));
    }
    return {};
  }

  std::unique_ptr<PulseConnection> connection_;
  std::deque<LoopbackPacket> ready_;
  RecordTimeLine time_line_;
};

struct DefaultSink {
  bool done = false;
  std::string name;
};
struct SinkMonitor {
  bool done = false;
  bool found = false;
  std::string monitor;
};

LoopbackOpenError no_device(int code) { return LoopbackOpenError{LoopbackFailure::NoOutputDevice, pulse_failure(code)}; }
LoopbackOpenError other(int code) { return LoopbackOpenError{LoopbackFailure::Other, pulse_failure(code)}; }

}  // namespace

std::expected<std::unique_ptr<LoopbackCapture>, LoopbackOpenError> PulseLoopbackSource::open() {
  auto connection = std::make_unique<PulseConnection>();
  pa_context* context = connection->context();
  if (!context) return std::unexpected(other(PA_ERR_INTERNAL));
  // Never start a sound server of our own: without one there is no output
  // device whose sound could be recorded.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(no_device(connection->context_errno()));
  }
  const bool settled = connection->run_until([&] {
    const pa_context_state_t s = pa_context_get_state(context);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!settled) return std::unexpected(no_device(PA_ERR_TIMEOUT));
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return std::unexpected(no_device(connection->context_errno()));

  DefaultSink sink;
  auto* server = pa_context_get_server_info(
      context,
      [](pa_context*, const pa_server_info* info, void* user) {
        auto* out = static_cast<DefaultSink*>(user);
        if (info && info->default_sink_name) out->name = info->default_sink_name;
        out->done = true;
      },
      &sink);
  if (auto r = connection->finish(server); !r) return std::unexpected(LoopbackOpenError{LoopbackFailure::Other, r.error()});
  if (sink.name.empty()) return std::unexpected(no_device(PA_ERR_NOENTITY));

  SinkMonitor monitor;
  auto* lookup = pa_context_get_sink_info_by_name(
      context, sink.name.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* out = static_cast<SinkMonitor*>(user);
        if (eol == 0 && info && info->monitor_source_name) {
          out->found = true;
          out->monitor = info->monitor_source_name;
        }
        if (eol != 0) out->done = true;
      },
      &monitor);
  if (auto r = connection->finish(lookup); !r) return std::unexpected(LoopbackOpenError{LoopbackFailure::Other, r.error()});
  if (!monitor.found) return std::unexpected(no_device(PA_ERR_NOENTITY));

  const pa_sample_spec spec{PA_SAMPLE_S16LE, kLoopbackSampleRate, static_cast<std::uint8_t>(kLoopbackChannels)};
  pa_stream* stream = pa_stream_new(context, "Larkpin Desktop clip sound", &spec, nullptr);
  if (!stream) return std::unexpected(other(connection->context_errno()));
  connection->stream() = stream;
  pa_buffer_attr attributes;
  std::memset(&attributes, 0xff, sizeof attributes);
  attributes.fragsize = kFragmentBytes;
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(stream, monitor.monitor.c_str(), &attributes, flags) < 0) {
    return std::unexpected(other(connection->context_errno()));
  }
  const bool ready = connection->run_until([&] {
    const pa_stream_state_t s = pa_stream_get_state(stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!ready) return std::unexpected(other(PA_ERR_TIMEOUT));
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return std::unexpected(other(connection->context_errno()));
  return std::make_unique<PulseLoopbackCapture>(std::move(connection));
}

}  // namespace larkpin::platform::linux_media
