#pragma once
// The PNG encoder of the capture back-end: window previews now, step
// screenshots later. 8-bit RGBA, no interlace, one zlib stream.
//
// Each row is filtered with Up or with Sub, whichever leaves the smaller sum
// of byte magnitudes (libpng's heuristic, over two candidates instead of
// five), and the stream is compressed by libdeflate at level 4. On
// screenshots Up turns flat fields and rows that repeat the row above into
// runs of zeros, and Sub takes the rows that differ from the one above but
// little along the row; Average and Paeth cost several times more and buy
// little there. libdeflate compresses the whole buffer in one call, about
// three times faster than zlib at the same level, and with the two-filter
// choice level 4 comes within 5 % of libpng's default size where Up alone
// needs level 6 (half again as slow). The filter loops are vectorised.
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
