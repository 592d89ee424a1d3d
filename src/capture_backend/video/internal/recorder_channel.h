#pragma once
// The two channels between a recorder handle and its thread: a one-slot reply
// per command, and the unbounded command queue. Either end may go away
// first; the other end then learns so instead of waiting for ever.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace larkpin::capture_backend::internal {

enum class WaitEnd { Value, TimedOut, ClosedEmpty };

template <class T>
class ReplySlot {
 public:
  // Never blocks: the slot holds one value whether or not anyone waits.
  // False when the waiting side has gone.
  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    value_ = std::move(value);
    changed_.notify_all();
    return true;
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    changed_.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
  }
  std::pair<WaitEnd, std::optional<T>> wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return value_.has_value() || sender_gone_; });
    if (value_) return {WaitEnd::Value, std::exchange(value_, std::nullopt)};
    return {sender_gone_ ? WaitEnd::ClosedEmpty : WaitEnd::TimedOut, std::nullopt};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// The sending end, carried inside a command; closes the slot when dropped
// unanswered, so the waiting caller sees an empty closed channel.
template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)) {}
  ReplySender& operator=(ReplySender&& other) noexcept {
    if (this != &other) {
      drop();
      slot_ = std::exchange(other.slot_, nullptr);
    }
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { drop(); }

  bool send(T value) {
    if (!slot_) return false;
    const bool delivered = slot_->send(std::move(value));
    drop();
    return delivered;
  }

 private:
  void drop() {
    if (slot_) std::exchange(slot_, nullptr)->close_sender();
  }
  std::shared_ptr<ReplySlot<T>> slot_;
};

// The caller's receiving end; stops accepting once dropped.
template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ~ReplyReceiver() {
    if (slot_) slot_->close_receiver();
  }
  std::pair<WaitEnd, std::optional<T>> wait_for(std::chrono::milliseconds limit) { return slot_->wait_for(limit); }

 private:
  std::shared_ptr<ReplySlot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply_channel() {
  auto slot = std::make_shared<ReplySlot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

enum class ReceiveEnd { Command, TimedOut, Closed };

template <class Command>
class CommandQueue {
 public:
  // False when the receiving thread has gone; the command is dropped.
  bool send(Command command) {
    std::lock_guard lock(mutex_);
    if (receiver_gone_) return false;
    queue_.push_back(std::move(command));
    changed_.notify_all();
    return true;
  }
  std::pair<ReceiveEnd, std::optional<Command>> receive_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !queue_.empty() || sender_gone_; });
    if (!queue_.empty()) {
      Command command = std::move(queue_.front());
      queue_.pop_front();
      return {ReceiveEnd::Command, std::move(command)};
    }
    return {sender_gone_ ? ReceiveEnd::Closed : ReceiveEnd::TimedOut, std::nullopt};
  }
  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_gone_ = true;
    changed_.notify_all();
  }
  // Commands still queued are dropped, which closes their replies.
  void close_receiver() {
    std::deque<Command> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      dropped.swap(queue_);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Command> queue_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace larkpin::capture_backend::internal
