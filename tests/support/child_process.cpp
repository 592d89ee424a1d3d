/*
 * Spawns programs without a shell and owns their process id, pipe ends and unread output. start()
 * wires the descriptors and environment, read_line() and wait() work against deadlines, and stop()
 * ends and reaps the child; the destructor and move assignment rely on it. A value of -1 marks a
 * process id or descriptor as not held, which is what keeps moves and repeated stops harmless.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace larkpin::test_support {

namespace {

// The map lets an extra variable replace an inherited one of the same name instead of standing
// beside it.
std::vector<std::string> merged_environment(const Environment& extra) {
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

// The pointers lead into the given strings, which must stay alive and unchanged until the spawn is
// done. The closing null is what the exec interface requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(Options options, std::string* error) {
  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other children; a stray copy of a write end would
  // hold back end of file. The dup2 copies made for this child do not carry the flag.
  if (options.read_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) return std::nullopt;
  if (options.stdin_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.read_stdout) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (options.stdin_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (!options.show_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // With show_stderr set and read_stdout not, standard output is inherited from this process.
  if (!options.read_stdout && !options.show_stderr) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  auto env = merged_environment(options.environment);
  auto envp = pointers(env);
  auto argvp = pointers(options.argv);
  ChildProcess child;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // Returns the error number instead of setting errno, hence strerror(rc) below. The program is
  // looked up in PATH.
  const int rc = posix_spawnp(&child.pid_, argvp[0], &actions, &attributes, argvp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends: while it held the write end itself, reading would never
  // reach end of file.
  if (options.read_stdout) close(out_pipe[1]);
  if (options.stdin_pipe) close(in_pipe[0]);
  if (rc != 0) {
    if (error) *error = options.argv[0] + ": " + std::strerror(rc);
    if (options.read_stdout) close(out_pipe[0]);
    if (options.stdin_pipe) close(in_pipe[1]);
    child.pid_ = -1;
    return std::nullopt;
  }
  child.stdout_fd_ = options.read_stdout ? out_pipe[0] : -1;
  child.stdin_fd_ = options.stdin_pipe ? in_pipe[1] : -1;
  return child;
}

// The process must be a child of this one, since wait() and stop() use waitpid.
ChildProcess ChildProcess::adopt(pid_t pid) {
  ChildProcess child;
  child.pid_ = pid;
  return child;
}

// Leaves the source at -1 throughout, so its destructor neither signals the process nor closes the
// descriptors.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      buffer_(std::move(other.buffer_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Ends the child held so far before its id and descriptors are overwritten.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

// Looks in the buffer before the pipe, so lines that arrived together are handed out one by one,
// even after end of file. Only text closed by a newline is returned.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (stdout_fd_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{stdout_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
    if (n <= 0) {
      close(stdout_fd_);
      stdout_fd_ = -1;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool ChildProcess::write_stdin(const std::string& text) {
  if (stdin_fd_ < 0) return false;
  return write(stdin_fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Polls every 5 ms. A reaped child sets pid_ to -1, while a timeout leaves it, so callers can tell
// the two apart when the result is -1.
int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Standard input is closed first, so a child that reads it sees end of file. SIGTERM then gets 3 s
// before SIGKILL, and the last waitpid leaves no zombie.
void ChildProcess::stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (wait(std::chrono::seconds(3)) == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

// The timeout applies to each line read and again to the exit, so the whole call can take longer.
// A child still running at the end is stopped when it goes out of scope.
int run_program(const std::vector<std::string>& argv, const Environment& environment,
                std::chrono::milliseconds timeout, std::string* output) {
  auto child = ChildProcess::start({argv, environment, output != nullptr, false, false});
  if (!child) return -1;
  if (output != nullptr) {
    while (auto line = child->read_line(timeout)) *output += *line + "\n";
  }
  return child->wait(timeout);
}

}  // namespace larkpin::test_support
