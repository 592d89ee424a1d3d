#pragma once
// Splitting a byte range of ISO base media metadata into its boxes, and the
// big-endian fields read out of their payloads. Every failure is one of the
// inspector's texts; nothing here knows which box means what.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace larkpin::mp4 {

using Bytes = std::span<const std::uint8_t>;
// The inspector's failures are texts without a code.
template <class T>
using Mp4Result = std::expected<T, std::string>;

using BoxType = std::array<char, 4>;
constexpr BoxType box_type(const char (&four)[5]) { return {four[0], four[1], four[2], four[3]}; }

struct Mp4Box {
  BoxType box_type{};
  Bytes payload;  // within the range that was split
};

// The boxes of the range in file order; an empty range has none.
Mp4Result<std::vector<Mp4Box>> read_mp4_boxes(Bytes range);
// The payload of the first box of that type among the boxes of the range.
Mp4Result<Bytes> find_mp4_box(Bytes range, BoxType type);

// A field at offset_bytes that does not lie wholly inside the payload is
// "잘린 MP4 메타데이터".
Mp4Result<std::uint16_t> read_be16(Bytes payload, std::size_t offset_bytes);
Mp4Result<std::uint32_t> read_be32(Bytes payload, std::size_t offset_bytes);
Mp4Result<std::uint64_t> read_be64(Bytes payload, std::size_t offset_bytes);

namespace texts {
inline constexpr const char* kTruncatedMetadata = "잘린 MP4 메타데이터";
inline constexpr const char* kTruncatedBox = "잘린 MP4 박스";
inline constexpr const char* kMissingMetadata = "MP4 필수 메타데이터 없음";
}  // namespace texts

}  // namespace larkpin::mp4
