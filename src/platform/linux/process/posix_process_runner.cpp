#include "platform/linux/process/posix_process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_system.h"

extern char** environ;

namespace larkpin::platform {

namespace {

// Closes on scope exit unless released.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void take(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

std::expected<void, IoError> open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
  pipe.read_end.take(fds[0]);
  pipe.write_end.take(fds[1]);
  if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

enum class Stream : std::uint8_t { Open, Ended, TooLarge };

// Appends without letting the buffer's capacity pass the limit, so a stream
// cut at the limit never holds twice its worth.
void append_within(std::vector<std::uint8_t>& into, const std::uint8_t* bytes, std::size_t count, std::size_t limit) {
  if (into.capacity() - into.size() < count)
    into.reserve(std::min(limit, std::max(into.size() + count, into.capacity() * 2)));
  into.insert(into.end(), bytes, bytes + count);
}

// Reads what the pipe holds now, keeping at most limit bytes in all.
Stream drain(int fd, std::vector<std::uint8_t>& into, std::size_t limit) {
  std::array<std::uint8_t, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t room = limit - into.size();
      if (static_cast<std::size_t>(n) > room) {
        append_within(into, buffer.data(), room, limit);
        return Stream::TooLarge;
      }
      append_within(into, buffer.data(), static_cast<std::size_t>(n), limit);
      continue;
    }
    if (n == 0) return Stream::Ended;
    if (errno == EINTR) continue;
    // EAGAIN: nothing more for now; any other error ends the stream too.
    return errno == EAGAIN || errno == EWOULDBLOCK ? Stream::Open : Stream::Ended;
  }
}

// Ends the child and everything it started, and reaps it.
void kill_and_reap(pid_t pid, int& status) {
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void fill_status(ProcessOutcome& outcome, int status) {
  if (WIFEXITED(status)) {
    outcome.end = ProcessEnd::Exited;
    outcome.exit_code = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    outcome.end = ProcessEnd::Signalled;
    outcome.signal_number = WTERMSIG(status);
  }
}

}  // namespace

std::expected<ProcessOutcome, IoError> PosixProcessRunner::run(const ProcessRequest& request) {
  // The program is a file name like any other: cut at a NUL it would name another.
  if (holds_nul(request.program)) return std::unexpected(nul_in_path_error());
  const std::string program = request.program.native();

  Pipe out, err;
  if (auto r = open_pipe(out); !r) return std::unexpected(r.error());
  if (auto r = open_pipe(err); !r) return std::unexpected(r.error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The program may ignore signals or block them; the child must not inherit that.
  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::unexpected(IoError::from_errno(spawned));
  out.write_end.reset();
  err.write_end.reset();

  ProcessOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  const std::size_t limit = request.output_limit;
  Stream out_state = Stream::Open, err_state = Stream::Open;
  bool exited = false;
  int status = 0;
  const auto too_large = [&] { return out_state == Stream::TooLarge || err_state == Stream::TooLarge; };
  // A grandchild (adb's own server, say) may keep the pipes open long after
  // the child has ended: the run ends with the child, after one last read of
  // what it wrote.
  while (!exited) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out_state == Stream::Open) fds[count++] = pollfd{out.read_end.get(), POLLIN, 0};
    if (err_state == Stream::Open) fds[count++] = pollfd{err.read_end.get(), POLLIN, 0};
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Short waits while the child runs: its end is seen by waitpid, not by poll.
    const int wait_ms = static_cast<int>(std::min<long long>(left_ms, count == 0 ? 10 : 50));
    if (count > 0) {
      (void)::poll(fds.data(), count, wait_ms);
    } else {
      ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
    }
    if (out_state == Stream::Open) out_state = drain(out.read_end.get(), outcome.standard_output, limit);
    if (err_state == Stream::Open) err_state = drain(err.read_end.get(), outcome.standard_error, limit);
    if (too_large()) break;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) exited = true;
  }
  if (!exited) {
    kill_and_reap(pid, status);
    outcome.end = too_large() ? ProcessEnd::OutputTooLarge : ProcessEnd::TimedOut;
    return outcome;
  }
  if (out_state == Stream::Open) out_state = drain(out.read_end.get(), outcome.standard_output, limit);
  if (err_state == Stream::Open) err_state = drain(err.read_end.get(), outcome.standard_error, limit);
  if (too_large()) {
    // It wrote the rest just before it ended; what was kept is cut all the same.
    outcome.end = ProcessEnd::OutputTooLarge;
    return outcome;
  }
  fill_status(outcome, status);
  return outcome;
}

std::optional<std::string> PosixProcessRunner::environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool PosixProcessRunner::is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::expected<std::filesystem::path, IoError> PosixProcessRunner::create_private_temporary_folder(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp makes the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(IoError::from_errno(errno));
  return std::filesystem::path(pattern);
}

std::expected<void, IoError> PosixProcessRunner::remove_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace larkpin::platform
