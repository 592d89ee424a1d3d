// C-style on purpose: libpng reports errors with longjmp, so nothing with a
// destructor is made between setjmp and the calls that may jump.

#include "capture_backend/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace larkpin::capture_backend {

namespace {

struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  PngReadFailure failure;
  char library_text[256] = {};
  bool has_library_text = false;
};

void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  if (message && !state->failure.truncated) {
    std::snprintf(state->library_text, sizeof state->library_text, "%s", message);
    state->has_library_text = true;
  }
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->offset < length) {
    state->failure.truncated = true;
    png_error(png, "truncated");  // the caller words it
  }
  std::memcpy(out, state->bytes.data() + state->offset, length);
  state->offset += length;
}

// The pixel buffer and the row pointers are made by the caller's vectors
// before the image data is read, so a jump out of png_read_image skips no
// destructor of this frame.
bool decode(ReadState& state, DecodedPng& out, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state.library_text, sizeof state.library_text, "out of memory");
    state.has_library_text = true;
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
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  out.rgba.resize(row_bytes * out.height);
  rows.resize(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + y * row_bytes;
  state.failure.stage = PngReadFailure::Stage::Pixels;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::expected<DecodedPng, PngReadFailure> read_png_rgba(std::span<const std::uint8_t> png) {
  ReadState state;
  state.bytes = png;
  DecodedPng decoded;
  std::vector<png_bytep> rows;
  if (!decode(state, decoded, rows)) {
    if (state.has_library_text) state.failure.library_text = std::string(state.library_text);
    return std::unexpected(std::move(state.failure));
  }
  return decoded;
}

}  // namespace larkpin::capture_backend
