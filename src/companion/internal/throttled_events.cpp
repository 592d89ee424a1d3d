#include "companion/internal/throttled_events.h"

namespace larkpin::companion::internal {

ThrottledCompanionEvents::ThrottledCompanionEvents(boost::asio::io_context& io, CompanionManager& manager,
                                                   CompanionEvents& events, std::chrono::milliseconds interval)
    : manager_(manager), events_(events), interval_(interval), timer_(io) {}

void ThrottledCompanionEvents::emit_companion_updated(std::string_view payload) {
  if (holding_) return;  // the held event will carry this change too
  Clock::time_point now = Clock::now();
  if (!last_emitted_ || now - *last_emitted_ >= interval_) {
    last_emitted_ = now;
    events_.emit_companion_updated(payload);
    return;
  }
  holding_ = true;
  timer_.expires_at(*last_emitted_ + interval_);
  timer_.async_wait([this](boost::system::error_code ec) {
    // A wait that had already fired when a flush and a new change re-armed the timer.
    if (ec || !holding_ || Clock::now() < timer_.expiry()) return;
    emit_current();
  });
}

void ThrottledCompanionEvents::flush() {
  if (!holding_) return;
  timer_.cancel();
  emit_current();
}

void ThrottledCompanionEvents::emit_current() {
  holding_ = false;
  last_emitted_ = Clock::now();
  manager_.publish(events_);
}

}  // namespace larkpin::companion::internal
