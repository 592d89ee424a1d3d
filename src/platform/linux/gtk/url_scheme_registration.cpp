/*
 * Writes a desktop entry for the executable, then starts one xdg-mime process per scheme, each
 * after the one before it has ended. The remaining runs and the completion callback sit in one
 * shared Runs object, which passes from run_next to the child watch and back. The first failure
 * drops the remaining runs and reports through the callback; an empty queue reports success. The
 * main loop must be running for the chain to advance past its first child.
 */
#include "platform/linux/gtk/url_scheme_registration.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/file_io/atomic_write.h"
#include "platform/linux/files/posix_file_system.h"

extern char** environ;

namespace larkpin::gtk {

namespace {

// "larkpin-desktop-url-handler.desktop.tmp", the name the entry is written under first.
constexpr std::string_view kEntryTemporaryExtension = "desktop.tmp";

// Quoting of an Exec argument: double quotes with ", `, $ and \ escaped by a
// backslash; then the key file's own escape doubles every backslash again.
std::string exec_argument(const std::string& text) {
  // The order of the two passes matters, as the second must also double the backslashes added by
  // the first. A path /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b". A percent sign is
  // doubled because Exec would otherwise read it as a field code.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '%') escaped += "%%";
    else escaped += c;
  }
  return escaped;
}

// The entry is replaced as every file of the program is, so that whatever
// stands under its temporary name is never waited on or written through.
std::expected<void, std::string> write_entry(const std::filesystem::path& path, const std::string& text) {
  platform::PosixFileSystem files;
  auto written = platform::write_file_atomically(files, path, kEntryTemporaryExtension,
                                                 [&](json::Sink& sink) { return sink.write_all(text); });
  if (!written) {
    // An entry in the way already names itself.
    if (platform::is_occupied_name(written.error())) return std::unexpected(written.error().text());
    // Other failures are given the temporary file's path, so the message says which file was
    // concerned.
    return std::unexpected(platform::temporary_sibling(path, kEntryTemporaryExtension).string() + ": " +
                           written.error().text());
  }
  return {};
}

// Kept alive by shared pointers alone: while a child runs, the one held by its watch is what
// remains.
struct Runs {
  std::vector<std::vector<std::string>> pending;  // argv of each run still to start
  std::function<void(std::expected<void, std::string>)> done;
};

void run_next(std::shared_ptr<Runs> runs);

void on_child_exit(GPid pid, gint status, gpointer data) {
  // Takes its own reference before deleting the boxed one, so the state outlives the box. The
  // watch fires once, so the box is freed once.
  std::shared_ptr<Runs> runs(*static_cast<std::shared_ptr<Runs>*>(data));
  delete static_cast<std::shared_ptr<Runs>*>(data);
  g_spawn_close_pid(pid);
  // The exit status is meaningful only after a normal exit, so death by a signal is told apart
  // first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string text = WIFEXITED(status) ? "xdg-mime exited with status " + std::to_string(WEXITSTATUS(status))
                                         : std::string("xdg-mime was ended by a signal");
    runs->done(std::unexpected(text));
    return;
  }
  run_next(std::move(runs));
}

void run_next(std::shared_ptr<Runs> runs) {
  if (runs->pending.empty()) {
    // Reached after the last successful run, or at once when there were no schemes.
    runs->done({});
    return;
  }
  std::vector<std::string> args = std::move(runs->pending.front());
  runs->pending.erase(runs->pending.begin());
  std::vector<char*> argv;
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn call returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's chatter would only confuse the program's own standard error.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted. It searches PATH for
  // the program.
  int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    runs->done(std::unexpected(std::string("cannot run ") + argv[0] + ": " + std::strerror(error)));
    return;
  }
  // The box carries the reference through GLib's untyped pointer, and on_child_exit deletes it.
  // GLib reaps the child, so nothing else may wait for this pid.
  g_child_watch_add(pid, on_child_exit, new std::shared_ptr<Runs>(std::move(runs)));
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_applications_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative and empty values are passed over, here and for HOME, so the result does not depend on
  // the working directory.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "applications";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".local" / "share" / "applications";
  return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME names a folder"));
}

std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes) {
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Larkpin Desktop\n"
      "NoDisplay=true\n"
      "Terminal=false\n"
      "Exec=" + exec_argument(executable.string()) + " %u\n"
      "MimeType=";
  // Each type ends with a semicolon, the last one too: schemes a and b give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const std::string& scheme : schemes) text += "x-scheme-handler/" + scheme + ";";
  text += "\n";
  return text;
}

// A failure before the first child is running calls done before this function returns, so the
// caller must be ready for it at once.
void register_url_schemes(const std::filesystem::path& executable, const std::vector<std::string>& schemes,
                          std::function<void(std::expected<void, std::string>)> done) {
  auto folder = user_applications_dir();
  if (!folder) return done(std::unexpected(folder.error()));
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return done(std::unexpected(folder->string() + ": " + ec.message()));
  auto written = write_entry(*folder / kDesktopEntryName, desktop_entry_text(executable, schemes));
  if (!written) return done(std::unexpected(written.error()));
  auto runs = std::make_shared<Runs>();
  for (const std::string& scheme : schemes) {
    runs->pending.push_back({"xdg-mime", "default", kDesktopEntryName, "x-scheme-handler/" + scheme});
  }
  // The callback is moved only now, because the early returns above still need it.
  runs->done = std::move(done);
  run_next(std::move(runs));
}

std::filesystem::path current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed read gives an empty path, which callers have to check for.
  return ec ? std::filesystem::path() : path;
}

}  // namespace larkpin::gtk
