#pragma once
// The async runtime of the command layer: a pool of worker threads for
// tasks, and a separate pool for blocking work (dialog waits, long file work).
// Built on Boost.Asio thread pools; the coroutine helpers that the commands
// use live in shell/internal/async.h so that only a few files include Asio.

#include <cstddef>
#include <functional>
#include <memory>

namespace larkpin::commands {

class AsyncRuntime {
 public:
  AsyncRuntime(std::size_t workers = 4, std::size_t blocking = 4);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Starts a detached task on a worker thread.
  void spawn(std::function<void()> task);
  // Starts a detached job on the blocking pool.
  void spawn_blocking(std::function<void()> job);
  // Stops both pools and joins their threads; tasks still waiting are dropped.
  void shutdown();

  struct Pools;
  Pools& pools() { return *pools_; }

 private:
  std::unique_ptr<Pools> pools_;
};

}  // namespace larkpin::commands
