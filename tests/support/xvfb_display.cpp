#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace larkpin::test_support {

namespace {

using namespace std::chrono_literals;

bool socket_exists(int display) {
  struct stat st{};
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  return stat(path.c_str(), &st) == 0;
}

// Whether a window manager manages new windows: it announces itself on the
// root window before it has finished starting, and a window mapped in that
// gap is never managed, so a probe window has to be framed first. On success
// the probe's connection is handed back and must stay open: the X server
// would give the probe's id to the next client, and the window manager, not
// yet done with the probe, would take that client's window for it and keep
// the probe's size and place.
bool window_manager_ready(const std::string& name, xcb_connection_t** kept) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
  bool ready = false;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, s->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_map_window(c, probe);
    xcb_flush(c);
    for (int k = 0; k < 50 && !ready; ++k) {
      auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
      ready = tree != nullptr && tree->parent != s->root;
      std::free(tree);
      if (!ready) std::this_thread::sleep_for(10ms);
    }
    if (ready) {
      xcb_destroy_window(c, probe);
      xcb_flush(c);
      *kept = c;
      return true;
    }
  }
  xcb_disconnect(c);
  return false;
}

// A whole configuration: openbox takes its defaults for every section left out.
constexpr char kTwoDesktopsConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops><number>2</number><popupTime>0</popupTime></desktops>
</openbox_config>
)";

std::optional<std::string> write_config(const char* text) {
  char path[] = "/tmp/larkpin-openbox-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  const std::size_t length = std::strlen(text);
  const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  if (!written) {
    unlink(path);
    return std::nullopt;
  }
  return std::string(path);
}

}  // namespace

bool program_available(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::unique_ptr<XvfbDisplay> XvfbDisplay::start(WindowManager window_manager, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<XvfbDisplay> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
  // Xvfb writes the display number it chose to descriptor 3, once it accepts
  // connections.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                        nullptr};
  // A session of its own, as a desktop's display server has: where the
  // kernel shares the processor out by session, the server's work is not
  // taken from the share of the process under test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return fail(std::string("Xvfb: ") + std::strerror(rc));
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  auto display = std::unique_ptr<XvfbDisplay>(new XvfbDisplay);
  display->server_.emplace(ChildProcess::adopt(pid));
  if (number.find('\n') == std::string::npos) return fail("Xvfb did not report a display");
  const int n = std::atoi(number.c_str());
  display->name_ = ":" + std::to_string(n);
  while (!socket_exists(n) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (!socket_exists(n)) return fail("the display socket did not appear");

  if (window_manager != WindowManager::None) {
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    if (window_manager == WindowManager::OpenboxTwoDesktops) {
      auto config = write_config(kTwoDesktopsConfig);
      if (!config) return fail("the openbox configuration could not be written");
      display->window_manager_config_ = *config;
      argv.insert(argv.end(), {"--config-file", *config});
    }
    std::string why;
    auto wm = ChildProcess::start({argv, display->environment(), false, false, false}, &why);
    if (!wm) return fail(why);
    display->window_manager_.emplace(std::move(*wm));
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) ready = window_manager_ready(display->name_, &display->probe_connection_);
    if (!ready) return fail("openbox did not start managing windows");
  }
  return display;
}

XvfbDisplay::~XvfbDisplay() {
  if (probe_connection_ != nullptr) xcb_disconnect(probe_connection_);
  window_manager_.reset();
  server_.reset();
  if (!window_manager_config_.empty()) unlink(window_manager_config_.c_str());
}

}  // namespace larkpin::test_support
