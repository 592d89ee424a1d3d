#pragma once
// The tray icon facility of the desktop shell: one icon with a menu whose
// entries are addressed by their ids. The command layer's tray logic
// (commands/menu_bar) drives it; the GTK implementation comes with the shell.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace larkpin::platform {

// An RGBA image, 8 bits per channel, rows top to bottom.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
  bool operator==(const RgbaImage&) const = default;
};

struct TrayMenuEntry {
  bool separator = false;
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

struct TrayIconSpec {
  std::string id;
  RgbaImage icon;
  std::vector<TrayMenuEntry> menu;
  bool menu_on_left_click = true;
  std::string tooltip;
};

using TrayResult = std::expected<void, std::string>;

// A built tray icon. Every call may fail with the shell's display text.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual TrayResult set_item_text(std::string_view item_id, std::string_view text) = 0;
  virtual TrayResult set_item_enabled(std::string_view item_id, bool enabled) = 0;
  virtual TrayResult set_tooltip(std::string_view text) = 0;
  virtual TrayResult set_icon(const RgbaImage& image) = 0;
  virtual TrayResult set_visible(bool visible) = 0;
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  // Builds the icon with its menu; menu choices reach the shell's menu-event
  // handler with the entry's id.
  virtual std::expected<std::shared_ptr<TrayIcon>, std::string> build_tray(const TrayIconSpec& spec) = 0;
};

}  // namespace larkpin::platform
