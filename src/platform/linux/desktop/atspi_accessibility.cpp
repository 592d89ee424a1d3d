#include "platform/linux/desktop/atspi_accessibility.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include "base/utf8_lossy.h"
#include "platform/linux/desktop/atspi_protocol.h"

extern char** environ;

namespace larkpin::platform::linux_desktop {

namespace {

using Clock = std::chrono::steady_clock;

std::string default_probe_path() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "larkpin-atspi-probe";
  std::string self(buffer, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "larkpin-atspi-probe";
}

std::vector<std::string> probe_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

// One running probe and the socket its standard input and output are on.
class AtspiAccessibility::ProbeProcess {
 public:
  static std::shared_ptr<ProbeProcess> start(const Options& options) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string path = options.probe_path.empty() ? default_probe_path() : options.probe_path;
    std::vector<std::string> env = probe_environment(options.environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = path;
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return nullptr;
    }
    auto probe = std::shared_ptr<ProbeProcess>(new ProbeProcess(pid, fds[0], options.answer_timeout));
    // The probe connects to the bus before it says whether it can serve.
    const auto hello = probe->read_line(std::chrono::milliseconds(20000));
    if (hello != "ready") return nullptr;
    return probe;
  }

  ~ProbeProcess() {
    if (fd_ >= 0) close(fd_);  // the probe ends at the end of its input
    if (pid_ > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  bool alive() {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
  }

  // One query and its answer; a probe that fails or is too slow is ended.
  std::optional<AccessibleElementFacts> ask(const atspi_protocol::Request& request) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return std::nullopt;
    const std::string line = atspi_protocol::encode_request(request) + "\n";
    if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
      end();
      return std::nullopt;
    }
    const auto reply = read_line(timeout_);
    if (!reply) {
      end();
      return std::nullopt;
    }
    auto answer = atspi_protocol::decode_answer(*reply);
    if (!answer) {
      end();
      return std::nullopt;
    }
    // The texts come percent-encoded from another process; what the records
    // hold must be text whatever bytes arrive.
    if (*answer) {
      if ((*answer)->name) (*answer)->name = utf8_lossy(*(*answer)->name);
      if ((*answer)->automation_id) (*answer)->automation_id = utf8_lossy(*(*answer)->automation_id);
    }
    return *answer;
  }

 private:
  ProbeProcess(pid_t pid, int fd, std::chrono::milliseconds timeout) : pid_(pid), fd_(fd), timeout_(timeout) {}

  void end() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || fd_ < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  pid_t pid_;
  int fd_;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
};

namespace {

class ProbeClient final : public AutomationClient {
 public:
  ProbeClient(std::shared_ptr<AtspiAccessibility::ProbeProcess> probe, WindowSystem& windows)
      : probe_(std::move(probe)), windows_(windows) {}

  std::optional<AccessibleElementFacts> focused_element() override {
    atspi_protocol::Request request;
    request.kind = atspi_protocol::Request::Kind::Focus;
    if (auto window = windows_.foreground_window()) request.pid = windows_.window_process_id(*window);
    return probe_->ask(request);
  }

  std::optional<AccessibleElementFacts> element_at(std::int32_t x, std::int32_t y) override {
    atspi_protocol::Request request;
    request.kind = atspi_protocol::Request::Kind::Point;
    request.x = x;
    request.y = y;
    if (auto window = windows_.top_level_window_at(ScreenPoint{static_cast<double>(x), static_cast<double>(y)})) {
      request.pid = windows_.window_process_id(*window);
    }
    return probe_->ask(request);
  }

 private:
  std::shared_ptr<AtspiAccessibility::ProbeProcess> probe_;
  WindowSystem& windows_;
};

}  // namespace

AtspiAccessibility::AtspiAccessibility(WindowSystem& windows, Options options)
    : windows_(windows), options_(std::move(options)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

std::unique_ptr<AutomationClient> AtspiAccessibility::create_client() {
  std::lock_guard lock(mutex_);
  if (!probe_ || !probe_->alive()) probe_ = ProbeProcess::start(options_);
  if (!probe_) return nullptr;
  return std::make_unique<ProbeClient>(probe_, windows_);
}

}  // namespace larkpin::platform::linux_desktop
