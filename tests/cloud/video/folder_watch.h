#pragma once
// What a test needs to show that a folder tree was left alone: its entries
// as names and bytes (a link as the place it names, never followed), and
// every open of an entry in it while a command ran, as inotify reports it.

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../cloud_harness.h"

namespace larkpin::cloud::testing {

inline std::map<std::string, std::string> entries_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else {
      tree[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
    }
  }
  return tree;
}

class OpenWatch {
 public:
  // Every folder of the tree is watched, links to folders not followed.
  explicit OpenWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watch(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_symlink() && entry.is_directory()) watch(entry.path());
    }
    (void)opened();  // the walk just made opened the folders
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // The entries opened since the watch began ("." for a watched folder itself).
  std::vector<std::string> opened() {
    std::vector<std::string> names;
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->mask & (IN_OPEN | IN_ACCESS)) {
          const std::filesystem::path name = event->len > 0 ? std::filesystem::path(event->name) : ".";
          names.push_back((folders_[event->wd] / name).string());
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  void watch(const std::filesystem::path& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    if (wd >= 0) folders_[wd] = folder;
  }

  int fd_;
  std::map<int, std::filesystem::path> folders_;
};

}  // namespace larkpin::cloud::testing
