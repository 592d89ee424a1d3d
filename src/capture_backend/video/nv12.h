#pragma once
// RGBA canvas frames as the NV12 pictures the H.264 encoder takes, with
// fixed integer BT.709 limited-range coefficients, so every clip's colours
// are the same on every machine whatever the encoder library would pick.

#include <cstdint>
#include <span>
#include <vector>

namespace larkpin::capture_backend {

struct VideoSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const VideoSize&) const = default;
};

// 4:2:0 chroma needs even sides: each side rounded up to an even number.
VideoSize even_video_size(std::uint32_t canvas_width, std::uint32_t canvas_height);

inline std::size_t nv12_buffer_bytes(VideoSize video) {
  const std::size_t luma = static_cast<std::size_t>(video.width) * video.height;
  return luma + luma / 2;
}

// The frame (canvas_width × canvas_height RGBA, alpha ignored) on a black
// video picture of the given even size: luma plane, then interleaved U/V
// rows. Pixels outside the frame are black and count as black in the chroma
// averages of the last column and row. The buffer is resized to fit.
void rgba_to_nv12(std::span<const std::uint8_t> rgba, std::uint32_t canvas_width, std::uint32_t canvas_height,
                  VideoSize video, std::vector<std::uint8_t>& nv12);

}  // namespace larkpin::capture_backend
