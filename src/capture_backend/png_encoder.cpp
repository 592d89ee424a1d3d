/*
 * Builds a complete PNG in memory from packed RGBA rows. encode_png_rgba checks the sizes, has
 * filter_rows write the filtered rows to a scratch buffer, compresses that buffer as one zlib
 * stream and wraps the result in chunks. The scratch buffers and the compressor belong to the
 * calling thread, so calls on different threads share no state here.
 */
#include "capture_backend/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace larkpin::capture_backend {

namespace {

constexpr int kCompressionLevel = 4;
constexpr std::uint8_t kFilterSub = 1;
constexpr std::uint8_t kFilterUp = 2;
constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;
// Scratch buffers above this size are released after the call.
constexpr std::size_t kKeptScratchBytes = std::size_t{64} << 20;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG chunks hold at most 2^31 − 1 bytes.
constexpr std::size_t kMaxChunkBytes = 0x7FFFFFFF;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The vectors keep bytes from earlier calls and may be longer than the current image needs, so
// every use must pass its own length instead of size().
struct Scratch {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> sub_row;
};

Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

// Most significant byte first, as PNG wants its integers: 13 becomes 00 00 00 0D.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// The length field counts the data alone, while the checksum covers type and data. Both already
// lie side by side in the output, so one pass over it is enough. The size must fit in 32 bits, and
// data may be null when size is 0.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const std::uint32_t crc = libdeflate_crc32(0, out.data() + type_at, size + 4);
  put_u32(out, crc);
}

// Bytes are read as signed, so a small step down costs as little as a small step up: 0xFF counts
// as 1, 0x80 as 128.
std::uint32_t magnitude_sum(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto v = static_cast<std::int8_t>(bytes[k]);
    sum += static_cast<std::uint32_t>(v < 0 ? -v : v);
  }
  return sum;
}

// Each row is filtered with Up or Sub, whichever leaves the smaller sum of
// magnitudes (the row above the first counts as zeros, so its Up is None).
void filter_rows(std::span<const std::uint8_t> rgba, std::size_t stride, std::uint32_t height, std::uint8_t* out,
                 std::uint8_t* sub_row) {
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + stride * y;
    // An output row is one byte longer than an input row, for the filter type in front.
    std::uint8_t* dst = out + (stride + 1) * y;
    dst[0] = kFilterUp;
    if (y == 0) {
      std::memcpy(dst + 1, row, stride);
    } else {
      const std::uint8_t* above = row - stride;
      // The difference wraps modulo 256, which a decoder undoes by adding: 5 − 10 is stored as
      // 251, and magnitude_sum counts it as 5.
      for (std::size_t k = 0; k < stride; ++k) dst[1 + k] = static_cast<std::uint8_t>(row[k] - above[k]);
    }
    // The first pixel has no left neighbour and is stored as it is; from there on each byte is
    // compared with the same channel one pixel back.
    std::memcpy(sub_row, row, std::min<std::size_t>(4, stride));
    for (std::size_t k = 4; k < stride; ++k) sub_row[k] = static_cast<std::uint8_t>(row[k] - row[k - 4]);
    // On a tie Up stays, which saves the copy.
    if (magnitude_sum(sub_row, stride) < magnitude_sum(dst + 1, stride)) {
      dst[0] = kFilterSub;
      std::memcpy(dst + 1, sub_row, stride);
    }
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::span<const std::uint8_t> rgba,
                                                                      std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("png image has a zero side"));
  if (width > kMaxSide || height > kMaxSide) return std::unexpected(std::string("png image is too large"));
  const std::size_t stride = std::size_t{width} * 4;
  // filter_rows reads stride × height bytes without a check of its own, so this must hold before
  // it runs.
  if (rgba.size() != stride * height) return std::unexpected(std::string("png image byte length is invalid"));

  Scratch& scratch = thread_scratch();
  // Made on the thread's first encode and reused; after a failure the pointer is still null, so
  // the next call tries again.
  if (!scratch.compressor) {
    scratch.compressor.reset(libdeflate_alloc_compressor(kCompressionLevel));
    if (!scratch.compressor) return std::unexpected(std::string("png compressor could not be created"));
  }
  const std::size_t filtered_size = (stride + 1) * height;
  if (scratch.filtered.size() < filtered_size) scratch.filtered.resize(filtered_size);
  if (scratch.sub_row.size() < stride) scratch.sub_row.resize(stride);
  filter_rows(rgba, stride, height, scratch.filtered.data(), scratch.sub_row.data());
  const std::size_t bound = libdeflate_zlib_compress_bound(scratch.compressor.get(), filtered_size);
  if (scratch.compressed.size() < bound) scratch.compressed.resize(bound);
  const std::size_t compressed_size = libdeflate_zlib_compress(
      scratch.compressor.get(), scratch.filtered.data(), filtered_size, scratch.compressed.data(), bound);
  if (compressed_size == 0) return std::unexpected(std::string("png compression failed"));

  std::vector<std::uint8_t> png;
  // May be one too many when the size is an exact multiple, which only makes the reservation
  // larger. The 25 bytes are IHDR (12 of framing, 13 of data); each IDAT and the IEND add 12.
  const std::size_t idat_chunks = compressed_size / kMaxChunkBytes + 1;
  png.reserve(sizeof kSignature + 25 + compressed_size + 12 * idat_chunks + 12);
  png.insert(png.end(), kSignature, kSignature + sizeof kSignature);
  std::uint8_t header[13];
  for (int k = 0; k < 4; ++k) {
    // Big-endian again: a width of 1920 becomes 00 00 07 80.
    header[k] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
    header[4 + k] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
  }
  header[8] = 8;   // bits per channel
  header[9] = 6;   // RGBA
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering (the filter type byte of each row)
  header[12] = 0;  // no interlace
  put_chunk(png, "IHDR", header, sizeof header);
  for (std::size_t at = 0; at < compressed_size; at += kMaxChunkBytes) {
    const std::size_t n = std::min(kMaxChunkBytes, compressed_size - at);
    put_chunk(png, "IDAT", scratch.compressed.data() + at, n);
  }
  put_chunk(png, "IEND", nullptr, 0);

  // Swapping with an empty vector gives the memory back, which clear() would not. It has to come
  // after the IDAT chunks have been copied out of the scratch buffer.
  if (scratch.filtered.size() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(scratch.filtered);
  if (scratch.compressed.size() > kKeptScratchBytes) std::vector<std::uint8_t>().swap(scratch.compressed);
  return png;
}

}  // namespace larkpin::capture_backend
