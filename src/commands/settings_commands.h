#pragma once
// apply_capture_root: refuses while a smart or device capture is
// recording, paused or finalizing, then SettingsManager::set_capture_root.
// Shared by set_capture_root and choose_capture_root.

#include <filesystem>
#include <optional>

#include "commands/settings.h"

namespace larkpin::commands {

SettingsResult<SettingsView> apply_capture_root(App& app, std::optional<std::filesystem::path> root);

}  // namespace larkpin::commands
