/*
 * Carries messages from several senders to one receiver and lets a sender wait for an answer. One
 * mutex guards the queue, the sender count and the receiver's alive flag. When the last sender
 * goes, receive reports Closed after the queue is drained; when the receiver goes, send hands
 * messages back.
 */
#include "smart_capture/worker/worker_channel.h"

namespace larkpin::smart_capture {

void WorkerReply::complete() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
}

void WorkerReply::wait() {
  std::unique_lock lock(mutex_);
  // done_ stays true, so a wait that begins after complete returns at once.
  done_changed_.wait(lock, [this] { return done_; });
}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // Releases whoever waits on the old reply before it is let go.
    complete();
    reply_ = std::exchange(other.reply_, nullptr);
  }
  return *this;
}

void ReplyHandle::complete() {
  // The handle is emptied first, so a second call or the later destructor does nothing.
  if (auto reply = std::exchange(reply_, nullptr)) reply->complete();
}

WorkerSender::WorkerSender(std::shared_ptr<internal::ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

WorkerSender::WorkerSender(const WorkerSender& other) : WorkerSender(other.state_) {}

WorkerSender::~WorkerSender() {
  // A moved-from sender has passed its place in the count on and must not lower it.
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  state_->queue_changed.notify_all();
}

std::expected<void, SmartWorkerMessage> WorkerSender::send(SmartWorkerMessage message) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return std::unexpected(std::move(message));
    state_->queue.push_back(std::move(message));
  }
  state_->queue_changed.notify_one();
  return {};
}

WorkerReceiver::~WorkerReceiver() {
  if (!state_) return;
  std::deque<SmartWorkerMessage> left;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    left.swap(state_->queue);
  }
  // Destroyed outside the lock: an unanswered request completes its reply here.
  left.clear();
}

Received WorkerReceiver::receive(std::chrono::milliseconds max_wait) {
  std::unique_lock lock(state_->mutex);
  state_->queue_changed.wait_for(lock, max_wait, [this] { return !state_->queue.empty() || state_->senders == 0; });
  // Queued messages come before Closed, so those of departed senders are still delivered.
  if (!state_->queue.empty()) {
    Received r{Received::Status::Message, std::move(state_->queue.front())};
    state_->queue.pop_front();
    return r;
  }
  if (state_->senders == 0) return {Received::Status::Closed, std::nullopt};
  return {Received::Status::TimedOut, std::nullopt};
}

std::pair<WorkerSender, WorkerReceiver> make_worker_channel() {
  auto state = std::make_shared<internal::ChannelState>();
  WorkerSender sender(state);
  return {std::move(sender), WorkerReceiver(std::move(state))};
}

}  // namespace larkpin::smart_capture
