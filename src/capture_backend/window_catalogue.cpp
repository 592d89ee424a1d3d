/*
 * Builds the picker's entries by walking the top-level windows, filtering them by eligibility and
 * querying each survivor again for bounds, title, process and picture. Missing bounds or a blank
 * title drop the window, while a missing application name or preview only leaves that field empty.
 * The preview is rendered at the window's full size, scaled down, encoded as PNG and stored in the
 * entry as a data URL.
 */
#include "capture_backend/window_catalogue.h"

#include <algorithm>

#include "base/utf8_lossy.h"
#include "capture_backend/data_url.h"
#include "capture_backend/frame_grab.h"
#include "capture_backend/internal/numeric.h"
#include "base/white_space.h"
#include "capture_backend/internal/text.h"
#include "capture_backend/png_encoder.h"
#include "capture_backend/window_lookup.h"

namespace larkpin::capture_backend {

namespace {

// Process id 0 stands for an unknown owner and, like an unreadable image path, gives an empty
// name.
std::string app_name_of(const CaptureDesktop& desktop, platform::WindowHandle window) {
  const std::uint32_t pid = desktop.windows.window_process_id(window);
  if (pid == 0) return {};
  const auto path = desktop.processes.image_path(pid);
  if (!path) return {};
  // A file name is bytes; the name shown in the picker is text.
  return utf8_lossy(image_file_stem(*path));
}

std::optional<std::string> preview_of(const CaptureDesktop& desktop, platform::WindowHandle window,
                                      const platform::ScreenRect& bounds, CanvasSize size) {
  const CanvasSize thumb = thumbnail_size(size.width, size.height);
  // The right and bottom edges are rebuilt from the size in 64 bits, so a negative origin adds
  // correctly: left -100 and width 800 give right 700.
  const platform::ScreenRect area{bounds.left, bounds.top,
                                  static_cast<std::int32_t>(bounds.left + std::int64_t{size.width}),
                                  static_cast<std::int32_t>(bounds.top + std::int64_t{size.height})};
  auto source = desktop.frames.render_window(window, area);
  if (!source) return std::nullopt;
  auto pixels = scale_and_read_pixels(std::move(*source), thumb.width, thumb.height);
  if (!pixels) return std::nullopt;
  auto png = encode_png_rgba(*pixels, thumb.width, thumb.height);
  if (!png) return std::nullopt;
  return png_data_url(*png);
}

}  // namespace

std::vector<CaptureWindowOption> list_capture_windows(const CaptureDesktop& desktop) {
  const std::uint32_t own = desktop.processes.current_process_id();
  std::vector<CaptureWindowOption> options;
  for (const platform::WindowHandle window : desktop.windows.top_level_windows()) {
    if (!is_capturable_window(desktop.windows, window, own)) continue;
    // The window may close or change after the eligibility check, so the entry can still come back
    // empty and is then skipped.
    if (auto entry = window_catalogue_entry(desktop, window)) options.push_back(std::move(*entry));
  }
  return options;
}

std::optional<CaptureWindowOption> window_catalogue_entry(const CaptureDesktop& desktop,
                                                          platform::WindowHandle window) {
  const auto bounds = window_bounds(desktop.windows, window);
  if (!bounds) return std::nullopt;
  const auto facts = desktop.windows.window_facts(window);
  // Unreadable facts become an empty title, which the next check rejects.
  std::string title = facts ? facts->title : std::string();
  // Trimming serves only this test, since the eligibility rule lets a title of spaces through; the
  // entry keeps the title untrimmed.
  if (trim_unicode_white_space(title).empty()) return std::nullopt;

  CaptureWindowOption option;
  option.id = window_id_text(window);
  option.title = std::move(title);
  option.app_name = app_name_of(desktop, window);
  const CanvasSize size = rect_pixel_size(*bounds);
  option.width = size.width;
  option.height = size.height;
  option.preview = preview_of(desktop, window, *bounds, size);
  return option;
}

CanvasSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  // Small windows are never enlarged, and a 0 × 0 size returns here before it could divide by
  // zero.
  if (longer <= kThumbnailMaxSide) return CanvasSize{width, height};
  const double max_side = kThumbnailMaxSide;
  // 1920 × 1080 becomes 320 × 180. For a very thin window such as 5000 × 2 the short side comes to
  // 0.128, and the lower limit of 1 keeps the picture from having no rows.
  return CanvasSize{std::max<std::uint32_t>(internal::round_u32(width * max_side / longer), 1),
                    std::max<std::uint32_t>(internal::round_u32(height * max_side / longer), 1)};
}

std::string image_file_stem(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The path "/" ends up here with an empty name, because the loop above leaves its last character
  // in place.
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // No dot, or the only dot leads the name: the whole name is the stem.
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  // Only the last extension goes: "/opt/tool.tar.gz" gives "tool.tar".
  return std::string(name.substr(0, dot));
}

}  // namespace larkpin::capture_backend
