#pragma once
// Asio coroutine helpers of the async runtime (Boost.Asio awaitables).

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "commands/async_runtime.h"

namespace larkpin::commands {

struct AsyncRuntime::Pools {
  boost::asio::thread_pool workers;
  boost::asio::thread_pool blocking;
  Pools(std::size_t w, std::size_t b) : workers(w), blocking(b) {}
};

namespace async {

template <class T>
using Task = boost::asio::awaitable<T>;

// A failed task of the runtime: its text.
template <class T>
using TaskResult = std::expected<T, std::string>;

// Awaits an operation that reports through a callback, called once from any
// thread; the awaiting coroutine resumes on the worker pool.
template <class T>
Task<T> await_callback(AsyncRuntime& rt, std::function<void(std::function<void(T)>)> start) {
  auto executor = rt.pools().workers.get_executor();
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(T)>(
      [start = std::move(start), executor](auto handler) mutable {
        // The handler is moved out once, into the job that resumes the
        // coroutine; nothing else owns it afterwards.
        using Handler = decltype(handler);
        auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
        start([slot, executor](T value) mutable {
          if (!slot->has_value()) return;
          Handler resume = std::move(**slot);
          slot->reset();
          boost::asio::post(executor, [resume = std::move(resume), value = std::move(value)]() mutable {
            std::move(resume)(std::move(value));
          });
        });
      },
      boost::asio::use_awaitable);
}

// Runs fn on the blocking pool and awaits its value; an exception in fn (the
// job failed) becomes the failure text.
template <class T>
Task<TaskResult<T>> run_blocking(AsyncRuntime& rt, std::function<T()> fn) {
  auto& blocking = rt.pools().blocking;
  return await_callback<TaskResult<T>>(rt, [&blocking, fn = std::move(fn)](std::function<void(TaskResult<T>)> done) mutable {
    boost::asio::post(blocking, [fn = std::move(fn), done = std::move(done)]() mutable {
      TaskResult<T> result = std::unexpected(std::string("task failed"));
      try {
        result = fn();
      } catch (const std::exception& e) {
        result = std::unexpected(std::string("task panicked: ") + e.what());
      } catch (...) {
        result = std::unexpected(std::string("task panicked"));
      }
      done(std::move(result));
    });
  });
}

// Starts a detached coroutine on the worker pool.
inline void spawn(AsyncRuntime& rt, Task<void> task) {
  boost::asio::co_spawn(rt.pools().workers, std::move(task), boost::asio::detached);
}

}  // namespace async
}  // namespace larkpin::commands
