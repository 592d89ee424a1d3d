/*
 * Gathers candidate texts from the custom path and the environment, turns them into absolute paths
 * without repeats, and lets find_adb return the first one the given test accepts. The order in
 * which texts are pushed is the order of preference, since the filter keeps the first of equal
 * paths and moves none.
 */
#include "device_capture/bridge/adb_locator.h"

#include <algorithm>

namespace larkpin::device_capture {

namespace {

constexpr std::string_view kAdbName = "adb";

// An empty base gives the bare piece, which stays relative and is filtered out later; adding "/"
// would make it a path at the root. "/sdk" and "/sdk/" both give "/sdk/adb" for the piece "adb".
std::string join(const std::string& base, std::string_view piece) {
  if (base.empty()) return std::string(piece);
  if (base.ends_with('/')) return base + std::string(piece);
  return base + "/" + std::string(piece);
}

}  // namespace

std::vector<std::filesystem::path> adb_candidates(const std::optional<std::string>& custom,
                                                  EnvironmentLookup environment) {
  std::optional<std::string> home = environment("HOME");
  if (!home) home = environment("USERPROFILE");

  std::vector<std::string> texts;
  if (custom) {
    // Without a home folder the "~/" text is kept as typed and, being relative, is dropped below.
    if (custom->starts_with("~/") && home) {
      texts.push_back(join(*home, std::string_view(*custom).substr(2)));
    } else {
      texts.push_back(*custom);
    }
  }
  for (const char* variable : {"ANDROID_SDK_ROOT", "ANDROID_HOME"}) {
    if (auto value = environment(variable)) texts.push_back(join(join(*value, "platform-tools"), kAdbName));
  }
  if (home) {
    for (const char* folder : {"AppData/Local/Android/Sdk/platform-tools", "Library/Android/sdk/platform-tools",
                               "Library/Android/Sdk/platform-tools"}) {
      texts.push_back(join(join(*home, folder), kAdbName));
    }
  }
  if (auto path = environment("PATH")) {
    std::string_view rest = *path;
    for (;;) {
      const auto colon = rest.find(':');
      // On the last entry colon is npos and substr takes the whole rest, so the entry is added
      // before the loop ends. "/a::/b" gives "/a/adb", "adb" and "/b/adb", of which the middle one
      // is dropped below.
      texts.push_back(join(std::string(rest.substr(0, colon)), kAdbName));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }

  std::vector<std::filesystem::path> candidates;
  for (auto& text : texts) {
    std::filesystem::path candidate(std::move(text));
    if (!candidate.is_absolute()) continue;
    if (std::find(candidates.begin(), candidates.end(), candidate) != candidates.end()) continue;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::optional<std::filesystem::path> find_adb(const std::optional<std::string>& custom, EnvironmentLookup environment,
                                              ExecutableFileTest is_executable_file) {
  for (const auto& candidate : adb_candidates(custom, environment)) {
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace larkpin::device_capture
