// Decoding and recolouring of the tray icon PNG (decode_menu_bar_icon).

#include "capture_backend/png_decoder.h"
#include "commands/menu_bar.h"

namespace larkpin::commands {

namespace {

std::string failure_text(const capture_backend::PngReadFailure& failure) {
  // Truncation takes precedence over the library's own text, which may be absent.
  std::string detail = failure.truncated ? "unexpected end of file" : failure.library_text.value_or("unknown error");
  if (failure.stage == capture_backend::PngReadFailure::Stage::Header)
    return "menu bar icon metadata is invalid: " + detail;
  return "menu bar icon cannot be decoded: " + detail;
}

}  // namespace

// Works on any size of PNG and keeps its dimensions; the source hue is discarded.
std::expected<platform::RgbaImage, std::string> recolour_png_icon(std::span<const unsigned char> png, Rgb colour) {
  auto decoded = capture_backend::read_png_rgba(png);
  if (!decoded) return std::unexpected(failure_text(decoded.error()));
  platform::RgbaImage image;
  image.width = decoded->width;
  image.height = decoded->height;
  image.pixels.resize(decoded->rgba.size());
  // The icon's shape is its alpha times its brightest channel, in the one colour asked for.
  for (std::size_t at = 0; at < decoded->rgba.size(); at += 4) {
    const unsigned char* s = decoded->rgba.data() + at;
    unsigned m = s[0] > s[1] ? s[0] : s[1];
    if (s[2] > m) m = s[2];
    unsigned char* d = image.pixels.data() + at;
    d[0] = colour.r;
    d[1] = colour.g;
    d[2] = colour.b;
    // The product is at most 255 * 255, so the quotient fits a byte. A pixel of 51, 102, 204 with
    // alpha 128 has m = 204 and gets 128 * 204 / 255 = 102, rounded down. A black pixel has m = 0
    // and turns fully transparent, so the shape must be drawn in light colours.
    d[3] = static_cast<unsigned char>(s[3] * m / 255);
  }
  return image;
}

std::expected<platform::RgbaImage, std::string> decode_menu_bar_icon(Rgb colour) {
  return recolour_png_icon(std::span<const unsigned char>(kMenuBarIconPng, kMenuBarIconPngSize), colour);
}

}  // namespace larkpin::commands
