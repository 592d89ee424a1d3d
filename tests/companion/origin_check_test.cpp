// Which Origins may open the link, and the value checks of a page event.

#include <gtest/gtest.h>

#include <cmath>

#include "companion/absolute_url.h"
#include "companion/event_checks.h"
#include "companion/origin_check.h"

namespace larkpin::companion {
namespace {

// 32 letters, all between a and p. The refused ids below each break one of these properties:
// length, letter range or lower case.
constexpr const char* kId = "abcdefghijklmnopabcdefghijklmnop";

TEST(CompanionOrigin, OnlyAChromeExtensionOriginIsAccepted) {
  const std::string id = kId;
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"chrome-extension://" + id, true},
      {"chrome-extension://" + id + "/", true},
      {"chrome-extension://" + id + ":99", true},
      {"chrome-extension://" + id + "?q#f", true},
      {"CHROME-EXTENSION://" + id, true},
      {"chrome-extension://ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", false},
      {"chrome-extension://" + id.substr(1), false},
      {"chrome-extension://" + id + "a", false},
      {"chrome-extension://qbcdefghijklmnopabcdefghijklmnop", false},
      {"chrome-extension://zbcdefghijklmnopabcdefghijklmnop", false},
      {"chrome-extension://1bcdefghijklmnopabcdefghijklmnop", false},
      {"chrome-extension://" + id + "/popup.html", false},
      {"chrome-extension://" + id + ":99999", false},
      {"chrome-extension:" + id, false},
      {"https://x", false},
      {"https://" + id, false},
      {"null", false},
      {"", false},
      {"chrome-extension://" + id + "\x7f", false},
      {std::nullopt, false},
  };
  // nullopt stands for a request without an Origin header, which is kept apart from an empty
  // header; both are refused.
  for (const auto& [origin, accepted] : cases) {
    auto found = companion_origin_extension_id(origin ? std::optional<std::string_view>(*origin) : std::nullopt);
    EXPECT_EQ(found.has_value(), accepted) << (origin ? *origin : "(no header)");
    // What comes back must be the bare id, without the port, slash or query of the accepted forms.
    // The test of found is needed because EXPECT_EQ lets the loop continue after a mismatch.
    if (accepted && found) {
      EXPECT_EQ(*found, id);
    }
  }
}

TEST(AbsoluteUrls, ParseAsBrowsersDo) {
  struct Case {
    const char* text;
    std::optional<std::string> scheme;  // none: no absolute URL
  };
  const Case cases[] = {
      {"https://example.com/a?b#c", "https"},
      {"  HTTP://Example.COM  ", "http"},
      {"http://exa\tmple.com", "http"},
      {"file:///etc/passwd", "file"},
      {"chrome://settings", "chrome"},
      {"javascript:alert(1)", "javascript"},
      {"http://", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://host:65536/", std::nullopt},
      {"http://user@/", std::nullopt},
      {"not a url", std::nullopt},
      {"/relative/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto url = parse_absolute_url(c.text);
    EXPECT_EQ(url ? std::optional<std::string>(url->scheme) : std::nullopt, c.scheme) << c.text;
  }
  // The single-dot segment is resolved away, so "/./" and "/" give the same path.
  auto dotted = parse_absolute_url("chrome-extension://abc/./");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->path, "/");
  // The host is lower-cased for https but kept as written for chrome-extension. That agrees with
  // the refusal of the upper-case id in the origin test.
  EXPECT_EQ(parse_absolute_url("https://EXAMPLE.com")->host, std::optional<std::string>("example.com"));
  EXPECT_EQ(parse_absolute_url("chrome-extension://ABC")->host, std::optional<std::string>("ABC"));
}

// Passes every check as it stands, so a case's edit is the sole cause of its refusal. The window
// cases depend on these numbers: the outer width of 1280 makes 1282 the last accepted inner width.
CompanionSemanticEvent valid_event() {
  CompanionSemanticEvent e;
  e.event_id = "e-1";
  e.viewport = {1280, 720, 1};
  e.window_geometry = {0, 0, 1280, 800, 1280, 720};
  return e;
}

TEST(EventChecks, EachCheckAtItsBoundaryInOrder) {
  using Edit = void (*)(CompanionSemanticEvent&);
  struct Case {
    const char* name;
    Edit edit;
    std::optional<std::string_view> failure;
  };
  // Infinity and NaN need their own cases: NaN compares false with everything, so a plain "width
  // <= 0" test would let it through.
  const Case cases[] = {
      {"valid", [](CompanionSemanticEvent&) {}, std::nullopt},
      {"id of 128 bytes", [](CompanionSemanticEvent& e) { e.event_id = std::string(128, 'a'); }, std::nullopt},
      {"id of 129 bytes", [](CompanionSemanticEvent& e) { e.event_id = std::string(129, 'a'); },
       event_refusal::kEventIdLength},
      {"empty id", [](CompanionSemanticEvent& e) { e.event_id.clear(); }, event_refusal::kEventIdLength},
      {"42 Korean letters and 2 bytes",
       [](CompanionSemanticEvent& e) {
         e.event_id.clear();
         // The letter takes 3 bytes in UTF-8, so 42 of them and "ab" make 42 * 3 + 2 = 128 bytes,
         // just within the limit. The limit counts bytes, not letters.
         for (int k = 0; k < 42; ++k) e.event_id += "가";
         e.event_id += "ab";
       },
       std::nullopt},
      {"43 Korean letters",
       [](CompanionSemanticEvent& e) {
         e.event_id.clear();
         // 43 * 3 = 129 bytes, one too many, although there are far fewer than 128 letters.
         for (int k = 0; k < 43; ++k) e.event_id += "가";
       },
       event_refusal::kEventIdLength},
      {"ratio 8", [](CompanionSemanticEvent& e) { e.viewport.device_pixel_ratio = 8; }, std::nullopt},
      {"ratio 8.01", [](CompanionSemanticEvent& e) { e.viewport.device_pixel_ratio = 8.01; }, event_refusal::kViewport},
      {"ratio 0", [](CompanionSemanticEvent& e) { e.viewport.device_pixel_ratio = 0; }, event_refusal::kViewport},
      {"width 0", [](CompanionSemanticEvent& e) { e.viewport.width = 0; }, event_refusal::kViewport},
      {"height infinite", [](CompanionSemanticEvent& e) { e.viewport.height = INFINITY; }, event_refusal::kViewport},
      {"width not a number", [](CompanionSemanticEvent& e) { e.viewport.width = NAN; }, event_refusal::kViewport},
      {"no url", [](CompanionSemanticEvent& e) { e.url.reset(); }, std::nullopt},
      {"https url", [](CompanionSemanticEvent& e) { e.url = "https://example.com/"; }, std::nullopt},
      {"file url", [](CompanionSemanticEvent& e) { e.url = "file:///tmp/x"; }, event_refusal::kUrlScheme},
      {"chrome url", [](CompanionSemanticEvent& e) { e.url = "chrome://settings"; }, event_refusal::kUrlScheme},
      {"no url at all", [](CompanionSemanticEvent& e) { e.url = "not a url"; }, event_refusal::kUrlInvalid},
      {"empty url", [](CompanionSemanticEvent& e) { e.url = ""; }, event_refusal::kUrlInvalid},
      {"inner = outer + 2", [](CompanionSemanticEvent& e) { e.window_geometry.inner_width = 1282; }, std::nullopt},
      {"inner = outer + 2.5",
       [](CompanionSemanticEvent& e) { e.window_geometry.inner_width = 1282.5; }, event_refusal::kWindowGeometry},
      {"outer height 0", [](CompanionSemanticEvent& e) { e.window_geometry.outer_height = 0; },
       event_refusal::kWindowGeometry},
      {"screen position unchecked",
       [](CompanionSemanticEvent& e) { e.window_geometry.screen_x = -1e9; }, std::nullopt},
      {"id before viewport",
       [](CompanionSemanticEvent& e) {
         e.event_id.clear();
         e.viewport.width = 0;
       },
       event_refusal::kEventIdLength},
      {"viewport before url",
       [](CompanionSemanticEvent& e) {
         e.viewport.width = 0;
         e.url = "x";
       },
       event_refusal::kViewport},
      {"url before window",
       [](CompanionSemanticEvent& e) {
         // This URL parses, so it fails by its scheme and not as invalid; the zero inner width
         // must not be reported first.
         e.url = "ftp://x/";
         e.window_geometry.inner_width = 0;
       },
       event_refusal::kUrlScheme},
  };
  for (const Case& c : cases) {
    // A fresh event for each case keeps one edit from leaking into the next.
    CompanionSemanticEvent event = valid_event();
    c.edit(event);
    EXPECT_EQ(event_check_failure(event), c.failure) << c.name;
  }
}

}  // namespace
}  // namespace larkpin::companion
