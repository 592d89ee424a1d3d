#pragma once
// The one thread that may touch GTK and WebKit. Work from other threads is
// posted to the default main context; a caller that needs the result waits
// for it, which is safe because the main loop never waits for a worker.

#include <functional>
#include <future>
#include <type_traits>

namespace larkpin::gtk {

// Records the calling thread as the main loop's thread; called once by start-up.
void mark_main_thread();
bool on_main_thread();

// Runs the function on the main loop, after the work posted before it.
void post_to_main(std::function<void()> work);

// Runs the function on the main loop and answers its result; runs it at once
// when called on the main thread.
template <class Fn>
auto run_on_main(Fn&& fn) -> std::invoke_result_t<Fn> {
  using R = std::invoke_result_t<Fn>;
  if (on_main_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  std::future<R> result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace larkpin::gtk
