#include "busy_cores.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace larkpin::bench {

namespace {

// Runs in the forked child of a process that may have other threads, so it
// calls only what is safe there and never returns.
[[noreturn]] void spin_in_own_session(pid_t parent) {
  // The parent's handlers only set its flags; a loop told to stop stops.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  ::setsid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  volatile std::uint64_t spins = 0;
  for (;;) spins = spins + 1;
}

}  // namespace

std::expected<BusyCores, std::string> BusyCores::start(unsigned loops) {
  BusyCores busy;
  const pid_t parent = ::getpid();
  for (unsigned i = 0; i < loops; ++i) {
    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
    if (child == 0) spin_in_own_session(parent);
    busy.children_.push_back(child);
  }
  return busy;
}

BusyCores::BusyCores(BusyCores&& other) noexcept : children_(std::exchange(other.children_, {})) {}

BusyCores::~BusyCores() { stop(); }

void BusyCores::stop() {
  for (pid_t child : children_) ::kill(child, SIGKILL);
  for (pid_t child : children_) ::waitpid(child, nullptr, 0);
  children_.clear();
}

std::expected<std::optional<BusyCores>, std::string> busy_cores_for(Load load) {
  if (load == Load::Idle) return std::nullopt;
  auto started = BusyCores::start(std::max(1u, std::thread::hardware_concurrency()));
  if (!started) return std::unexpected(started.error());
  return std::optional<BusyCores>(std::move(*started));
}

std::string condition_name(const std::optional<BusyCores>& busy) {
  return busy ? "busy x" + std::to_string(busy->loops()) : "idle";
}

}  // namespace larkpin::bench
