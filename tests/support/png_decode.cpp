/*
 * Decodes PNG bytes in memory to RGBA pixels and encodes such pixels back, with no file in
 * between. libpng moves the data through callbacks, which find their Reader or output vector
 * through the io pointer. Its errors jump back to the setjmp point of the function that called it,
 * which frees the libpng structures and returns an empty result.
 */
#include "support/png_decode.h"

#include <png.h>

#include <cstring>

namespace larkpin::test_support {

namespace {

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // libpng has no notion of a short read here, so a truncated image must end in png_error, which
  // does not return but jumps to decode_png's setjmp.
  if (r->at + n > r->bytes.size()) png_error(png, "read past the end");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

void write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Given a null flush function libpng would use its own, which takes the io pointer for a FILE;
// here it is a vector.
void flush_nothing(png_structp) {}

}  // namespace

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes, std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{bytes, 0};
  DecodedPng out;
  // Returns 0 when first passed and nonzero when a later libpng call fails, so it must stand
  // before the reading calls.
  if (setjmp(png_jmpbuf(png))) {
    if (error) *error = "libpng refused the image";
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, read_bytes);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.colour_type = png_get_color_type(png, info);
  // No conversion is asked of libpng, so rows arrive in the image's own format. Only 8-bit RGBA
  // has the 4 bytes a pixel that the buffer below is sized for.
  if (out.colour_type != PNG_COLOR_TYPE_RGBA || out.bit_depth != 8) {
    if (error) *error = "not 8-bit RGBA";
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  std::vector<png_bytep> rows(out.height);
  // The row pointers lead straight into out.rgba: in an image 10 pixels wide, row 2 starts at byte
  // 80.
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + std::size_t{y} * out.width * 4;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so an image cut off after its pixels is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

std::vector<std::uint8_t> encode_png_with_libpng_defaults(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                          std::uint32_t height) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are taken as packed, so rgba must hold at least width * height * 4 bytes.
    png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t{y} * width * 4));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace larkpin::test_support
