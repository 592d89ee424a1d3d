#pragma once
// libpng as the independent reader of the PNG files the back-end writes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace larkpin::test_support {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA rows, top down
};

// Empty (with the reason in error) when libpng refuses the bytes.
std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// libpng with its default settings (what the encoder benchmark compares with).
std::vector<std::uint8_t> encode_png_with_libpng_defaults(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                          std::uint32_t height);

}  // namespace larkpin::test_support
