#pragma once
// What reached a few folders while a test watched them: every open, read,
// write, creation, removal or move of an entry in them or in a folder below
// them, as the kernel reports it (inotify), whichever name led there. A test
// shows with it that a road never reached a folder through a link.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace larkpin::test_support {

class FolderWatch {
 public:
  // Each folder and every folder below it, as they stand now.
  explicit FolderWatch(const std::vector<std::filesystem::path>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::filesystem::path& folder : folders) {
      watch(folder);
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory() && !it->is_symlink()) watch(it->path());
      }
    }
    // The walk above reads the folders too.
    (void)events();
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool watching() const { return fd_ >= 0 && !watched_.empty(); }

  // What happened since the last call, "path: what" each, in order.
  std::vector<std::string> events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_IGNORED) continue;
        std::filesystem::path where = watched_[event->wd];
        if (event->len > 0) where /= event->name;
        seen.push_back(where.string() + ": " + what(event->mask));
      }
    }
    return seen;
  }

 private:
  static constexpr std::uint32_t kReached = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_OPEN |
                                            IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                            IN_MOVE_SELF;

  void watch(const std::filesystem::path& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kReached | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) watched_[wd] = folder;
  }

  static std::string what(std::uint32_t mask) {
    std::string text;
    const std::pair<std::uint32_t, const char*> names[] = {
        {IN_ACCESS, "read"},       {IN_MODIFY, "written"},     {IN_ATTRIB, "changed"},
        {IN_CLOSE_WRITE, "closed after writing"}, {IN_OPEN, "opened"}, {IN_MOVED_FROM, "moved away"},
        {IN_MOVED_TO, "moved in"}, {IN_CREATE, "created"},     {IN_DELETE, "removed"},
        {IN_DELETE_SELF, "itself removed"}, {IN_MOVE_SELF, "itself moved"}};
    for (const auto& [bit, name] : names) {
      if (mask & bit) text += text.empty() ? name : std::string(", ") + name;
    }
    return text;
  }

  int fd_;
  std::map<int, std::filesystem::path> watched_;
};

}  // namespace larkpin::test_support
