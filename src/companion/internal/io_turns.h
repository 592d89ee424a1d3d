#pragma once
// The listener thread drives its io_context by hand, one handler at a time,
// so a read can stay pending across the 250 ms turns of a connection: a
// frame half received when a turn ends is resumed, not lost.

#include <utility>  // before Asio

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace larkpin::companion::internal {

// Runs handlers until done is true.
inline void run_until(boost::asio::io_context& io, const bool& done) {
  while (!done) {
    if (io.stopped()) io.restart();
    io.run_one();
  }
}

}  // namespace larkpin::companion::internal
