#pragma once
// The application-data folder. On Linux: $XDG_DATA_HOME, or ~/.local/share,
// joined with the application identifier; injectable for tests and the host.

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

namespace larkpin::platform {

inline constexpr const char* kAppIdentifier = "com.larkpin.desktop";

class AppPathFacility {
 public:
  virtual ~AppPathFacility() = default;
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
};

// The XDG rule; fails with "unknown path" when neither variable helps.
class XdgAppPaths final : public AppPathFacility {
 public:
  std::expected<std::filesystem::path, std::string> app_data_dir() override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
    return std::unexpected(std::string("unknown path"));
  }
};

// A fixed folder (tests, the test host's --data-dir).
class FixedAppPaths final : public AppPathFacility {
 public:
  explicit FixedAppPaths(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::expected<std::filesystem::path, std::string> app_data_dir() override { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace larkpin::platform
