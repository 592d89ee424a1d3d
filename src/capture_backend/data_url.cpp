#include "capture_backend/data_url.h"

#include <openssl/evp.h>

#include <limits>

namespace larkpin::capture_backend {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length; larger inputs go in slices of whole
  // three-byte groups so that no padding appears in the middle.
  constexpr std::size_t kSlice = (std::numeric_limits<int>::max() / 4) / 3 * 3;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - at);
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), bytes.data() + at,
                                        static_cast<int>(n));
    out.resize(start + static_cast<std::size_t>(written));
  }
  return out;
}

std::string png_data_url(std::span<const std::uint8_t> png) {
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  std::string url(kPrefix);
  url += base64_encode(png);
  return url;
}

}  // namespace larkpin::capture_backend
