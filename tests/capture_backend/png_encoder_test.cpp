// The PNG encoder and the data URLs: valid 8-bit RGBA files whose pixels
// libpng reads back unchanged.

#include "capture_backend/png_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "capture_backend/data_url.h"
#include "support/png_decode.h"

namespace larkpin::capture_backend {
namespace {

// Encodes generated pixels, decodes the result and compares, then checks fixed byte positions,
// refusals and the base64 text of data URLs. The pixels come from a seeded generator whose
// sequence the C++ standard fixes, so a failure repeats on the next run. Alpha is random as well,
// so an encoder that dropped or premultiplied it would not pass the round trip.
std::vector<std::uint8_t> noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

TEST(PngEncoder, RoundTripsThroughLibpng) {
  for (auto [w, h] : {std::pair{1u, 1u}, std::pair{7u, 3u}, std::pair{320u, 180u}, std::pair{1920u, 5u}}) {
    // The seed follows from the size, so each size gets its own picture: 7 by 3 uses 7 * 31 + 3 =
    // 220.
    const auto px = noise(w, h, w * 31 + h);
    auto png = encode_png_rgba(px, w, h);
    ASSERT_TRUE(png.has_value()) << png.error();
    std::string error;
    const auto decoded = test_support::decode_png(*png, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width, w);
    EXPECT_EQ(decoded->height, h);
    EXPECT_EQ(decoded->bit_depth, 8);
    EXPECT_EQ(decoded->rgba, px);
  }
}

TEST(PngEncoder, SignatureAndHeader) {
  const auto png = encode_png_rgba(noise(2, 3, 1), 2, 3).value();
  // The 8 signature bytes and the whole IHDR chunk of 25: length 4, type 4, data 13, checksum 4.
  // Width and height are big-endian, so for these small sizes the value sits in the last of their
  // four bytes.
  const std::vector<std::uint8_t> head(png.begin(), png.begin() + 33);
  EXPECT_EQ(std::vector<std::uint8_t>(head.begin(), head.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "IHDR");
  EXPECT_EQ(head[16 + 3], 2);   // width
  EXPECT_EQ(head[20 + 3], 3);   // height
  EXPECT_EQ(head[24], 8);       // bit depth
  EXPECT_EQ(head[25], 6);       // RGBA
  // IEND carries no data, so the file ends with its type and then a 4-byte checksum.
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

TEST(PngEncoder, RefusesWhatIsNoImage) {
  const auto px = noise(2, 2, 2);
  EXPECT_FALSE(encode_png_rgba(px, 0, 2).has_value());
  // 2 by 3 pixels need 24 bytes and px has 16: the length must match the stated size.
  EXPECT_FALSE(encode_png_rgba(px, 2, 3).has_value());
  EXPECT_FALSE(encode_png_rgba(px, 0x80000000u, 0).has_value());
}

TEST(PngEncoder, ScratchIsReusedAcrossSizes) {
  const auto big = noise(300, 200, 3);
  const auto small = noise(5, 4, 4);
  // The large picture goes first, so anything it left in a kept buffer would show up in the small
  // one encoded next.
  ASSERT_TRUE(encode_png_rgba(big, 300, 200).has_value());
  const auto png = encode_png_rgba(small, 5, 4).value();
  EXPECT_EQ(test_support::decode_png(png)->rgba, small);
}

TEST(DataUrl, StandardBase64WithPadding) {
  const std::uint8_t bytes[] = {0xFB, 0xFF, 0x00, 'M', 'a'};
  // The lengths cover every remainder modulo 3: one byte left over gives two padding signs, two
  // give one, none gives none. The first bytes are chosen to yield + and /, the two characters in
  // which the standard alphabet differs from the URL-safe one.
  EXPECT_EQ(base64_encode(std::span(bytes, 0)), "");
  EXPECT_EQ(base64_encode(std::span(bytes, 1)), "+w==");
  EXPECT_EQ(base64_encode(std::span(bytes, 2)), "+/8=");
  EXPECT_EQ(base64_encode(std::span(bytes, 3)), "+/8A");
  EXPECT_EQ(base64_encode(std::span(bytes, 5)), "+/8ATWE=");
  EXPECT_EQ(png_data_url(std::span(bytes + 3, 2)), "data:image/png;base64,TWE=");
}

}  // namespace
}  // namespace larkpin::capture_backend
