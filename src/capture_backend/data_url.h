#pragma once
// Base64 data URLs of the window previews.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace larkpin::capture_backend {

// Standard Base64 (A–Z, a–z, 0–9, "+", "/", "=" padding), no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:image/png;base64," and the Base64 of the PNG bytes.
std::string png_data_url(std::span<const std::uint8_t> png);

}  // namespace larkpin::capture_backend
