#pragma once
// find_adb: which adb to run, decided from the environment and a file test
// alone, so the search order is checked without touching the machine.
//
// Candidates in order: the custom path ("~/" expanded against HOME, else
// USERPROFILE), $ANDROID_SDK_ROOT/platform-tools/adb, $ANDROID_HOME/...,
// the SDK folders under the home folder, then every PATH entry. Only
// absolute candidates are tried: an empty or relative variable or PATH entry
// would otherwise run whatever "adb" lies in the working folder. A candidate
// counts when it names an existing regular file that may be executed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_ref.h"

namespace larkpin::device_capture {

using EnvironmentLookup = FunctionRef<std::optional<std::string>(std::string_view)>;
using ExecutableFileTest = FunctionRef<bool(const std::filesystem::path&)>;

// The absolute candidates in search order, each once.
std::vector<std::filesystem::path> adb_candidates(const std::optional<std::string>& custom_adb_path,
                                                  EnvironmentLookup environment);

std::optional<std::filesystem::path> find_adb(const std::optional<std::string>& custom_adb_path,
                                              EnvironmentLookup environment, ExecutableFileTest is_executable_file);

}  // namespace larkpin::device_capture
