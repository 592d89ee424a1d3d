#pragma once
// The window catalogue of the window picker: every capturable
// top-level window in z-order with its title, application, size and preview.
// Nothing here reports an error; nothing is cached between calls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_backend/capture_desktop.h"
#include "capture_backend/capture_window_option.h"
#include "capture_backend/target_geometry.h"

namespace larkpin::capture_backend {

// Previews are at most this many pixels on the longer side.
inline constexpr std::uint32_t kThumbnailMaxSide = 320;

// The entries of the windows the eligibility rule accepts, in z-order.
std::vector<CaptureWindowOption> list_capture_windows(const CaptureDesktop& desktop);

// Empty for a window without bounds or with a blank title; the preview is
// empty when any step of making it fails.
std::optional<CaptureWindowOption> window_catalogue_entry(const CaptureDesktop& desktop,
                                                          platform::WindowHandle window);

// The window's size scaled so that the longer side is 320, when it is longer.
CanvasSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// The file name of an executable's path without its last extension.
std::string image_file_stem(std::string_view path);

}  // namespace larkpin::capture_backend
