#pragma once
// The web interface's content security policy and the scope of the asset
// protocol through which it shows captured images.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_table.h"

namespace larkpin::manifest {

struct SecuritySettings {
  std::string content_security_policy;
  std::vector<std::string> asset_scope;  // glob patterns over absolute paths
  bool freeze_prototype = false;
};

SecuritySettings security_settings();

// The policy sent with one HTML page: the configured directives, with the
// page's hash sources added to script-src and style-src (each gains 'self'
// first when it lacks it, and is created when the policy has none).
std::string page_policy(const SecuritySettings& settings, const std::vector<CspHashSource>& hashes);

// Whether an absolute, canonical path lies in the asset scope: "$APPDATA/**"
// admits exactly what is below the application data folder.
bool in_asset_scope(const SecuritySettings& settings, const std::filesystem::path& app_data_folder,
                    const std::filesystem::path& canonical_path);

}  // namespace larkpin::manifest
