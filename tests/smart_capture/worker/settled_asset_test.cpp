// The settled picture: how long the settle loop grabs, which frame it keeps,
// how assets are numbered, and which sensitive elements stay remembered.

#include <gtest/gtest.h>

#include "smart_capture/session/session_fixture.h"
#include "smart_capture/worker/settled_asset.h"

namespace larkpin::smart_capture::testing {
namespace {

// GoogleTest builds a new fixture for each test, so the clock, journal and asset list in f start
// over every time. The session already holds one asset before the first capture, and the counts
// below rely on that.
class SettledAsset : public ::testing::Test {
 protected:
  // The session mutex stays locked for the whole settle loop and is released on return, so the
  // tests look at the session only after the capture has ended.
  std::expected<std::string, capture_records::CaptureCommandError> capture(std::optional<UiElement> element = std::nullopt) {
    std::lock_guard lock(f.session->mutex);
    return capture_settled_asset(f.services, f.target, *f.session, element);
  }
  SessionFixture f;
};

TEST_F(SettledAsset, StillScreenIsTakenAfterFourIdenticalGrabs) {
  ASSERT_TRUE(capture());
  // The grab at 0 ms opens the stable run and 300 ms without a change completes it, so the loop
  // stops at the fourth grab.
  EXPECT_EQ(f.backend.grab_times_ms(), (std::vector<std::uint64_t>{0, 100, 200, 300}));
  EXPECT_EQ(f.session->last_asset_at, f.clock.now());
}

TEST_F(SettledAsset, ScreenThatNeverSettlesIsTakenAfterOneAndAHalfSeconds) {
  // Sixteen grabs stay far below 256, so the narrowing cast never wraps and each frame differs
  // from the one before.
  f.backend.set_frame_content([](std::size_t grab) { return static_cast<std::uint8_t>(grab); });
  ASSERT_TRUE(capture());
  const auto grabs = f.backend.grab_times_ms();
  // One grab every 100 ms from 0 to 1500 inclusive makes 16. Running out of time still counts as
  // success.
  EXPECT_EQ(grabs.size(), 16u);
  EXPECT_EQ(grabs.back(), 1500u);
}

TEST_F(SettledAsset, ChangeRestartsTheStableTime) {
  // Changes at the second and third grabs: stable from 200 ms, taken at 500 ms.
  f.backend.set_frame_content([](std::size_t grab) { return static_cast<std::uint8_t>(grab < 3 ? grab : 2); });
  ASSERT_TRUE(capture());
  EXPECT_EQ(f.backend.grab_times_ms().back(), 500u);
}

TEST_F(SettledAsset, AssetIsNumberedAfterThoseBefore) {
  // These four join the fixture's own asset, making five. The id takes the count before the
  // capture, 5, while sequence takes the count after it, 6.
  for (int n = 1; n <= 4; ++n) f.session->assets.push_back(capture_records::NativeAsset{});
  auto id = capture();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "asset-native-0005");
  const auto& asset = f.session->assets.back();
  EXPECT_EQ(asset.sequence, 6u);
  EXPECT_EQ(asset.file_path, "assets/asset-native-0005.png");
  EXPECT_EQ(asset.file_name, "asset-native-0005.png");
  EXPECT_EQ(asset.mime_type, "image/png");
  EXPECT_EQ(asset.width, 800u);
  EXPECT_EQ(asset.capture.rotation_degrees, 0);
  EXPECT_TRUE(std::filesystem::exists((f.session->directory / asset.file_path).whole()));
  EXPECT_EQ(f.journal_types(), std::vector<std::string>{"asset-committed"});
}

TEST_F(SettledAsset, PngThatCannotBeWrittenLeavesTheAssetsAsTheyWere) {
  f.backend.fail_png_with("png encoder broke");
  auto id = capture();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), (capture_records::CaptureCommandError{capture_records::CaptureErrorCode::FileWriteFailed, "png encoder broke", capture_records::Recovery::Retry}));
  EXPECT_EQ(f.session->assets.size(), 1u);
  // The time is set only for a picture that was written, so a failed capture does not pass for a
  // recent one.
  EXPECT_EQ(f.session->last_asset_at, std::nullopt);
}

TEST_F(SettledAsset, ClosedWindowEndsTheCaptureWithTargetClosed) {
  f.backend.close_window(kTargetWindow);
  auto id = capture();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().code, capture_records::CaptureErrorCode::TargetClosed);
}

UiElement element(std::optional<std::string> name, std::optional<FloatRect> bounds) {
  UiElement e;
  e.name = std::move(name);
  e.bounds = bounds;
  e.sensitive = true;
  return e;
}

TEST(UpsertSurface, ReplacesByNameOrIdenticalBoundsElseAppends) {
  const FloatRect here{10, 10, 50, 20};
  const FloatRect there{300, 10, 50, 20};
  std::vector<UiElement> surfaces;
  upsert_surface(surfaces, element("Password", here));
  upsert_surface(surfaces, element("Password", there));  // same name moved: replaced
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].bounds, there);
  // The whole entry is replaced, not merged, so the nameless element also wipes out the stored
  // name.
  upsert_surface(surfaces, element(std::nullopt, there));  // same bounds: replaced
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].name, std::nullopt);
  upsert_surface(surfaces, element("PIN", here));
  // An absent name does not match the nameless entry already stored, so this becomes the third
  // entry.
  upsert_surface(surfaces, element(std::nullopt, std::nullopt));  // nothing to match by
  EXPECT_EQ(surfaces.size(), 3u);
  // The name alone finds the PIN entry, even with no bounds to compare, so the count stays at
  // three.
  upsert_surface(surfaces, element("PIN", std::nullopt));
  EXPECT_EQ(surfaces.size(), 3u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  upsert_surface(surfaces, element(std::nullopt, FloatRect{nan, 10, 50, 20}));
  upsert_surface(surfaces, element(std::nullopt, FloatRect{nan, 10, 50, 20}));  // NaN never matches
  EXPECT_EQ(surfaces.size(), 5u);
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
