#pragma once
// Child processes for tests: started directly (no shell) with extra
// environment variables, optionally with their standard output readable line
// by line, and ended with SIGTERM (then SIGKILL) when the object goes.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace larkpin::test_support {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    Environment environment;  // added to (or replacing in) this process's environment
    bool read_stdout = false;
    bool show_stderr = false;  // otherwise it goes to /dev/null
    bool stdin_pipe = false;   // the child sees end of file when the object goes
    // A session of its own, as a program the user started elsewhere has:
    // where the kernel shares the processor out by session, its work is not
    // taken from this process's share.
    bool own_session = false;
  };

  // Empty when the program cannot be started.
  static std::optional<ChildProcess> start(Options options, std::string* error = nullptr);
  // Takes over a child started otherwise.
  static ChildProcess adopt(pid_t pid);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The next line of standard output without its line end; empty on end of
  // file or when the time runs out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Writes to the child's standard input.
  bool write_stdin(const std::string& text);
  // Waits for the exit; the exit status, or -1 when killed or timed out.
  int wait(std::chrono::milliseconds timeout);
  void stop();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int stdin_fd_ = -1;
  std::string buffer_;
};

// Runs a program to its end; its exit status, or -1.
int run_program(const std::vector<std::string>& argv, const Environment& environment = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(20), std::string* output = nullptr);

}  // namespace larkpin::test_support
