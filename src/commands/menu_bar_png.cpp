// Decoding and recolouring of the tray icon PNG (decode_menu_bar_icon). C-style on purpose: libpng reports errors with
// longjmp, so nothing with a destructor lives across the setjmp frames.

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "commands/menu_bar.h"

namespace larkpin::commands {

namespace {

struct PngContext {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset;
  char message[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::strncpy(ctx->message, message ? message : "unknown error", sizeof ctx->message - 1);
  ctx->message[sizeof ctx->message - 1] = 0;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (ctx->offset + length > ctx->size) png_error(png, "unexpected end of file");
  std::memcpy(out, ctx->data + ctx->offset, length);
  ctx->offset += length;
}

enum class Stage { Ok, Metadata, Data, Indexed, Unsupported };

struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
};

// Reads the whole image into rows (allocated by the caller after the header).
Stage decode(PngContext* ctx, Decoded* out, unsigned char** pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, on_error, on_warning);
  if (!png) {
    std::strcpy(ctx->message, "out of memory");
    return Stage::Metadata;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::strcpy(ctx->message, "out of memory");
    return Stage::Metadata;
  }
  png_bytep* volatile rows = nullptr;
  volatile Stage stage = Stage::Metadata;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(static_cast<void*>(rows));
    std::free(*pixels);
    *pixels = nullptr;
    return stage;
  }
  png_set_read_fn(png, ctx, on_read);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_read_update_info(png, info);
  int color_type = png_get_color_type(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Stage::Indexed;
  }
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->channels = png_get_channels(png, info);
  if (png_get_bit_depth(png, info) != 8 || out->channels < 1 || out->channels > 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::strcpy(ctx->message, "unsupported sample layout");
    return Stage::Unsupported;
  }
  std::size_t stride = png_get_rowbytes(png, info);
  *pixels = static_cast<unsigned char*>(std::malloc(stride * out->height + 1));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (out->height + 1)));
  for (png_uint_32 y = 0; y < out->height; ++y) rows[y] = *pixels + y * stride;
  stage = Stage::Data;
  png_read_image(png, static_cast<png_bytepp>(rows));
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(static_cast<void*>(rows));
  return Stage::Ok;
}

}  // namespace

std::expected<platform::RgbaImage, std::string> recolour_png_icon(std::span<const unsigned char> png, Rgb colour) {
  PngContext ctx{png.data(), png.size(), 0, {0}};
  Decoded decoded;
  unsigned char* pixels = nullptr;
  Stage stage = decode(&ctx, &decoded, &pixels);
  switch (stage) {
    case Stage::Ok: break;
    case Stage::Metadata: return std::unexpected("menu bar icon metadata is invalid: " + std::string(ctx.message));
    case Stage::Data:
    case Stage::Unsupported: return std::unexpected("menu bar icon cannot be decoded: " + std::string(ctx.message));
    case Stage::Indexed: return std::unexpected(std::string("menu bar icon remained indexed after PNG expansion"));
  }
  platform::RgbaImage image;
  image.width = decoded.width;
  image.height = decoded.height;
  image.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 4);
  const int n = decoded.channels;
  for (std::size_t p = 0; p < static_cast<std::size_t>(decoded.width) * decoded.height; ++p) {
    const unsigned char* s = pixels + p * n;
    unsigned r, g, b, a;
    if (n <= 2) {
      r = g = b = s[0];
      a = n == 2 ? s[1] : 255;
    } else {
      r = s[0];
      g = s[1];
      b = s[2];
      a = n == 4 ? s[3] : 255;
    }
    unsigned m = r > g ? r : g;
    if (b > m) m = b;
    unsigned char* d = image.pixels.data() + p * 4;
    d[0] = colour.r;
    d[1] = colour.g;
    d[2] = colour.b;
    d[3] = static_cast<unsigned char>(a * m / 255);
  }
  std::free(pixels);
  return image;
}

std::expected<platform::RgbaImage, std::string> decode_menu_bar_icon(Rgb colour) {
  return recolour_png_icon(std::span<const unsigned char>(kMenuBarIconPng, kMenuBarIconPngSize), colour);
}

}  // namespace larkpin::commands
