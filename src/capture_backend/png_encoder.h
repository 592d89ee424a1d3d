#pragma once
// The PNG encoder of the capture back-end: window previews now, step
// screenshots later. 8-bit RGBA, no interlace, one zlib stream.
//
// Every row is filtered with Up and the stream is compressed by libdeflate
// at level 6. On screenshots that is the fast end of the size/speed trade:
// flat fields and repeated glyph rows become long runs of zeros under Up, so
// deflate finds the same matches libpng's adaptive filtering would offer it,
// while Up costs one subtraction a byte (an adaptive or Paeth choice costs
// five to fifteen times more than the whole filter pass and buys under 4 %
// on photos). libdeflate compresses a whole buffer in one call, about three
// times faster than zlib at the same level; level 5 leaves text-heavy frames
// close to 10 % above libpng's size, level 7 halves the speed gain.
//
// The filtered rows and the compressed stream are built in per-thread scratch
// buffers that stay allocated between calls (a 1920 × 1080 frame needs about
// 17 MB), because fresh pages for every screenshot cost more than encoding.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace larkpin::capture_backend {

// width × height × 4 bytes, rows top down. Fails only on a size that is no
// image (a zero side, a byte length that does not match, a side above 2^31−1).
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height);

}  // namespace larkpin::capture_backend
