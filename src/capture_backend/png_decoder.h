#pragma once
// The one PNG reader, over libpng: the first image of a PNG as 8-bit RGBA
// rows top down, whatever its colour type and depth (palette, gray below 8
// bits, a transparency chunk, 16-bit samples, interlacing). It reads up to
// the end of the image data; what follows it is not looked at.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace larkpin::capture_backend {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes
};

struct PngReadFailure {
  // Header: in the signature, the header or the chunks before the image data;
  // Pixels: in the image data.
  enum class Stage : std::uint8_t { Header, Pixels };
  Stage stage = Stage::Header;
  // The bytes ended before the image did; each caller words this itself.
  bool truncated = false;
  // libpng's own words for any other failure ("out of memory" when its
  // structures could not be made); none when it gave none.
  std::optional<std::string> library_text;
};

std::expected<DecodedPng, PngReadFailure> read_png_rgba(std::span<const std::uint8_t> png);

}  // namespace larkpin::capture_backend
