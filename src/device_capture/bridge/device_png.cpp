#include "device_capture/bridge/device_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace larkpin::device_capture {

namespace {

struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  char error[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "%s", message ? message : "unknown PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->offset < length) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int colour_type = 0;
  std::size_t row_bytes = 0;
  std::vector<std::uint8_t> raw;
};

// Everything between setjmp and a longjmp lives outside this function or is
// trivially destructible, so the jump skips no destructor.
bool decode(ReadState& state, Decoded& out, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (!png) {
    std::snprintf(state.error, sizeof state.error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state.error, sizeof state.error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, read_bytes);
  png_read_info(png, info);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.row_bytes = png_get_rowbytes(png, info);
  out.raw.resize(out.row_bytes * out.height);
  rows.resize(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.raw.data() + y * out.row_bytes;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

DeviceResult<DeviceFrame> normalize_png_to_rgba(std::span<const std::uint8_t> png_bytes) {
  ReadState state{png_bytes};
  Decoded decoded;
  std::vector<png_bytep> rows;
  if (!decode(state, decoded, rows)) return std::unexpected(DeviceError::invalid_screenshot(state.error));

  DeviceFrame frame;
  frame.width = decoded.width;
  frame.height = decoded.height;
  const std::size_t count = static_cast<std::size_t>(decoded.width) * decoded.height;
  frame.pixels.resize(count * 4);
  for (std::uint32_t y = 0; y < decoded.height; ++y) {
    const std::uint8_t* in = decoded.raw.data() + y * decoded.row_bytes;
    std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * decoded.width * 4;
    for (std::uint32_t x = 0; x < decoded.width; ++x, out += 4) {
      switch (decoded.colour_type) {
        case PNG_COLOR_TYPE_GRAY:
          out[0] = out[1] = out[2] = in[x];
          out[3] = 255;
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          out[0] = out[1] = out[2] = in[x * 2];
          out[3] = in[x * 2 + 1];
          break;
        case PNG_COLOR_TYPE_RGB:
          std::memcpy(out, in + x * 3, 3);
          out[3] = 255;
          break;
        default:
          std::memcpy(out, in + x * 4, 4);
          break;
      }
    }
  }
  return frame;
}

}  // namespace larkpin::device_capture
