#pragma once
// Deterministic 1920 × 1080 RGBA frames for the encoder benchmarks: what a
// step screenshot usually shows.

#include <cstdint>
#include <vector>

namespace larkpin::bench {

struct GeneratedFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// An application window full of anti-aliased text in a few colours, with a
// title bar, a side bar, buttons, table rules and small icons.
GeneratedFrame text_heavy_ui_frame(std::uint32_t width = 1920, std::uint32_t height = 1080);

// A desktop showing a photograph (smooth colour fields, mid-frequency
// texture and sensor noise), a task bar and a few icons.
GeneratedFrame photo_like_desktop_frame(std::uint32_t width = 1920, std::uint32_t height = 1080);

}  // namespace larkpin::bench
