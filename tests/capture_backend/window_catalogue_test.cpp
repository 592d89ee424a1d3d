// The window catalogue and the JSON form of its entries.

#include "capture_backend/window_catalogue.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"
#include "support/png_decode.h"

namespace larkpin::capture_backend {
namespace {

using fakes::Bgr;
using fakes::FakeDesktop;
using fakes::FakeWindow;
using platform::ScreenRect;
using platform::WindowHandle;

// Every preview must open with exactly this text. decode_preview refuses one that doesn't and cuts
// it off before the base64 part.
constexpr std::string_view kPrefix = "data:image/png;base64,";

// Gathers six bits per character and emits a byte once eight or more are held. For "TW" the values
// 19 and 22 make twelve bits; the top eight give 77 and four wait for the next character. Decoding
// stops at the first '=', and a character outside the alphabet gives an empty result, not a
// partial one.
std::vector<std::uint8_t> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  int bits = 0, acc = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) return {};
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Spent bits stay in acc above the live ones, so the mask is what cuts the value down to one
      // byte.
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// An absent preview and one with the wrong prefix both come back as nullopt, so a test's
// ASSERT_TRUE on the result covers both before it reads pixels.
std::optional<test_support::DecodedPng> decode_preview(const std::optional<std::string>& preview) {
  if (!preview || !preview->starts_with(kPrefix)) return std::nullopt;
  return test_support::decode_png(base64_decode(std::string_view(*preview).substr(kPrefix.size())));
}

// One fake desktop fills all three roles of CaptureDesktop, so a change a test makes to it is seen
// by the catalogue. It is declared first because capture is constructed from it.
struct CatalogueFixture : ::testing::Test {
  FakeDesktop desktop;
  CaptureDesktop capture{desktop, desktop, desktop};
  void SetUp() override {
    desktop.own_process_id = 1000;
    desktop.image_paths[4242] = "/usr/bin/gedit";
    desktop.image_paths[5000] = "/opt/tools/editor.exe";
  }
  // Windows are added front to back. The reference points at the stored element, so callers alter
  // it in the same statement, before another push_back can move the elements.
  FakeWindow& add(std::int64_t handle, std::string title, ScreenRect rect, std::uint32_t pid = 4242) {
    desktop.windows.push_back(fakes::normal_window(handle, std::move(title), rect, pid));
    return desktop.windows.back();
  }
};

// Windows 2 to 6 each break one eligibility condition and 7 has a blank title, which leaves 1 and
// 8. Their order in the result must be the order in which they were added.
TEST_F(CatalogueFixture, ListsEligibleWindowsInZOrderAndLeavesOutTheOthers) {
  add(1, "Front", ScreenRect{0, 0, 400, 300});
  add(2, "Minimized", ScreenRect{0, 0, 400, 300}).facts.minimized = true;
  add(3, "Palette", ScreenRect{0, 0, 400, 300}).facts.tool_window = true;
  add(4, "Cloaked", ScreenRect{0, 0, 400, 300}).facts.cloaked = true;
  add(5, "", ScreenRect{0, 0, 400, 300});
  // Process 1000 is the fixture's own_process_id, so this window counts as ours.
  add(6, "Larkpin Desktop", ScreenRect{0, 0, 400, 300}, 1000);
  add(7, " \t\u3000", ScreenRect{0, 0, 400, 300});  // blank title: eligible, but no entry
  add(8, "Back", ScreenRect{10, 20, 610, 420}, 5000);
  const auto options = list_capture_windows(capture);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].id, "1");
  EXPECT_EQ(options[0].title, "Front");
  EXPECT_EQ(options[0].app_name, "gedit");
  EXPECT_EQ(options[1].id, "8");
  EXPECT_EQ(options[1].app_name, "editor");
  // The size is the difference of the edges: 610 - 10 = 600 and 420 - 20 = 400.
  EXPECT_EQ(options[1].width, 600u);
  EXPECT_EQ(options[1].height, 400u);
}

TEST_F(CatalogueFixture, EmptyDesktopGivesAnEmptyList) { EXPECT_TRUE(list_capture_windows(capture).empty()); }

TEST_F(CatalogueFixture, TitleIsKeptUntrimmed) {
  add(1, "  Draft  ", ScreenRect{0, 0, 50, 50});
  const auto entry = window_catalogue_entry(capture, WindowHandle{1});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "  Draft  ");
}

// Two ways to have no name: process id 0 means the owner is unknown, while 777 is known but has no
// image path. Both still give an entry.
TEST_F(CatalogueFixture, UnknownProcessGivesAnEmptyAppName) {
  add(1, "a", ScreenRect{0, 0, 50, 50}, 0);
  add(2, "b", ScreenRect{0, 0, 50, 50}, 777);  // no image path known
  EXPECT_EQ(window_catalogue_entry(capture, WindowHandle{1})->app_name, "");
  EXPECT_EQ(window_catalogue_entry(capture, WindowHandle{2})->app_name, "");
}

TEST_F(CatalogueFixture, AnExecutableNameOfInvalidBytesBecomesText) {
  // The \xFF sits in a folder name and drops out with the path. In the stem, \xC0 and \xAF are
  // each invalid, and \xED\xA0\x80 encodes a surrogate, which UTF-8 forbids. Each of these five
  // bytes becomes its own U+FFFD.
  desktop.image_paths[4343] = "/opt/\xFF/ed\xC0\xAFit\xED\xA0\x80.bin";
  add(1, "a", ScreenRect{0, 0, 50, 50}, 4343);
  EXPECT_EQ(window_catalogue_entry(capture, WindowHandle{1})->app_name,
            "ed\xEF\xBF\xBD\xEF\xBF\xBDit\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The shorter side keeps the proportion: 1080 * 320 / 1920 = 180 and 300 * 320 / 1000 = 96. A side
// never falls to 0, which would leave no image to encode.
TEST(ThumbnailSize, LongerSideIsScaledTo320) {
  EXPECT_EQ(thumbnail_size(1920, 1080), (CanvasSize{320, 180}));
  EXPECT_EQ(thumbnail_size(300, 1000), (CanvasSize{96, 320}));
  EXPECT_EQ(thumbnail_size(320, 200), (CanvasSize{320, 200}));
  EXPECT_EQ(thumbnail_size(321, 1), (CanvasSize{320, 1}));
  EXPECT_EQ(thumbnail_size(5000, 2), (CanvasSize{320, 1}));  // 0.128 raised to 1
}

TEST_F(CatalogueFixture, PreviewIsAPngDataUrlOfTheThumbnail) {
  // One flat colour over the whole window, so that scaling can't change the pixel checked below.
  add(1, "Wide", ScreenRect{0, 0, 1920, 1080}).painter = [](std::int32_t, std::int32_t) { return Bgr{30, 20, 10}; };
  add(2, "Tall", ScreenRect{0, 0, 300, 1000});
  const auto options = list_capture_windows(capture);
  ASSERT_EQ(options.size(), 2u);
  const auto wide = decode_preview(options[0].preview);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 320u);
  EXPECT_EQ(wide->height, 180u);
  // The painter gives blue, green, red and the PNG holds red, green, blue, alpha, so 30, 20, 10
  // must come out as 10, 20, 30 and opaque.
  EXPECT_EQ(wide->rgba[0], 10);
  EXPECT_EQ(wide->rgba[1], 20);
  EXPECT_EQ(wide->rgba[2], 30);
  EXPECT_EQ(wide->rgba[3], 255);
  const auto tall = decode_preview(options[1].preview);
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->width, 96u);
  EXPECT_EQ(tall->height, 320u);
  // One render per window, asked for at the full window size; the scaling to 320 comes afterwards.
  ASSERT_EQ(desktop.window_renders.size(), 2u);
  EXPECT_EQ(desktop.window_renders[0].second, (ScreenRect{0, 0, 1920, 1080}));
}

TEST_F(CatalogueFixture, SmallWindowPreviewIsNotScaled) {
  // The window is 320 by 200, so its longer side already has the thumbnail's length. Each pixel
  // encodes its own position, counted from the window's corner and not the screen's.
  add(1, "Small", ScreenRect{5, 5, 325, 205}).painter = [](std::int32_t x, std::int32_t y) {
    return Bgr{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0};
  };
  const auto png = decode_preview(window_catalogue_entry(capture, WindowHandle{1})->preview);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 200u);
  // Pixel x = 9, y = 7 starts at byte (7 * 320 + 9) * 4 = 8996. Both coordinates are below 256, so
  // the painter's casts don't wrap them.
  const std::uint8_t* p = png->rgba.data() + (std::size_t{7} * 320 + 9) * 4;
  EXPECT_EQ(p[1], 7);  // green carries y
  EXPECT_EQ(p[2], 9);  // blue carries x
}

// A window that can't be rendered still gets its entry; only the picture is missing.
TEST_F(CatalogueFixture, AFailedRenderLeavesThePreviewEmpty) {
  add(1, "Stubborn", ScreenRect{0, 0, 100, 100}).refuses_to_render = true;
  const auto entry = window_catalogue_entry(capture, WindowHandle{1});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->preview, std::nullopt);
}

TEST(CaptureWindowOptionJson, KeysInOrderAndNullPreview) {
  // The quotes in the title check the escaping, and the absent preview must appear as null, not as
  // a missing key.
  CaptureWindowOption o{"6699", "Q3 \"report\"", "excel", 1280, 720, std::nullopt};
  EXPECT_EQ(json::compact_text([&](json::Writer& w) { return write_json(w, o); }),
            R"({"id":"6699","title":"Q3 \"report\"","appName":"excel","width":1280,"height":720,"preview":null})");
  o.preview = "data:image/png;base64,AAAA";
  EXPECT_EQ(capture_window_options_json({o}),
            R"([{"id":"6699","title":"Q3 \"report\"","appName":"excel","width":1280,"height":720,)"
            R"("preview":"data:image/png;base64,AAAA"}])");
  EXPECT_EQ(capture_window_options_json({}), "[]");
}

// Only the last dot counts, and a dot that opens the name belongs to the name. A path with no last
// component gives an empty stem.
TEST(ImageFileStem, LastComponentWithoutItsLastExtension) {
  EXPECT_EQ(image_file_stem("/usr/bin/gedit"), "gedit");
  EXPECT_EQ(image_file_stem("/opt/editor.exe"), "editor");
  EXPECT_EQ(image_file_stem("/usr/bin/python3.11"), "python3");
  EXPECT_EQ(image_file_stem("/a/archive.tar.gz"), "archive.tar");
  EXPECT_EQ(image_file_stem("/home/u/.hidden"), ".hidden");
  EXPECT_EQ(image_file_stem("/x/name."), "name");
  EXPECT_EQ(image_file_stem("plain"), "plain");
  EXPECT_EQ(image_file_stem("/"), "");
  EXPECT_EQ(image_file_stem(""), "");
}

}  // namespace
}  // namespace larkpin::capture_backend
