/*
 * Lets a test steer and observe code that runs on another thread. A sink call first passes through
 * step(), which may throw, wait or return an error, and only then takes the factory's mutex to
 * record what happened. Each fake pairs its mutex with the state it guards, and the factory and
 * the sound source also have one condition variable that serves both the held calls and the
 * waiting test. Sinks and captures keep a plain reference to the fake that made them and lock its
 * mutex, so that fake must outlive them. Clip records are shared with the factory and so survive
 * their sinks.
 */
#pragma once
// Scripted doubles of the media facilities: a clip sink that records every
// call and sample (and can fail, block or throw at a chosen step), a system
// sound source whose packets a test queues, and the media module that hands
// them out or fails to load.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clip_sink.h"
#include "platform/loopback_capture.h"
#include "platform/media_module.h"

namespace larkpin::fakes {

struct RecordedSample {
  std::uint32_t stream = 0;
  std::int64_t time_100ns = 0;
  std::int64_t duration_100ns = 0;
  std::vector<std::uint8_t> bytes;
};

// Where a stream's samples end on the clip's time line, in 100 ns.
inline std::int64_t end_of(const std::vector<RecordedSample>& samples) {
  // Trusts the last sample to be the latest, so samples must be in time order: a last sample at
  // 666,666 lasting 333,333 gives 999,999. No samples give 0.
  return samples.empty() ? 0 : samples.back().time_100ns + samples.back().duration_100ns;
}

// The points where a sink call can be made to fail, wait or throw. written_file() has no step, so
// its answer depends only on what begin() found.
enum class SinkStep { Create, AddVideo, AddAudio, Begin, WriteVideo, WriteAudio, Finalize };

// What one sink was told. A call that fails or throws in step() leaves no trace here, so begun and
// finalized mean that the call succeeded.
struct FakeClip {
  std::filesystem::path path;
  std::optional<platform::VideoStreamFormat> video;
  std::optional<platform::AudioStreamFormat> audio;
  std::optional<std::uint32_t> video_stream;
  std::optional<std::uint32_t> audio_stream;
  bool begun = false;
  bool finalized = false;
  bool destroyed = false;
  std::vector<RecordedSample> samples;

  std::vector<RecordedSample> of_stream(std::optional<std::uint32_t> stream) const {
    std::vector<RecordedSample> out;
    for (const auto& s : samples) {
      // An unset stream matches nothing, so a clip without video counts zero video samples instead
      // of all its samples.
      if (stream && s.stream == *stream) out.push_back(s);
    }
    return out;
  }
};

class FakeClipSinkFactory final : public platform::ClipSinkFactory {
 public:
  // The step fails with the error every time.
  void fail_at(SinkStep step, platform::MediaError error) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier lasting error for the same step; other steps keep theirs.
    failures_[step] = std::move(error);
  }
  // The step's next call fails with the error, and later ones succeed again.
  void fail_once_at(SinkStep step, platform::MediaError error) {
    std::lock_guard lock(mutex_);
    // Kept apart from the lasting errors and looked at first, so both can be set for one step: the
    // first call gets this error, the next gets the lasting one.
    once_failures_[step] = std::move(error);
  }
  // Drops the scripted errors only; a step set by throw_at() or block_at() stays in force.
  void clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    once_failures_.clear();
  }
  // The step throws, as a library fault would.
  void throw_at(std::optional<SinkStep> step) {
    std::lock_guard lock(mutex_);
    // Holds one step at a time, and an empty value turns throwing off.
    throw_at_ = step;
  }
  // The step waits until release() is called.
  void block_at(std::optional<SinkStep> step) {
    std::lock_guard lock(mutex_);
    block_at_ = step;
    // Arms the block again after an earlier release(). A call that is already held watches only
    // this flag, so block_at(std::nullopt) does not let it go; release() does.
    released_ = false;
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Stays set, so later calls at the blocked step pass straight through until block_at() is
    // called again.
    released_ = true;
    changed_.notify_all();
  }
  // Waits (really) until a call is held at the blocked step.
  bool wait_until_blocked(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // False means that the limit ran out with no call held. A call that was held before this wait
    // began counts too.
    return changed_.wait_for(lock, limit, [&] { return held_calls_ > 0; });
  }

  std::vector<FakeClip> clips() {
    std::lock_guard lock(mutex_);
    std::vector<FakeClip> out;
    // Copies each clip under the lock, so the result is a snapshot that a recorder thread can no
    // longer change.
    for (const auto& c : clips_) out.push_back(*c);
    return out;
  }
  std::size_t clip_count() {
    std::lock_guard lock(mutex_);
    return clips_.size();
  }
  std::size_t video_samples(std::size_t clip) {
    std::lock_guard lock(mutex_);
    // A clip that does not exist yet counts as having no samples, so a test may ask before the
    // recorder has made it.
    if (clip >= clips_.size()) return 0;
    return clips_[clip]->of_stream(clips_[clip]->video_stream).size();
  }
  // Waits (really) until the clip holds that many video samples.
  bool wait_for_video_samples(std::size_t clip, std::size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    // Checked again after each create() and write_sample(), so the wait may start before the clip
    // exists. Audio samples wake it too but do not count.
    return changed_.wait_for(lock, limit, [&] {
      return clip < clips_.size() && clips_[clip]->of_stream(clips_[clip]->video_stream).size() >= count;
    });
  }

  // Waits (really) until that many sinks were made: the recorder's thread
  // has taken the commands behind them.
  bool wait_for_clips(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // A create() that fails in step() adds no clip and is not counted here.
    return changed_.wait_for(lock, limit, [&] { return clips_.size() >= count; });
  }

  std::expected<std::unique_ptr<platform::ClipSink>, platform::MediaError> create(
      const platform::PathBeneath& file) override {
    // Must come before the lock: step() takes the same mutex, which is not recursive, and may wait
    // in it for release().
    if (auto failure = step(SinkStep::Create)) return std::unexpected(*failure);
    std::lock_guard lock(mutex_);
    auto clip = std::make_shared<FakeClip>();
    clip->path = file.whole();
    clips_.push_back(clip);
    changed_.notify_all();
    // The lock is held until the sink is built, so a test woken by the notification cannot see the
    // clip before then. The factory's list and the sink share the one record.
    return std::make_unique<Sink>(*this, clip);
  }

 private:
  // Writes into the shared clip under the factory's mutex. In each scripted call step() runs first
  // and unlocked, for the same reason as in create().
  class Sink final : public platform::ClipSink {
   public:
    Sink(FakeClipSinkFactory& owner, std::shared_ptr<FakeClip> clip) : owner_(owner), clip_(std::move(clip)) {}
    ~Sink() override {
      // The factory's mutex is used even here, so a sink destroyed after its factory would touch a
      // dead object.
      std::lock_guard lock(owner_.mutex_);
      clip_->destroyed = true;
    }
    std::expected<std::uint32_t, platform::MediaError> add_video_stream(const platform::VideoStreamFormat& f) override {
      if (auto failure = owner_.step(SinkStep::AddVideo)) return std::unexpected(*failure);
      std::lock_guard lock(owner_.mutex_);
      clip_->video = f;
      // Numbers are given in the order of adding, from 0: video then audio gives 0 and 1, audio
      // then video the reverse. A failed add uses up no number.
      clip_->video_stream = next_++;
      return *clip_->video_stream;
    }
    std::expected<std::uint32_t, platform::MediaError> add_audio_stream(const platform::AudioStreamFormat& f) override {
      if (auto failure = owner_.step(SinkStep::AddAudio)) return std::unexpected(*failure);
      std::lock_guard lock(owner_.mutex_);
      clip_->audio = f;
      clip_->audio_stream = next_++;
      return *clip_->audio_stream;
    }
    std::expected<void, platform::MediaError> begin() override {
      if (auto failure = owner_.step(SinkStep::Begin)) return std::unexpected(*failure);
      std::lock_guard lock(owner_.mutex_);
      clip_->begun = true;
      // What the clip's name leads to now, as the real sink's open would reach it.
      struct stat st {};
      // stat() follows symbolic links, so the identity is that of the file the name finally leads
      // to. When nothing is there, begin() still succeeds and written_file() later reports the
      // error.
      if (::stat(clip_->path.c_str(), &st) == 0) {
        written_ = platform::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      }
      return {};
    }
    std::expected<platform::FileIdentity, platform::MediaError> written_file() override {
      // Also the answer before begin() has run, since only begin() fills in the identity.
      if (!written_) return std::unexpected(platform::MediaError{"No such file or directory", 0xFFFFFFFE});
      return *written_;
    }
    std::expected<void, platform::MediaError> write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                                           std::int64_t time, std::int64_t duration) override {
      // Any stream other than the clip's video stream goes through the WriteAudio step, even a
      // number that was never handed out.
      const bool video = clip_->video_stream && stream == *clip_->video_stream;
      if (auto failure = owner_.step(video ? SinkStep::WriteVideo : SinkStep::WriteAudio)) return std::unexpected(*failure);
      std::lock_guard lock(owner_.mutex_);
      // The bytes are copied because the span only borrows the caller's buffer, which may be
      // reused after the call.
      clip_->samples.push_back(RecordedSample{stream, time, duration, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      owner_.changed_.notify_all();
      return {};
    }
    std::expected<void, platform::MediaError> finalize() override {
      // A scripted failure returns here and leaves finalized false, which lets a test tell a
      // failed finish from a good one.
      if (auto failure = owner_.step(SinkStep::Finalize)) return std::unexpected(*failure);
      std::lock_guard lock(owner_.mutex_);
      clip_->finalized = true;
      return {};
    }

   private:
    FakeClipSinkFactory& owner_;
    std::shared_ptr<FakeClip> clip_;
    std::uint32_t next_ = 0;
    std::optional<platform::FileIdentity> written_;
  };

  // Returns the error the call must report, or nothing when it may go on. The order is throw,
  // wait, then errors, so a held call can still fail, and an error scripted while it is held takes
  // effect on release.
  std::optional<platform::MediaError> step(SinkStep s) {
    std::unique_lock lock(mutex_);
    if (throw_at_ == s) throw std::runtime_error("sink fault");
    if (block_at_ == s) {
      // A count rather than a flag, since several sinks can be held at the same step. The wait
      // gives up the mutex, which is what lets the test script errors or call release() meanwhile.
      ++held_calls_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      --held_calls_;
    }
    // extract() removes the entry as it reads it, which makes the error a single one; with no
    // entry it yields an empty handle and the lasting errors are tried.
    if (auto once = once_failures_.extract(s)) return std::move(once.mapped());
    auto it = failures_.find(s);
    if (it == failures_.end()) return std::nullopt;
    return it->second;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<FakeClip>> clips_;
  std::map<SinkStep, platform::MediaError> failures_;
  std::map<SinkStep, platform::MediaError> once_failures_;
  std::optional<SinkStep> throw_at_;
  std::optional<SinkStep> block_at_;
  bool released_ = true;
  int held_calls_ = 0;
};

// The queue and the counters belong to the source, not to a capture, so packets may be queued
// before open() and a later capture goes on where the earlier one stopped.
class FakeLoopbackSource final : public platform::LoopbackSource {
 public:
  void fail_open(std::optional<platform::LoopbackOpenError> error) {
    std::lock_guard lock(mutex_);
    // Stays in force for every open() until it is called with an empty value.
    open_failure_ = std::move(error);
  }
  void block_open(bool blocked) {
    std::lock_guard lock(mutex_);
    open_blocked_ = blocked;
    changed_.notify_all();
  }
  void fail_next_packet(std::optional<platform::MediaError> error) {
    std::lock_guard lock(mutex_);
    // Not used up by a call: every next_packet() fails with it until an empty value is set. Queued
    // packets are kept meanwhile.
    packet_failure_ = std::move(error);
  }
  void queue(platform::LoopbackPacket packet) {
    std::lock_guard lock(mutex_);
    // Wakes nobody, because next_packet() never waits; it finds the packet on its next call.
    packets_.push_back(std::move(packet));
  }
  // Waits (really) until the capture has handed out that many packets in all.
  bool wait_until_taken(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The count runs over the source's whole life: after three packets, waiting for two more means
    // asking for five.
    return changed_.wait_for(lock, limit, [&] { return taken_ >= count; });
  }
  int opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  std::expected<std::unique_ptr<platform::LoopbackCapture>, platform::LoopbackOpenError> open() override {
    std::unique_lock lock(mutex_);
    // Waiting comes before the failure check, so a test can hold an open, script its failure and
    // then let it go. Only opens that succeed are counted.
    changed_.wait(lock, [&] { return !open_blocked_; });
    if (open_failure_) return std::unexpected(*open_failure_);
    ++opened_;
    return std::make_unique<Capture>(*this);
  }

 private:
  class Capture final : public platform::LoopbackCapture {
   public:
    explicit Capture(FakeLoopbackSource& owner) : owner_(owner) {}
    std::expected<void, platform::MediaError> start() override {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.started_;
      return {};
    }
    std::expected<std::optional<platform::LoopbackPacket>, platform::MediaError> next_packet() override {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.packet_failure_) return std::unexpected(*owner_.packet_failure_);
      // An empty optional inside a success means no packet is ready now, which the caller must
      // keep apart from an error.
      if (owner_.packets_.empty()) return std::optional<platform::LoopbackPacket>();
      auto packet = std::move(owner_.packets_.front());
      owner_.packets_.pop_front();
      ++owner_.taken_;
      owner_.changed_.notify_all();
      return std::optional<platform::LoopbackPacket>(std::move(packet));
    }
    // Only counts the call; the queue is left alone and next_packet() still hands out packets
    // afterwards.
    std::expected<void, platform::MediaError> stop() override {
      std::lock_guard lock(owner_.mutex_);
      ++owner_.stopped_;
      return {};
    }

   private:
    FakeLoopbackSource& owner_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<platform::LoopbackOpenError> open_failure_;
  std::optional<platform::MediaError> packet_failure_;
  std::deque<platform::LoopbackPacket> packets_;
  bool open_blocked_ = false;
  std::size_t taken_ = 0;
  int opened_ = 0;
  int started_ = 0;
  int stopped_ = 0;
};

// Keeps references to the two fakes it is given, so both must outlive it.
class FakeMediaModule final : public platform::MediaModule {
 public:
  FakeMediaModule(platform::ClipSinkFactory& sinks, platform::LoopbackSource& sound) : sinks_(sinks), sound_(sound) {}
  void fail_load(std::optional<platform::MediaModuleError> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  int loads() {
    std::lock_guard lock(mutex_);
    return loads_;
  }

  std::expected<platform::MediaFacilities, platform::MediaModuleError> load() override {
    std::lock_guard lock(mutex_);
    // Counts every attempt, failed ones too, so a test can see whether a load was tried again.
    ++loads_;
    if (failure_) return std::unexpected(*failure_);
    return platform::MediaFacilities{sinks_, sound_};
  }

 private:
  platform::ClipSinkFactory& sinks_;
  platform::LoopbackSource& sound_;
  std::mutex mutex_;
  std::optional<platform::MediaModuleError> failure_;
  int loads_ = 0;
};

}  // namespace larkpin::fakes
