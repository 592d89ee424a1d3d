/*
 * Runs the program as a child process and talks to it in lines of text over a unix socket. SetUp
 * starts the display and the bus first, because the environment handed to later processes is built
 * from their addresses. A test then calls start_program, which listens, spawns the program and
 * accepts its connection, after which a reader thread appends each received line to a shared list
 * under the mutex. The waiting and counting calls search that list, and nothing here removes lines
 * from it. TearDown stops the program and the reader before the bus and the display.
 */
#pragma once
// Starts the real program for end-to-end tests: a private Xvfb display
// (chosen by the server itself, so parallel tests never collide), a private
// session bus, private XDG folders, and the program with its test probe on a
// unix socket. Everything started here is ended here, by process group.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace larkpin::testing {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so this can be used in failure messages
// before the file exists.
inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Spawned {
  pid_t pid = -1;
  int status = -1;  // once ended
  bool ended = false;
};

// Starts argv in a process group of its own with the environment; its output
// goes to the files given (or /dev/null).
inline pid_t spawn_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& out = "/dev/null", const std::string& err = "/dev/null",
                           int keep_fd = -1) {
  // The strings are all built before any pointer to them is taken, since a growing vector may move
  // them. Both pointer arrays must end in a null pointer, and the strings must live until
  // posix_spawn returns.
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Gives the child the descriptor under the fixed number 3, whatever its number is here, so a
  // command line can name it.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id equals the child's pid; end_group relies on this when it
  // signals -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  // No search through PATH happens here, so argv must hold at least one entry, and the first must
  // be a path to the program.
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error code directly, and pid is only meaningful on success.
  return rc == 0 ? pid : -1;
}

// Waits for the process to end; none on timeout.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  // The pid must be a child that has not been waited for yet, because a successful wait reaps it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL, signal 9, gives
    // 128 + 9 = 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

inline void end_group(pid_t pid) {
  // Covers processes that never started. With pid 0 the signal would go to the test's own group,
  // and with -1 it would go to process 1.
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  (void)wait_exit(pid, 5000ms);
}

class ProgramFixture : public ::testing::Test {
 public:
  std::filesystem::path dir;
  std::string display;
  // -1 marks a process that was not started, which end_group skips.
  pid_t xvfb = -1, bus = -1, program = -1;
  std::string bus_address;
  int probe_listen = -1, probe = -1;
  std::thread reader;
  // Guards lines, which the reader thread fills while the test's thread searches it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::map<std::string, std::string> base_env;

  std::filesystem::path program_path() const { return std::filesystem::path(LARKPIN_PROGRAM); }
  std::filesystem::path data_home() const { return dir / "data"; }
  std::filesystem::path app_data() const { return dir / "data" / "com.larkpin.desktop"; }

  void SetUp() override {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("larkpin-program-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // base_env points into these folders. The runtime folder is then closed to other users, as the
    // XDG base directory specification demands.
    for (auto sub : {"run", "data", "home", "config"}) std::filesystem::create_directories(dir / sub);
    ::chmod((dir / "run").c_str(), 0700);
    // A fatal assertion in here leaves only that function, and TearDown still runs, so the cleanup
    // has to cope with a partial start.
    start_display();
    start_bus();
    base_env = {{"DISPLAY", display},
                {"XDG_RUNTIME_DIR", (dir / "run").string()},
                {"XDG_DATA_HOME", data_home().string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"HOME", (dir / "home").string()},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address},
                {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                {"NO_AT_BRIDGE", "1"},
                {"LANG", "C.UTF-8"}};
  }

  void TearDown() override {
    // The order matters. shutdown wakes the reader from a blocked recv so that join can return,
    // and the descriptor is closed only after that, while no thread is using it.
    end_group(program);
    if (probe >= 0) ::shutdown(probe, SHUT_RDWR);
    if (reader.joinable()) reader.join();
    if (probe >= 0) ::close(probe);
    if (probe_listen >= 0) ::close(probe_listen);
    end_group(bus);
    end_group(xvfb);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A test that needs more of a desktop (a window manager) starts its own.
  virtual void start_display() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Xvfb picks a free display and writes its number to descriptor 3, the write end of the pipe.
    xvfb = spawn_process({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                         {{"PATH", "/usr/bin:/bin"}}, "/dev/null", "/dev/null", fds[1]);
    ::close(fds[1]);
    ASSERT_GT(xvfb, 0);
    // Reads up to the newline, so "99\n" becomes ":99". The parent has closed its own write end,
    // so if Xvfb dies early the read sees the end of the pipe instead of blocking, and number
    // stays empty.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
  }

  void start_bus() {
    auto socket_path = dir / "bus";
    bus_address = "unix:path=" + socket_path.string();
    // --nofork keeps the daemon under the pid returned here, so end_group can reach it.
    bus = spawn_process({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address},
                        {{"PATH", "/usr/bin:/bin"}});
    ASSERT_GT(bus, 0);
    // Polls for up to 300 × 10 ms, 3 seconds, until the socket file appears.
    for (int i = 0; i < 300 && !std::filesystem::exists(socket_path); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket_path)) << "the session bus did not start";
  }

  std::map<std::string, std::string> env_with(std::map<std::string, std::string> extra = {}) const {
    auto env = base_env;
    // An extra entry replaces a base entry of the same name.
    for (auto& [k, v] : extra) env[k] = v;
    return env;
  }

  // Starts the program with the probe and waits until it connected.
  void start_program(std::vector<std::string> args = {}, std::map<std::string, std::string> extra_env = {}) {
    auto probe_path = dir / "probe.sock";
    // Bound and listening before the program starts, so its connection can queue until accept.
    // SOCK_CLOEXEC keeps the socket out of the child.
    probe_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, probe_path.c_str());
    ASSERT_EQ(::bind(probe_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(probe_listen, 1), 0);
    std::vector<std::string> argv{program_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Set after the caller's extras, so the probe path here wins.
    extra_env["LARKPIN_TEST_PROBE"] = probe_path.string();
    program = spawn_process(argv, env_with(extra_env), (dir / "stdout.txt").string(), (dir / "stderr.txt").string());
    ASSERT_GT(program, 0);
    // On Linux a receive timeout also limits accept, so a program that never connects fails the
    // test after 20 seconds instead of hanging it.
    timeval tv{20, 0};
    ::setsockopt(probe_listen, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    probe = ::accept(probe_listen, nullptr, nullptr);
    ASSERT_GE(probe, 0) << "the program did not connect its probe; stderr: " << read_whole(dir / "stderr.txt");
    // Started only once probe is set. One recv may hold part of a line or several: from "a\nb" the
    // loop stores "a" and keeps "b" in pending until its newline arrives.
    reader = std::thread([this] {
      std::string pending;
      char buffer[4096];
      while (true) {
        ssize_t n = ::recv(probe, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          std::lock_guard lock(mutex);
          lines.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
          changed.notify_all();
        }
      }
    });
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    // MSG_NOSIGNAL turns a closed connection into a failed assertion; otherwise SIGPIPE could kill
    // the test process.
    ASSERT_EQ(::send(probe, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

  // The first probe line that starts with the prefix; none on timeout.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout = 15000ms,
                                       std::size_t from = 0) {
    std::unique_lock lock(mutex);
    std::optional<std::string> found;
    // The condition is checked before any waiting, so a line that came earlier matches at once. To
    // see only new lines, take line_count() before the action and pass it as from.
    changed.wait_for(lock, timeout, [&] {
      for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
          found = lines[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<std::string> lines_with(const std::string& prefix) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }

  std::size_t line_count() {
    std::lock_guard lock(mutex);
    return lines.size();
  }

  // Runs an async script body in a window's page; answers its JSON result.
  std::string eval(const std::string& label, const std::string& body) {
    // Static, so no tag repeats within the test process. The space after the tag in the prefix
    // keeps "eval-result 1 " from matching the answer to tag 12.
    static int tag = 0;
    std::string t = std::to_string(++tag);
    send("eval " + t + " " + label + " " + body);
    auto line = wait_line("eval-result " + t + " ");
    EXPECT_TRUE(line.has_value()) << "no result of " << body;
    return line ? line->substr(std::string("eval-result " + t + " ").size()) : "";
  }

  void wait_painted() {
    auto painted = wait_line("painted main ", 20000ms);
    ASSERT_TRUE(painted.has_value()) << "the main page never painted; stderr: " << read_whole(dir / "stderr.txt");
  }

  // Runs a tool on the test's display; answers (exit code, standard output).
  std::pair<int, std::string> tool(std::vector<std::string> argv, std::map<std::string, std::string> extra_env = {}) {
    // A fresh file for each run keeps one tool's output apart from the next.
    auto out = dir / ("tool-" + std::to_string(++tool_runs) + ".txt");
    pid_t pid = spawn_process(argv, env_with(extra_env), out.string());
    auto code = wait_exit(pid, 20000ms);
    // A timed-out tool is killed with its group and reported as -1, along with whatever it had
    // written.
    if (!code) end_group(pid);
    return {code.value_or(-1), read_whole(out)};
  }

  bool program_running() {
    int status = 0;
    // Call only after start_program. 0 means still running; the first call after the end reaps the
    // process and gets its pid, later ones get -1, and both answer false.
    return ::waitpid(program, &status, WNOHANG) == 0;
  }

  int tool_runs = 0;
};

}  // namespace larkpin::testing
