/*
 * Feeds PNG data to normalize_png_to_rgba and checks the decoded frame or the error. write_png
 * encodes small pixel arrays with libpng in a chosen format, and at reads single pixels of the
 * result. The failure tests use text, empty input and valid files cut short, and expect an error
 * value each time rather than a partly filled frame.
 */
#include "device_capture/bridge/device_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>

namespace larkpin::device_capture {
namespace {

// libpng's own writer, in the colour type under test.
std::vector<std::uint8_t> write_png(std::uint32_t format, std::uint32_t w, std::uint32_t h, const void* pixels,
                                    const void* colormap = nullptr, std::uint32_t colormap_entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = colormap_entries;
  // The writer runs twice: with a null buffer it only reports the size needed, then it fills a
  // buffer of that size. Row stride 0 means tightly packed rows, and the 0 before the pixels keeps
  // 16-bit samples from being reduced to 8 bits.
  png_alloc_size_t size = 0;
  // EXPECT is used because ASSERT returns without a value, which a function returning a vector
  // cannot do.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
  std::vector<std::uint8_t> bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colormap));
  bytes.resize(size);
  return bytes;
}

std::array<std::uint8_t, 4> at(const DeviceFrame& f, std::uint32_t x, std::uint32_t y) {
  const auto* p = f.pixels.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(NormalizePngToRgba, EveryColourTypeBecomesEightBitRgba) {
  const std::uint8_t gray[] = {0, 100, 200, 255, 30, 60};
  auto g = normalize_png_to_rgba(write_png(PNG_FORMAT_GRAY, 3, 2, gray));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 3u);
  EXPECT_EQ(g->height, 2u);
  EXPECT_EQ(g->pixels.size(), 3u * 2 * 4);
  // A grey value is repeated in all three colour channels, and a missing alpha channel becomes
  // 255.
  EXPECT_EQ(at(*g, 1, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
  EXPECT_EQ(g->rotation_degrees, 0);

  const std::uint8_t gray_alpha[] = {10, 20, 30, 40};
  auto ga = normalize_png_to_rgba(write_png(PNG_FORMAT_GA, 2, 1, gray_alpha));
  ASSERT_TRUE(ga.has_value());
  EXPECT_EQ(at(*ga, 1, 0), (std::array<std::uint8_t, 4>{30, 30, 30, 40}));

  // Two RGBA entries, of which the second is half transparent. Pixel (1, 0) has index 1 and must
  // come out as blue with alpha 128, so the palette's transparency has to survive the expansion.
  const std::uint8_t palette[] = {255, 0, 0, 255, 0, 0, 255, 128};
  const std::uint8_t indices[] = {0, 1, 1, 0};
  auto pal = normalize_png_to_rgba(write_png(PNG_FORMAT_RGBA_COLORMAP, 2, 2, indices, palette, 2));
  ASSERT_TRUE(pal.has_value());
  EXPECT_EQ(at(*pal, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(*pal, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 128}));

  // Only the high byte of each sample is kept. 0xFF00 shows the difference: cutting gives 0xFF,
  // while scaling by 255 / 65535 with rounding would give 0xFE.
  const std::uint16_t rgb16[] = {0x1234, 0xABCD, 0xFF00, 0x0001, 0x8000, 0x7FFF};
  auto deep = normalize_png_to_rgba(write_png(PNG_FORMAT_LINEAR_RGB, 2, 1, rgb16));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(at(*deep, 0, 0), (std::array<std::uint8_t, 4>{0x12, 0xAB, 0xFF, 255}));
  EXPECT_EQ(at(*deep, 1, 0), (std::array<std::uint8_t, 4>{0x00, 0x80, 0x7F, 255}));

  // The colours stay as they are next to a nearly transparent alpha of 4, so nothing is multiplied
  // by alpha.
  const std::uint8_t rgba[] = {1, 2, 3, 4};
  auto copied = normalize_png_to_rgba(write_png(PNG_FORMAT_RGBA, 1, 1, rgba));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(at(*copied, 0, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(NormalizePngToRgba, BytesThatAreNoPngAreAnInvalidScreenshot) {
  const std::string text = "error: closed";
  auto result = normalize_png_to_rgba(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, DeviceErrorKind::InvalidScreenshot);
  // Only the prefix is compared, since the text after it describes what went wrong in decoding.
  EXPECT_TRUE(result.error().message().starts_with("invalid screenshot: ")) << result.error().message();

  const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto png = write_png(PNG_FORMAT_RGBA, 2, 1, rgba);
  png.resize(png.size() - 20);  // cut inside the image data
  EXPECT_FALSE(normalize_png_to_rgba(png).has_value());
  EXPECT_FALSE(normalize_png_to_rgba({}).has_value());
}

TEST(NormalizePngToRgba, BytesThatEndTooSoonSaySo) {
  const std::uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto png = write_png(PNG_FORMAT_RGBA, 2, 1, rgba);
  // The cuts leave nothing, the signature with part of the header chunk (8 + 8 + 4 bytes), and a
  // file without its end. The last 20 bytes are the 12-byte IEND chunk, the 4-byte checksum before
  // it and 4 bytes of image data. All three must give the same message.
  const std::vector<std::uint8_t> cuts[] = {{}, {png.begin(), png.begin() + 20}, {png.begin(), png.end() - 20}};
  for (const auto& cut : cuts) {
    auto result = normalize_png_to_rgba(cut);
    ASSERT_FALSE(result.has_value()) << cut.size();
    EXPECT_EQ(result.error().message(), "invalid screenshot: unexpected end of PNG data") << cut.size();
  }
}

}  // namespace
}  // namespace larkpin::device_capture
