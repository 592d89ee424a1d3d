#include "capture_backend/video/screen_video_recorder.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>
#include <variant>

#include "base/thread_names.h"
#include "capture_backend/video/clip_writer.h"
#include "capture_backend/video/closing_clips.h"
#include "capture_backend/video/internal/recorder_channel.h"
#include "capture_backend/video/recorder_texts.h"

namespace larkpin::capture_backend {

namespace internal {

using Outcome = std::expected<void, CaptureError>;

namespace command {
struct StartClip {
  platform::PathBeneath clip;
  ClipInstant begins_at;
  ReplySender<Outcome> reply;
};
struct FinishClip {
  ClipInstant ends_at;
  ReplySender<ClipFinish> reply;
};
struct Shutdown {
  ReplySender<Outcome> reply;
};
}  // namespace command

using RecorderCommand = std::variant<command::StartClip, command::FinishClip, command::Shutdown>;

struct RecorderShared {
  CommandQueue<RecorderCommand> commands;
  // Set when the thread ended by an uncaught failure; read after the join.
  std::atomic<bool> aborted{false};
};

}  // namespace internal

namespace {

using internal::Outcome;
using internal::RecorderShared;
using internal::WaitEnd;
namespace command = internal::command;

CaptureError wait_failure(WaitEnd end) {
  return recorder_text::prefixed(end == WaitEnd::TimedOut ? recorder_text::kTimedOut : recorder_text::kClosedEmpty);
}

Outcome outcome_of(ClipFinish finish) {
  if (finish.error) return std::unexpected(std::move(*finish.error));
  return {};
}

// A clip's frames are due on their own schedule, so the wait for a command
// ends early when the next frame comes before the poll interval is over.
std::chrono::milliseconds next_wait(const ClipContext& context, const std::optional<ClipWriter>& open) {
  if (!open || open->pending_error) return kRecorderPoll;
  const auto elapsed = context.facilities.now() - open->started;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(open->next_frame_at - elapsed);
  return std::clamp(left, std::chrono::milliseconds{0}, kRecorderPoll);
}

void recording_loop(const ClipContext& context, RecorderShared& shared) {
  std::optional<ClipWriter> open;
  ClosingClips closing;
  for (;;) {
    // Taken before the commands are read: a close given after it comes with
    // them now or at the next pass, before any sound from after it is written.
    const ClipInstant pass_began = context.facilities.now();
    auto [end, received] = shared.commands.receive_for(next_wait(context, open));
    if (end == internal::ReceiveEnd::Closed) {
      (void)finish_every_clip(context, open, closing, context.facilities.now());
      return;
    }
    if (received) {
      bool leave = false;
      std::visit(
          [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::StartClip>) {
              Outcome outcome;
              if (open) {
                outcome = std::unexpected(recorder_text::prefixed(recorder_text::kClipAlreadyOpen));
              } else if (auto clip = open_clip(context, c.clip, c.begins_at)) {
                open = std::move(*clip);
              } else {
                outcome = std::unexpected(std::move(clip.error()));
              }
              // A caller that stopped waiting will never learn of the clip,
              // so the recorder ends rather than record it unseen.
              if (!c.reply.send(std::move(outcome))) {
                (void)finish_every_clip(context, open, closing, context.facilities.now());
                leave = true;
              }
            } else if constexpr (std::is_same_v<C, command::FinishClip>) {
              // Answered once the clip's sound is in and its file finalized,
              // while the recorder goes on with its next clip.
              if (open) {
                closing.add(std::move(*open), c.ends_at,
                            [reply = std::move(c.reply)](ClipFinish finish) mutable { (void)reply.send(std::move(finish)); });
                open.reset();
              } else {
                (void)c.reply.send(ClipFinish{});
              }
            } else {
              (void)c.reply.send(outcome_of(finish_every_clip(context, open, closing, context.facilities.now())));
              leave = true;
            }
          },
          *received);
      if (leave) return;
    }
    feed_and_advance(context, open, closing);
    if (open) clip_periodic_work(context, *open, pass_began);
  }
}

void recording_thread_main(RecorderFacilities facilities, ResolvedTarget target, SoundInclusion sound,
                           std::shared_ptr<const SensitiveSurfaces> surfaces,
                           internal::ReplySender<Outcome> start_reply, std::shared_ptr<RecorderShared> shared) {
  name_current_thread(thread_names::kClipRecorder);
  // The recorder runs at its caller's priority, as do the encoder and sound
  // threads it starts: the step worker waits on it for every clip's start,
  // and on a busy machine a lowered recorder held the worker and its clicks
  // and kept a few pictures a second.
  // However the thread ends, later commands fail to send instead of waiting.
  struct CloseOnExit {
    RecorderShared& shared;
    ~CloseOnExit() { shared.commands.close_receiver(); }
  } close_on_exit{*shared};
  try {
    // The sound is opened once and kept running for every clip: a sound
    // server gives a new capture only what it renders after it connected.
    RecorderSound recorder_sound;
    if (sound == SoundInclusion::With) {
      auto feed = open_sound_feed(facilities.sound);
      if (!feed) {
        (void)start_reply.send(std::unexpected(recorder_text::system_sound(feed.error())));
        return;
      }
      recorder_sound.feed = std::move(*feed);
    }
    (void)start_reply.send(Outcome{});
    const ClipContext context{facilities, target, sound, surfaces.get(), &recorder_sound};
    recording_loop(context, *shared);
  } catch (...) {
    shared->aborted = true;
  }
}

}  // namespace

ScreenVideoRecorder::ScreenVideoRecorder(std::shared_ptr<internal::RecorderShared> shared, std::thread thread,
                                         RecorderTimeouts timeouts)
    : shared_(std::move(shared)), thread_(std::move(thread)), timeouts_(timeouts) {}

ScreenVideoRecorder::~ScreenVideoRecorder() {
  (void)shutdown();
  shared_->commands.close_sender();
}

std::expected<std::unique_ptr<ScreenVideoRecorder>, CaptureError> ScreenVideoRecorder::start(
    RecorderFacilities& facilities, const ResolvedTarget& target, SoundInclusion sound,
    std::shared_ptr<const SensitiveSurfaces> surfaces, RecorderTimeouts timeouts) {
  if (auto geometry = facilities.backend.target_canvas_transform(target); !geometry) {
    return std::unexpected(std::move(geometry.error()));
  }
  auto shared = std::make_shared<RecorderShared>();
  auto [start_sender, start_receiver] = internal::make_reply_channel<Outcome>();
  std::thread thread;
  try {
    thread = std::thread(recording_thread_main, facilities, target, sound, std::move(surfaces), std::move(start_sender),
                         shared);
  } catch (const std::system_error& e) {
    return std::unexpected(recorder_text::prefixed(os_error_text(e.code().value())));
  }
  auto [end, value] = start_receiver.wait_for(timeouts.start);
  if (end == WaitEnd::Value && *value) {
    return std::make_unique<ScreenVideoRecorder>(std::move(shared), std::move(thread), timeouts);
  }
  // A thread still starting ends on its own once it finds no sender left.
  thread.detach();
  shared->commands.close_sender();
  if (end == WaitEnd::Value) return std::unexpected(std::move(value->error()));
  return std::unexpected(wait_failure(end));
}

std::expected<void, CaptureError> ScreenVideoRecorder::start_clip(const platform::PathBeneath& clip,
                                                                  ClipInstant begins_at) {
  auto [sender, receiver] = internal::make_reply_channel<Outcome>();
  if (!shared_->commands.send(command::StartClip{clip, begins_at, std::move(sender)})) {
    return std::unexpected(recorder_text::prefixed(recorder_text::kSendClosed));
  }
  auto [end, value] = receiver.wait_for(timeouts_.command);
  if (end == WaitEnd::Value) return std::move(*value);
  return std::unexpected(wait_failure(end));
}

ClipFinish ScreenVideoRecorder::finish_clip(ClipInstant ends_at) { return request_finish(ends_at).wait(); }

PendingClipFinish ScreenVideoRecorder::request_finish(ClipInstant ends_at) {
  auto [sender, receiver] = internal::make_reply_channel<ClipFinish>();
  if (!shared_->commands.send(command::FinishClip{ends_at, std::move(sender)})) {
    return PendingClipFinish(ClipFinish{ClipFile::Unfinished, recorder_text::prefixed(recorder_text::kSendClosed)});
  }
  const auto deadline = std::chrono::steady_clock::now() + timeouts_.command;
  auto slot = std::make_shared<internal::ReplyReceiver<ClipFinish>>(std::move(receiver));
  return PendingClipFinish([slot, deadline](bool wait) -> std::optional<ClipFinish> {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto [end, value] = slot->wait_for(wait ? std::max(left, std::chrono::milliseconds{0}) : std::chrono::milliseconds{0});
    if (end == WaitEnd::Value) return std::move(*value);
    // A look that finds no answer yet is not a timeout until the limit passed.
    if (end == WaitEnd::TimedOut && !wait && left > std::chrono::milliseconds{0}) return std::nullopt;
    return ClipFinish{ClipFile::Unfinished, wait_failure(end)};
  });
}

std::expected<void, CaptureError> ScreenVideoRecorder::shutdown() {
  if (!thread_.joinable()) return {};
  std::thread thread = std::move(thread_);
  Outcome outcome;
  auto [sender, receiver] = internal::make_reply_channel<Outcome>();
  if (!shared_->commands.send(command::Shutdown{std::move(sender)})) {
    outcome = std::unexpected(recorder_text::prefixed(recorder_text::kRecorderEnded));
  } else {
    auto [end, value] = receiver.wait_for(timeouts_.command);
    if (end == WaitEnd::TimedOut) {
      thread.detach();
      shared_->commands.close_sender();
      return std::unexpected(wait_failure(end));
    }
    // An unanswered command was dropped by a thread on its way out, so the
    // join cannot hang and tells how the thread ended.
    outcome = end == WaitEnd::Value ? std::move(*value) : Outcome(std::unexpected(wait_failure(end)));
  }
  thread.join();
  if (shared_->aborted) outcome = std::unexpected(recorder_text::prefixed(recorder_text::kRecorderAborted));
  return outcome;
}

std::expected<std::unique_ptr<VideoRecorder>, CaptureError> ScreenVideoRecorderStarter::start(
    const ResolvedTarget& target, SoundInclusion sound, std::shared_ptr<const SensitiveSurfaces> surfaces) {
  auto media = media_.load();
  if (!media) return std::unexpected(recorder_text::media_module(media.error()));
  RecorderFacilities facilities{backend_, probe_, files_, media->sinks, media->sound, now_};
  auto recorder = ScreenVideoRecorder::start(facilities, target, sound, std::move(surfaces), timeouts_);
  if (!recorder) return std::unexpected(std::move(recorder.error()));
  return std::unique_ptr<VideoRecorder>(std::move(*recorder));
}

}  // namespace larkpin::capture_backend
