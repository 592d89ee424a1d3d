#pragma once
// One call of a named command as the page bridge hands it to the command
// layer: the name, the argument payload (a JSON value, or raw bytes) and the
// answer channel, which takes exactly one answer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "json/value.h"

namespace larkpin::page_bridge {

// An answer: the JSON text of the resolution value (ok) or of the rejection
// value (!ok), exactly as the command layer wrote it.
struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// The answer channel. Copies share one channel; only the first answer is
// delivered, and answered() tells whether one was.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(Answer)> deliver) : state_(std::make_shared<State>()) {
    state_->deliver = std::move(deliver);
  }
  void resolve(std::string json) { send(Answer{true, std::move(json)}); }
  void reject(std::string json) { send(Answer{false, std::move(json)}); }
  bool answered() const { return state_ && state_->count.load() > 0; }
  // How many answers were attempted (1 for a well-behaved command).
  int attempts() const { return state_ ? state_->count.load() : 0; }

 private:
  void send(Answer answer) {
    if (!state_) return;
    if (state_->count.fetch_add(1) != 0) return;
    if (state_->deliver) state_->deliver(std::move(answer));
  }
  struct State {
    std::atomic<int> count{0};
    std::function<void(Answer)> deliver;
  };
  std::shared_ptr<State> state_;
};

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

struct Invocation {
  std::string command;
  Payload payload;
  Reply reply;
};

}  // namespace larkpin::page_bridge
