/*
 * Runs detached jobs on thread pools and lets shutdown wait for them. The three spawn methods go
 * through post_job, which takes a hold on the shared WorkCount and moves it into the posted
 * closure, so a job counts from the moment it is queued. Shutdown closes the count, after which
 * post_job refuses new jobs, and stops the pools once the count is back at zero.
 */
#include "commands/async_runtime.h"

#include <cstdio>

#include "commands/internal/async.h"

namespace larkpin::commands {

namespace async {

void report_escaped(std::string_view where, std::exception_ptr failure) {
  std::string line = "larkpin: ";
  line += where;
  line += " failed: ";
  line += failure_text(failure);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// The pointer must hold an exception, since rethrowing a null one is undefined. Rethrowing is the
// way to get back at the stored type and its message.
std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace async

// Unlike try_enter this ignores closed_, so it also counts work that begins while close_and_drain
// is still waiting for other work.
void WorkCount::enter() {
  std::lock_guard lock(mutex_);
  ++running_;
}

bool WorkCount::try_enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++running_;
  return true;
}

void WorkCount::leave() {
  // Notified under the lock: once the count reaches zero the runtime may go,
  // so nothing here may touch it after the unlock.
  std::lock_guard lock(mutex_);
  if (--running_ == 0) drained_.notify_all();
}

void WorkCount::close_and_drain() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  drained_.wait(lock, [this] { return running_ == 0; });
}

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

namespace {

template <class Executor>
bool post_job(Executor& executor, WorkCount& count, std::function<void()> job, std::string_view where) {
  auto hold = WorkHold::try_take(count);
  if (!hold) return false;
  boost::asio::post(executor, [job = std::move(job), hold = std::move(*hold), where]() {
    try {
      job();
    } catch (...) {
      async::report_escaped(where, std::current_exception());
    }
  });
  return true;
}

}  // namespace

void AsyncRuntime::spawn(std::function<void()> task) {
  post_job(pools_->workers, pools_->count, std::move(task), "a task of the async runtime");
}

void AsyncRuntime::spawn_blocking(std::function<void()> job) {
  post_job(pools_->blocking, pools_->count, std::move(job), "a blocking job of the async runtime");
}

bool AsyncRuntime::spawn_serial(SerialQueue queue, std::function<void()> job) {
  // The enum value is the index, so DeviceListing posts to entry 1.
  return post_job(pools_->serial[static_cast<std::size_t>(queue)], pools_->count, std::move(job),
                  "a serial job of the async runtime");
}

void AsyncRuntime::shutdown() {
  if (pools_->stopped) return;
  // Must come before stop, because a stopped pool drops handlers it has not started. Shutdown must
  // not be called from one of the runtime's own jobs: that job's hold would keep the count above
  // zero and the wait would not end.
  pools_->count.close_and_drain();
  pools_->workers.stop();
  pools_->blocking.stop();
  pools_->workers.join();
  pools_->blocking.join();
  pools_->stopped = true;
}

}  // namespace larkpin::commands
