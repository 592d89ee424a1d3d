/*
 * Starts a headless weston as a child process and hands out the object once an X client has
 * connected through XWayland. The display number comes from polling weston's log, and a first
 * connection then brings XWayland up. When a step fails after the object is made, the half-built
 * object is destroyed on return, so its destructor does the cleaning up.
 */
#include "support/weston_display.h"

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace larkpin::test_support {

namespace {

using namespace std::chrono_literals;

// Must match the wording in weston's log exactly: "xserver listening on display :1" becomes ":1".
constexpr std::string_view kListening = "xserver listening on display :";

// The display number weston's log announces once XWayland's sockets listen.
std::optional<std::string> announced_display(const std::string& log_path) {
  // Read afresh on each call, because weston is still writing; a log that does not exist yet reads
  // as empty.
  std::ifstream log(log_path);
  std::stringstream text;
  text << log.rdbuf();
  const std::string all = text.str();
  const auto at = all.find(kListening);
  if (at == std::string::npos) return std::nullopt;
  std::string number;
  for (std::size_t i = at + kListening.size(); i < all.size() && all[i] >= '0' && all[i] <= '9'; ++i) number += all[i];
  // The log can be read when the colon is written but the digits are not; the caller then polls
  // again.
  if (number.empty()) return std::nullopt;
  return ":" + number;
}

// XWayland binds its socket in the shared X socket folder, which only an X
// server started before creates.
bool x_socket_folder_ready() {
  const char* folder = "/tmp/.X11-unix";
  // The umask cuts mkdir's mode (022 would leave 01755), so chmod sets it again. If mkdir fails, a
  // directory that already stands there is accepted with its mode untouched.
  if (::mkdir(folder, 01777) == 0) return ::chmod(folder, 01777) == 0;
  struct stat st{};
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::unique_ptr<WestonDisplay> WestonDisplay::start(std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<WestonDisplay> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!x_socket_folder_ready()) return fail("/tmp/.X11-unix cannot be made");
  auto display = std::unique_ptr<WestonDisplay>(new WestonDisplay);
  char folder[] = "/tmp/larkpin-weston-XXXXXX";  // mkdtemp makes it 0700
  if (::mkdtemp(folder) == nullptr) return fail("no runtime folder");
  // Stored before weston starts, since the destructor removes only the folder named here.
  display->runtime_dir_ = folder;
  const std::string log_path = display->runtime_dir_ + "/weston.log";
  std::string why;
  auto compositor = ChildProcess::start(
      {{"weston", "--backend=headless-backend.so", "--xwayland", "--width=1280", "--height=800", "--socket=larkpin",
        "--idle-time=0", "--log=" + log_path},
       {{"XDG_RUNTIME_DIR", display->runtime_dir_}},
       false, false, false},
      &why);
  if (!compositor) return fail(why);
  display->compositor_.emplace(std::move(*compositor));

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  std::optional<std::string> name;
  // The log is read before the clock is checked, so it gets one more look after the last sleep.
  while (!(name = announced_display(log_path)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (!name) return fail("weston announced no XWayland display");
  display->name_ = *name;
  // XWayland itself starts on the first connection; the fixture makes it, so
  // the test's own clients find the server running.
  xcb_connection_t* first = xcb_connect(display->name_.c_str(), nullptr);
  // xcb_connect reports failure through this state, not a null pointer. It is read before the
  // disconnect, which frees the connection.
  const bool connected = xcb_connection_has_error(first) == 0;
  xcb_disconnect(first);
  if (!connected) return fail("XWayland on " + display->name_ + " took no connection");
  return display;
}

WestonDisplay::~WestonDisplay() {
  // The compositor goes first, because its log and socket lie in the folder removed next.
  compositor_.reset();
  std::error_code ec;
  if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_, ec);
}

}  // namespace larkpin::test_support
