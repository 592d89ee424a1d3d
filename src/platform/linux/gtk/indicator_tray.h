#pragma once
// The tray icon as an Ayatana application indicator with a GTK menu. The
// indicator takes its image from a file, so each image is written as PNG to
// a folder of this process under the user's runtime folder (mode 0700) and
// removed when the next one replaces it.

#include <functional>
#include <string>

#include "platform/tray.h"

namespace larkpin::gtk {

class IndicatorTrayFacility final : public platform::TrayFacility {
 public:
  // Menu choices reach the handler on the main loop with the entry's id.
  explicit IndicatorTrayFacility(std::function<void(std::string_view id)> menu_handler);
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> build_tray(const platform::TrayIconSpec& spec) override;

 private:
  std::function<void(std::string_view)> menu_handler_;
};

}  // namespace larkpin::gtk
