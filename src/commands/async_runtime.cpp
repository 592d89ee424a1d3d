#include "commands/async_runtime.h"

#include "commands/internal/async.h"

namespace larkpin::commands {

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

void AsyncRuntime::spawn(std::function<void()> task) { boost::asio::post(pools_->workers, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> job) { boost::asio::post(pools_->blocking, std::move(job)); }

void AsyncRuntime::shutdown() {
  pools_->workers.stop();
  pools_->blocking.stop();
  pools_->workers.join();
  pools_->blocking.join();
}

}  // namespace larkpin::commands
