#pragma once
// The cloud service's addresses: the web site whose
// project edit pages open_studio_url accepts, and the API base address.

namespace larkpin::commands {

inline constexpr const char* kCloudWebSiteAddress = "https://studio.larkpin.app";
inline constexpr const char* kCloudApiBaseUrl = "https://api.larkpin.app";

}  // namespace larkpin::commands
