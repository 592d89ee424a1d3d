/*
 * Assembles the start-up context from compiled-in constants. generated_app_context fills the
 * configuration, then parses the version text and builds the permission authority, stopping with
 * an error string at the first of these two that fails. build_app_context_on_large_stack runs that
 * function on a second thread and takes the result back through a struct on the caller's stack, so
 * the join has to come before the read.
 */
#include "manifest/app_context.h"

#include <pthread.h>

#include <charconv>
#include <cstring>

namespace larkpin::manifest {

namespace {

const std::uint8_t kDefaultIconPixels[] = {
#include "default_window_icon_32.inc"
};
// The icon's span takes its length from this array while its width and height are written by hand,
// so the build stops unless the included data is exactly 4096 bytes.
static_assert(sizeof kDefaultIconPixels == 32 * 32 * 4);

}  // namespace

std::optional<PackageVersion> PackageVersion::parse(std::string_view text) {
  PackageVersion v;
  std::string_view rest = text;
  // The build part is cut off first because it may itself hold a hyphen: "1.2.3+a-b" gives build
  // "a-b" and no pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int k = 0; k < 3; ++k) {
    std::size_t end = k < 2 ? rest.find('.') : rest.size();
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    std::string_view number = rest.substr(0, end);
    if (number.size() > 1 && number[0] == '0') return std::nullopt;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), *parts[k]);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    rest = k < 2 ? rest.substr(end + 1) : std::string_view();
  }
  return v;
}

IconImage default_window_icon() { return IconImage{32, 32, kDefaultIconPixels}; }

std::expected<AppContext, std::string> generated_app_context(EmbeddedAssetTable assets) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.windows = {main_window_settings()};
  config.security = security_settings();
  config.plugins = plugin_settings();
  context.assets = std::make_unique<const EmbeddedAssetTable>(assets);

  auto version = PackageVersion::parse(kVersion);
  if (!version) return std::unexpected("invalid version text");
  context.package = PackageIdentity{kProductName, *version, "", "Larkpin Desktop recorder", "larkpin-desktop"};

  auto authority = build_permission_authority();
  if (!authority) return std::unexpected("invalid window pattern");
  context.authority = std::make_shared<const PermissionAuthority>(std::move(*authority));
  context.default_window_icon = default_window_icon();
  return context;
}

std::expected<AppContext, std::string> build_app_context_on_large_stack(EmbeddedAssetTable assets) {
  struct Job {
    EmbeddedAssetTable assets;
    std::expected<AppContext, std::string> result = std::unexpected(std::string("not run"));
  } job{assets};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        // The name is 15 characters, the longest Linux accepts for a thread.
        pthread_setname_np(pthread_self(), "larkpin-context");
        auto* j = static_cast<Job*>(raw);
        j->result = generated_app_context(j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno.
  if (error != 0) {
    return std::unexpected(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace larkpin::manifest
