#pragma once
// Registers the program as the current user's handler of its URL schemes: a
// desktop entry with the scheme's MIME type in the user's applications
// folder, made the default with xdg-mime. Both are redone at every start so
// the entry follows the executable when it moves. A link opened later starts
// the executable with the link as its argument, and the single-instance
// forwarding brings it to the running process.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace larkpin::gtk {

inline constexpr const char* kDesktopEntryName = "larkpin-desktop-url-handler.desktop";

// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
std::expected<std::filesystem::path, std::string> user_applications_dir();

// The desktop entry's text for an executable and its schemes.
std::string desktop_entry_text(const std::filesystem::path& executable, const std::vector<std::string>& schemes);

// Writes the entry (atomically), then runs xdg-mime for each scheme, without a
// shell, and calls done on the main loop with the outcome once every run ended.
void register_url_schemes(const std::filesystem::path& executable, const std::vector<std::string>& schemes,
                          std::function<void(std::expected<void, std::string>)> done);

// The executable of this process (/proc/self/exe).
std::filesystem::path current_executable();

}  // namespace larkpin::gtk
