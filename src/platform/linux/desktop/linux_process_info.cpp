#include "platform/linux/desktop/linux_process_info.h"

#include <limits.h>
#include <unistd.h>

#include <string>

namespace larkpin::platform::linux_desktop {

std::uint32_t LinuxProcessInfo::current_process_id() { return static_cast<std::uint32_t>(getpid()); }

std::optional<std::string> LinuxProcessInfo::image_path(std::uint32_t process_id) {
  if (process_id == 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
  char buffer[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  // An executable replaced while running reads "… (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

}  // namespace larkpin::platform::linux_desktop
