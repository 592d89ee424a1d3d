#pragma once
// "companion-updated" as the listener publishes it: every refused handshake
// and payload changes the snapshot, and a hostile local client can make
// thousands a second, each a script the shell would run in the page. The
// first change after a quiet interval goes out at once; the changes within
// the interval that follows are folded into one event at its end, which
// carries the snapshot as it is then, so the last state always arrives.
// Used on the listener thread only.

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <optional>
#include <string_view>

#include "companion/companion_events.h"
#include "companion/companion_manager.h"

namespace larkpin::companion::internal {

class ThrottledCompanionEvents final : public CompanionEvents {
 public:
  ThrottledCompanionEvents(boost::asio::io_context& io, CompanionManager& manager, CompanionEvents& events,
                           std::chrono::milliseconds interval);

  void emit_companion_updated(std::string_view payload) override;
  // A change still held goes out now (the listener stops).
  void flush();

 private:
  using Clock = boost::asio::steady_timer::clock_type;
  void emit_current();

  CompanionManager& manager_;
  CompanionEvents& events_;
  std::chrono::milliseconds interval_;
  boost::asio::steady_timer timer_;
  std::optional<Clock::time_point> last_emitted_;
  bool holding_ = false;
};

}  // namespace larkpin::companion::internal
