#pragma once
// The step worker's one channel: input events, page events, manual-step
// requests, flush requests and stop, from several senders to the worker.
// Unbounded, so a sender never blocks (the input monitor sends from inside
// the system's delivery of every mouse and keyboard event).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "capture_records/companion_event.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::smart_capture {

// Answered once by the worker, or, when the worker ends without handling the
// request, by the request's destruction, so that a waiting sender never
// waits for a worker that is gone.
class WorkerReply {
 public:
  void complete();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
};

// Held inside a message; completes its reply when destroyed unanswered.
class ReplyHandle {
 public:
  explicit ReplyHandle(std::shared_ptr<WorkerReply> reply) : reply_(std::move(reply)) {}
  ReplyHandle(ReplyHandle&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() { complete(); }
  void complete();

 private:
  std::shared_ptr<WorkerReply> reply_;
};

namespace worker_message {
struct Input {
  InputEvent event;
};
struct Companion {
  capture_records::CompanionSemanticEvent event;
};
struct ManualStep {};
// Commit the pending action now and answer; sent before a pause takes effect.
struct Flush {
  ReplyHandle reply;
};
struct Stop {};
}  // namespace worker_message

using SmartWorkerMessage = std::variant<worker_message::Input, worker_message::Companion, worker_message::ManualStep,
                                        worker_message::Flush, worker_message::Stop>;

struct Received {
  enum class Status { Message, TimedOut, Closed };
  Status status = Status::TimedOut;
  std::optional<SmartWorkerMessage> message;
};

// The receiving side as the worker sees it; tests script it on a fake clock.
class WorkerInbox {
 public:
  virtual ~WorkerInbox() = default;
  // Waits at most max_wait for a message. Closed once every sender is gone
  // and nothing is queued.
  virtual Received receive(std::chrono::milliseconds max_wait) = 0;
};

namespace internal {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable queue_changed;
  std::deque<SmartWorkerMessage> queue;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace internal

class WorkerSender {
 public:
  explicit WorkerSender(std::shared_ptr<internal::ChannelState> state);
  WorkerSender(const WorkerSender& other);
  WorkerSender& operator=(const WorkerSender&) = delete;
  WorkerSender(WorkerSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  ~WorkerSender();
  // Gives the message back when the worker is gone.
  std::expected<void, SmartWorkerMessage> send(SmartWorkerMessage message) const;

 private:
  std::shared_ptr<internal::ChannelState> state_;
};

class WorkerReceiver final : public WorkerInbox {
 public:
  explicit WorkerReceiver(std::shared_ptr<internal::ChannelState> state) : state_(std::move(state)) {}
  WorkerReceiver(WorkerReceiver&&) noexcept = default;
  ~WorkerReceiver() override;
  Received receive(std::chrono::milliseconds max_wait) override;

 private:
  std::shared_ptr<internal::ChannelState> state_;
};

std::pair<WorkerSender, WorkerReceiver> make_worker_channel();

}  // namespace larkpin::smart_capture
