/*
 * Cuts a byte range in memory into consecutive boxes and reads big-endian integers from payloads
 * with bounds checks. read_mp4_boxes splits a single level; nested boxes are reached by passing a
 * payload back in. Payloads are views into the caller's bytes, which must outlive them.
 */
#include "mp4/mp4_boxes.h"

#include <algorithm>

namespace larkpin::mp4 {

namespace {

std::uint64_t big_endian(Bytes bytes) {
  std::uint64_t value = 0;
  for (std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

Mp4Result<std::uint64_t> read_field(Bytes payload, std::size_t offset_bytes, std::size_t width_bytes) {
  // The offset is tested first so that the subtraction cannot wrap. In a 20-byte payload a 4-byte
  // field fits at offset 16, but not at 17.
  if (offset_bytes > payload.size() || payload.size() - offset_bytes < width_bytes) {
    return std::unexpected(std::string(texts::kTruncatedMetadata));
  }
  return big_endian(payload.subspan(offset_bytes, width_bytes));
}

}  // namespace

Mp4Result<std::uint16_t> read_be16(Bytes payload, std::size_t offset_bytes) {
  auto field = read_field(payload, offset_bytes, 2);
  if (!field) return std::unexpected(std::move(field.error()));
  return static_cast<std::uint16_t>(*field);
}
Mp4Result<std::uint32_t> read_be32(Bytes payload, std::size_t offset_bytes) {
  auto field = read_field(payload, offset_bytes, 4);
  if (!field) return std::unexpected(std::move(field.error()));
  return static_cast<std::uint32_t>(*field);
}
Mp4Result<std::uint64_t> read_be64(Bytes payload, std::size_t offset_bytes) {
  return read_field(payload, offset_bytes, 8);
}

Mp4Result<std::vector<Mp4Box>> read_mp4_boxes(Bytes range) {
  std::vector<Mp4Box> boxes;
  std::size_t offset = 0;
  while (offset < range.size()) {
    const std::size_t left = range.size() - offset;
    if (left < 4) return std::unexpected(std::string(texts::kTruncatedMetadata));
    if (left < 8) return std::unexpected(std::string(texts::kTruncatedBox));
    std::uint64_t size = big_endian(range.subspan(offset, 4));
    BoxType type{};
    std::copy_n(range.begin() + static_cast<std::ptrdiff_t>(offset) + 4, 4, type.begin());
    std::size_t header = 8;
    if (size == 1) {
      if (left < 16) return std::unexpected(std::string(texts::kTruncatedMetadata));
      size = big_endian(range.subspan(offset + 8, 8));
      header = 16;
      // The 64-bit size includes its 16-byte header, so a smaller value would make whole - header
      // wrap.
      if (size < 16) return std::unexpected(std::string(texts::kTruncatedBox));
    } else if (size == 0) {
      size = left;
    } else if (size < 8) {
      return std::unexpected(std::string(texts::kTruncatedBox));
    }
    // Checked before the narrowing to size_t, which therefore loses nothing. With 24 bytes left
    // and a size of 16, the payload is bytes 8 to 15 and the next box starts at 16.
    if (size > left) return std::unexpected(std::string(texts::kTruncatedBox));
    const auto whole = static_cast<std::size_t>(size);
    boxes.push_back(Mp4Box{type, range.subspan(offset + header, whole - header)});
    offset += whole;
  }
  return boxes;
}

Mp4Result<Bytes> find_mp4_box(Bytes range, BoxType type) {
  // The whole range is split before the search, so a malformed box fails the lookup even when it
  // comes after the wanted one.
  auto boxes = read_mp4_boxes(range);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  for (const Mp4Box& box : *boxes) {
    if (box.box_type == type) return box.payload;
  }
  return std::unexpected(std::string(texts::kMissingMetadata));
}

}  // namespace larkpin::mp4
