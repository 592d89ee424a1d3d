#pragma once
// The async runtime of the command layer: a pool of worker threads for
// tasks, a separate pool for blocking work (dialog waits, long file work),
// and serial queues on that pool whose jobs run one at a time in the order
// they were queued (commands that wait on outside tools).
// Built on Boost.Asio thread pools; the coroutine helpers that the commands
// use live in commands/internal/async.h so that only a few files include Asio.
//
// Nothing that escapes a job or a task ends the process: a job's exception is
// reported on standard error and the thread goes on with the next job.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace larkpin::commands {

// The serial queues: the device capture session's commands, the device
// listing, which shares nothing with a session and may run beside it, and the
// companion's pairing commands, which wait on the secret service.
enum class SerialQueue : std::uint8_t { DeviceSession, DeviceListing, CompanionPairing };
inline constexpr std::size_t kSerialQueueCount = 3;

class AsyncRuntime {
 public:
  AsyncRuntime(std::size_t workers = 4, std::size_t blocking = 4);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Starts a detached task on a worker thread; refused once shutdown began.
  void spawn(std::function<void()> task);
  // Starts a detached job on the blocking pool; refused once shutdown began.
  void spawn_blocking(std::function<void()> job);
  // Starts a job on the blocking pool once every earlier job of its queue has
  // ended; false (and the job never runs) once shutdown began.
  bool spawn_serial(SerialQueue queue, std::function<void()> job);
  // Stops accepting new work, waits until every running task has ended and
  // every completion handed to another thread has been called or dropped,
  // then stops both pools and joins their threads. Only then may the pools
  // go: a manager's thread that still held a completion would otherwise post
  // into a pool being destroyed. Called again, it returns at once.
  void shutdown();

  struct Pools;
  Pools& pools() { return *pools_; }

 private:
  std::unique_ptr<Pools> pools_;
};

}  // namespace larkpin::commands
