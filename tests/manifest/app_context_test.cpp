/*
 * Checks the application context built into the program: names, package data, main window settings
 * and plugin settings, plus version parsing, the default icon and the asset table handed through.
 * The context is built from a table the test supplies, empty where only the identity matters. The
 * icon is held against the shipped PNG, decoded here with libpng.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <vector>

#include "json/writer.h"
#include "manifest/app_context.h"

namespace larkpin::manifest {
namespace {

// Returns an empty vector when the file cannot be opened as PNG, leaving width and height as the
// caller set them.
std::vector<std::uint8_t> decode_png_rgba(const char* path, unsigned& width, unsigned& height) {
  png_image image{};
  // libpng refuses the structure unless this is set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return {};
  // Must come before PNG_IMAGE_SIZE, which works out the buffer from the format: four bytes a
  // pixel here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(AppContext, CarriesTheProgramsIdentity) {
  auto context = build_app_context_on_large_stack(EmbeddedAssetTable{});
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->config.product_name, "Larkpin Desktop");
  EXPECT_EQ(context->config.version, "0.2.5");
  EXPECT_EQ(context->config.identifier, "com.larkpin.desktop");
  EXPECT_EQ(context->package.name, context->config.product_name);
  EXPECT_EQ(context->package.version, (PackageVersion{0, 2, 5, "", ""}));
  EXPECT_EQ(context->package.description, "Larkpin Desktop recorder");
  EXPECT_EQ(context->package.package_name, "larkpin-desktop");
  EXPECT_FALSE(context->app_icon);
  EXPECT_FALSE(context->tray_icon);
  ASSERT_EQ(context->config.windows.size(), 1u);
  const WindowSettings& main = context->config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Larkpin Desktop");
  EXPECT_EQ(main.width, 1040);
  EXPECT_EQ(main.height, 780);
  EXPECT_EQ(main.min_width, 720);
  EXPECT_EQ(main.min_height, 640);
  EXPECT_FALSE(main.max_width);
  EXPECT_EQ(main.url, "index.html");
  ASSERT_EQ(context->config.plugins.size(), 1u);
  EXPECT_EQ(json::to_compact_string(context->config.plugins[0].settings), "{\"desktop\":{\"schemes\":[\"larkpin\"]}}");
}

TEST(AppContext, VersionTextsParseAsSemanticVersions) {
  EXPECT_EQ(PackageVersion::parse("0.2.5"), (PackageVersion{0, 2, 5, "", ""}));
  EXPECT_EQ(PackageVersion::parse("1.10.0-rc.1+build.7"), (PackageVersion{1, 10, 0, "rc.1", "build.7"}));
  // Each text breaks one rule: empty, a part missing, a letter for a number, a leading zero, an
  // empty part, a trailing dot.
  for (const char* bad : {"", "1.2", "1.2.x", "01.2.3", "1..3", "1.2.3."}) EXPECT_FALSE(PackageVersion::parse(bad)) << bad;
}

TEST(AppContext, DefaultWindowIconIsTheShipped32PixelImage) {
  IconImage icon = default_window_icon();
  // 32 x 32 pixels of 4 bytes. The loop below starts at byte 3 and steps by 4, so it visits each
  // alpha value and requires full opacity.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t k = 3; k < icon.rgba.size(); k += 4) ASSERT_EQ(icon.rgba[k], 255);
  EXPECT_EQ(icon.rgba[0], 8);
  EXPECT_EQ(icon.rgba[1], 12);
  EXPECT_EQ(icon.rgba[2], 22);
  unsigned width = 0, height = 0;
  auto png = decode_png_rgba(LARKPIN_ICON_DIR "/32x32.png", width, height);
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  // The form with four iterators also compares lengths, so a short decode cannot pass as a
  // matching prefix.
  EXPECT_TRUE(std::equal(png.begin(), png.end(), icon.rgba.begin(), icon.rgba.end()));
}

TEST(AppContext, TheAssetTableComesBackAsTheProvider) {
  EmbeddedAssetTable table = embedded_asset_table();
  auto context = build_app_context_on_large_stack(table);
  ASSERT_TRUE(context);
  // Equal addresses, not just equal contents: the context must refer to the same slots as the
  // table passed in.
  EXPECT_EQ(context->assets->files.slots.data(), table.files.slots.data());
  EXPECT_EQ(context->assets->list_assets().size(), table.list_assets().size());
}

}  // namespace
}  // namespace larkpin::manifest
