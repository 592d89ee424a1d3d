#pragma once
// Everything the program carries compiled in besides its code, handed to the
// desktop shell once at start-up: identity, the main window, web security,
// plug-in settings, the default window icon, the permission authority and
// the embedded web interface. Nothing is read from disk.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "manifest/asset_table.h"
#include "manifest/permission_grant.h"
#include "manifest/security_settings.h"
#include "manifest/window_settings.h"

namespace larkpin::manifest {

struct PackageVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
  static std::optional<PackageVersion> parse(std::string_view text);
  bool operator==(const PackageVersion&) const = default;
};

struct PackageIdentity {
  std::string name;
  PackageVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::vector<PluginSetting> plugins;
};

struct AppContext {
  AppConfig config;
  PackageIdentity package;
  std::optional<IconImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<IconImage> tray_icon;
  std::shared_ptr<const PermissionAuthority> authority;
  std::unique_ptr<const EmbeddedAssetTable> assets;
};

inline constexpr const char* kProductName = "Larkpin Desktop";
inline constexpr const char* kVersion = "0.2.5";
inline constexpr const char* kIdentifier = "com.larkpin.desktop";

// The 32 × 32 picture of the program's icon, every pixel opaque.
IconImage default_window_icon();

// Builds the context from constants. A constant that does not parse is the
// only failure; its text says which.
std::expected<AppContext, std::string> generated_app_context(EmbeddedAssetTable assets);

// Runs generated_app_context on a thread of its own with an 8 MiB stack and
// waits for it, as start-up does.
std::expected<AppContext, std::string> build_app_context_on_large_stack(EmbeddedAssetTable assets);

}  // namespace larkpin::manifest
