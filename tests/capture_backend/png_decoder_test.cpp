// The PNG reader: what the encoder writes comes back pixel for pixel, and a
// failure says where it stopped and whether the bytes ran out, which the
// callers word each in their own way.

#include "capture_backend/png_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "capture_backend/png_encoder.h"

namespace larkpin::capture_backend {
namespace {

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t k = 0; k < px.size(); ++k) px[k] = static_cast<std::uint8_t>(k * 7 + k / 5);
  return px;
}

TEST(PngDecoder, ReadsWhatTheEncoderWrote) {
  const auto px = gradient(13, 5);
  auto decoded = read_png_rgba(encode_png_rgba(px, 13, 5).value());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 13u);
  EXPECT_EQ(decoded->height, 5u);
  EXPECT_EQ(decoded->rgba, px);
}

TEST(PngDecoder, AFailureSaysWhereItStoppedAndWhetherTheBytesRanOut) {
  const auto png = encode_png_rgba(gradient(13, 5), 13, 5).value();
  const std::string text = "error: closed";
  using Stage = PngReadFailure::Stage;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Stage stage;
    bool truncated;
  };
  const Case cases[] = {
      {"no bytes", {}, Stage::Header, true},
      {"no PNG", std::vector<std::uint8_t>(text.begin(), text.end()), Stage::Header, false},
      {"cut in the header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20), Stage::Header, true},
      {"cut in the image data", std::vector<std::uint8_t>(png.begin(), png.end() - 20), Stage::Pixels, true},
  };
  for (const Case& c : cases) {
    auto decoded = read_png_rgba(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().stage, c.stage) << c.name;
    EXPECT_EQ(decoded.error().truncated, c.truncated) << c.name;
    // libpng's own words come only with a failure it named.
    EXPECT_EQ(decoded.error().library_text.has_value(), !c.truncated) << c.name;
  }
}

}  // namespace
}  // namespace larkpin::capture_backend
