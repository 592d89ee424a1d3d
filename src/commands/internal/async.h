#pragma once
// Asio coroutine helpers of the async runtime (Boost.Asio awaitables).

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/async_runtime.h"

namespace larkpin::commands {

// Counts what may still post into the pools: running tasks and jobs, and
// completions handed to other threads. Shutdown waits for it to reach zero
// before the pools go.
class WorkCount {
 public:
  // Work that is part of work already counted (a task awaiting a callback).
  void enter();
  // New work from outside; false once shutdown began.
  bool try_enter();
  void leave();
  void close_and_drain();

 private:
  std::mutex mutex_;
  std::condition_variable drained_;
  std::size_t running_ = 0;
  bool closed_ = false;
};

// One unit of a WorkCount, held for as long as its owner lives.
class WorkHold {
 public:
  static WorkHold take(WorkCount& count) {
    count.enter();
    return WorkHold(&count);
  }
  static std::optional<WorkHold> try_take(WorkCount& count) {
    if (!count.try_enter()) return std::nullopt;
    return WorkHold(&count);
  }
  WorkHold(WorkHold&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  WorkHold& operator=(WorkHold&& other) noexcept {
    if (this != &other) {
      release();
      count_ = std::exchange(other.count_, nullptr);
    }
    return *this;
  }
  WorkHold(const WorkHold&) = delete;
  WorkHold& operator=(const WorkHold&) = delete;
  ~WorkHold() { release(); }

 private:
  explicit WorkHold(WorkCount* count) : count_(count) {}
  void release() {
    if (count_) std::exchange(count_, nullptr)->leave();
  }
  WorkCount* count_;
};

struct AsyncRuntime::Pools {
  using Serial = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  // Declared first so it outlives both pools' destruction of queued work.
  WorkCount count;
  boost::asio::thread_pool workers;
  boost::asio::thread_pool blocking;
  std::array<Serial, kSerialQueueCount> serial;
  bool stopped = false;
  Pools(std::size_t w, std::size_t b)
      : workers(w),
        blocking(b),
        serial{boost::asio::make_strand(blocking.get_executor()), boost::asio::make_strand(blocking.get_executor()),
               boost::asio::make_strand(blocking.get_executor())} {}
};

namespace async {

template <class T>
using Task = boost::asio::awaitable<T>;

// A failed task of the runtime: its text.
template <class T>
using TaskResult = std::expected<T, std::string>;

// The text of an escaped exception: its what(), or "unknown exception".
std::string failure_text(std::exception_ptr failure);
// One line on standard error for a failure that nobody awaits.
void report_escaped(std::string_view where, std::exception_ptr failure);

// "the operation ended without an answer": the failure a task resumes with
// when the callback it awaited was dropped without being called.
inline constexpr const char* kDroppedCallbackText = "the operation ended without an answer";

// Awaits an operation that reports through a callback, called once from any
// thread; the awaiting coroutine resumes on the worker pool. An exception
// thrown by start, or a callback dropped without a call (its job failed),
// resumes the coroutine with an exception instead, so the task still ends
// and answers. The callback holds the runtime open until it is destroyed.
template <class T>
Task<T> await_callback(AsyncRuntime& rt, std::function<void(std::function<void(T)>)> start) {
  auto executor = rt.pools().workers.get_executor();
  WorkCount* count = &rt.pools().count;
  return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::exception_ptr, T)>(
      [start = std::move(start), executor, count](auto handler) mutable {
        using Handler = decltype(handler);
        // The handler is moved out once, into the job that resumes the
        // coroutine; nothing else owns it afterwards.
        struct Slot {
          WorkHold hold;  // first: released after the last post below
          std::mutex mutex;
          std::optional<Handler> handler;
          decltype(executor) exec;
          Slot(Handler h, decltype(executor) e, WorkCount& c)
              : hold(WorkHold::take(c)), handler(std::move(h)), exec(e) {}
          void complete(std::exception_ptr failure, T value) {
            std::optional<Handler> resume;
            {
              std::lock_guard lock(mutex);
              if (handler) {
                resume.emplace(std::move(*handler));
                handler.reset();
              }
            }
            if (!resume) return;
            // Moved, not copied. Every hold on the failure (and on its
            // message) is let go on this thread before the post or after the
            // resume, never during it: the runtime library counts them
            // atomically, but out of ThreadSanitizer's sight.
            boost::asio::post(exec, [resume = std::move(*resume), failure = std::move(failure),
                                     value = std::move(value)]() mutable {
              std::move(resume)(failure, std::move(value));
            });
          }
          ~Slot() {
            if (handler) {
              // Made in a statement of its own, so the temporary error is
              // gone before the failure is handed to another thread.
              std::exception_ptr dropped = std::make_exception_ptr(std::runtime_error(kDroppedCallbackText));
              complete(std::move(dropped), T{});
            }
          }
        };
        auto slot = std::make_shared<Slot>(std::move(handler), executor, *count);
        std::exception_ptr failed;
        try {
          start([slot](T value) { slot->complete(nullptr, std::move(value)); });
        } catch (...) {
          failed = std::current_exception();
        }
        // Outside the handler: the caught exception is let go here before
        // the failure resumes the coroutine elsewhere.
        if (failed) slot->complete(std::move(failed), T{});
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

// Starts a detached coroutine on the worker pool; false (and the task never
// runs) once shutdown began. An exception that leaves the coroutine reaches
// its completion and is reported there; nobody awaits it.
inline bool spawn(AsyncRuntime& rt, Task<void> task) {
  auto hold = WorkHold::try_take(rt.pools().count);
  if (!hold) return false;
  auto done = std::make_shared<WorkHold>(std::move(*hold));
  boost::asio::co_spawn(rt.pools().workers, std::move(task), [done](std::exception_ptr failure) {
    if (failure) report_escaped("a task of the async runtime", failure);
  });
  return true;
}

}  // namespace async
}  // namespace larkpin::commands
