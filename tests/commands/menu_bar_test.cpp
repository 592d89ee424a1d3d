// The tray: the status table call for call, the cache, the icon colours and
// alpha rule, menu routing and the quit guard.

#include <png.h>

#include <thread>

#include "commands/capture_control.h"
#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// Reports capture statuses through refresh_menu_bar and compares the calls a recording tray
// received, in order, with a table that has one Row per status. The reported side and status are
// cached, and menu routing and the quit guard go by them, the guard also asking the capture
// manager. The icon tests encode small PNG images in memory and check the recoloured pixels or the
// error text. Work started by a menu item may finish after handle_menu_event returns, so those
// tests poll a fake's log before they read it.
struct Row {
  SessionStatus status;
  std::string text, window_text;
  bool window, display, step, pause;
  std::string pause_text;
  bool finish;
  std::string quit_text;
  std::vector<std::string> icon_calls;
};

// A hidden tray gets no new icon, so this list has a single step.
const std::vector<std::string> kHidden = {"visible false"};
// The icon is set before the tray is shown, so it never appears in the previous colour.
const std::vector<std::string> kRed = {"icon 229,72,77", "visible true"};
const std::vector<std::string> kAmber = {"icon 245,165,36", "visible true"};

// Ready offers one start item, because either item would start the target already chosen;
// Completed offers both. Failed has to stay last, since StatusTableCallForCall ends its loops on
// it and names it as kRows[5].
const Row kRows[] = {
    {SessionStatus::Ready, "대상 선택됨", "선택한 대상 녹화 시작", true, false, false, false, "녹화 일시정지", true, "Larkpin 종료", kHidden},
    {SessionStatus::Recording, "녹화 중", "앱 창 녹화 시작", false, false, true, true, "녹화 일시정지", true, "녹화를 마친 후 종료", kRed},
    {SessionStatus::Paused, "일시정지됨", "앱 창 녹화 시작", false, false, false, true, "녹화 계속하기", true, "녹화를 마친 후 종료", kAmber},
    {SessionStatus::Finalizing, "저장 중", "앱 창 녹화 시작", false, false, false, false, "녹화 일시정지", false, "녹화를 마친 후 종료", kAmber},
    {SessionStatus::Completed, "녹화 완료", "앱 창 녹화 시작", true, true, false, false, "녹화 일시정지", false, "Larkpin 종료", kHidden},
    {SessionStatus::Failed, "녹화 오류", "앱 창 녹화 시작", false, false, false, false, "녹화 일시정지", true, "Larkpin 종료", kHidden},
};

std::string on(bool b) { return b ? "true" : "false"; }

// Lists the calls in the order the tray must receive them: ten that each status makes, then the
// row's icon steps. Recording gives twelve calls, Ready eleven.
std::vector<std::string> expected_calls(const Row& r) {
  std::vector<std::string> c = {
      "text larkpin-status 상태 · " + r.text,
      "text larkpin-record-window " + r.window_text,
      "enabled larkpin-record-window " + on(r.window),
      "enabled larkpin-record-display " + on(r.display),
      "enabled larkpin-record-step " + on(r.step),
      "text larkpin-record-pause " + r.pause_text,
      "enabled larkpin-record-pause " + on(r.pause),
      "enabled larkpin-record-finish " + on(r.finish),
      "text larkpin-tray-quit " + r.quit_text,
      "tooltip Larkpin · " + r.text,
  };
  c.insert(c.end(), r.icon_calls.begin(), r.icon_calls.end());
  return c;
}

TEST(MenuBar, BuiltHiddenWithTheTenEntries) {
  Harness h;
  auto tray = h.shell.tray();
  ASSERT_TRUE(tray);
  auto spec = tray->state();
  EXPECT_EQ(spec.id, "larkpin-menu-bar");
  EXPECT_EQ(spec.tooltip, "Larkpin · 대기 중");
  EXPECT_TRUE(spec.menu_on_left_click);
  // The fields are separator, id, text and enabled. The two separators count towards the ten
  // entries and report themselves enabled, with empty id and text.
  const std::vector<std::tuple<bool, std::string, std::string, bool>> entries = {
      {false, "larkpin-status", "상태 · 대기 중", false},
      {true, "", "", true},
      {false, "larkpin-record-window", "앱 창 녹화 시작", true},
      {false, "larkpin-record-display", "화면 전체 녹화 시작", true},
      {false, "larkpin-record-step", "수동 장면 남기기", false},
      {false, "larkpin-record-pause", "녹화 일시정지", false},
      {false, "larkpin-record-finish", "녹화 완료하고 저장", false},
      {true, "", "", true},
      {false, "larkpin-open", "Larkpin 열기", true},
      {false, "larkpin-tray-quit", "Larkpin 종료", true},
  };
  // Stops the test on a wrong count, because the loop below indexes spec.menu by the expected
  // length.
  ASSERT_EQ(spec.menu.size(), entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(spec.menu[k].separator, std::get<0>(entries[k]));
    EXPECT_EQ(spec.menu[k].id, std::get<1>(entries[k]));
    EXPECT_EQ(spec.menu[k].text, std::get<2>(entries[k]));
    EXPECT_EQ(spec.menu[k].enabled, std::get<3>(entries[k]));
  }
  EXPECT_EQ(spec.icon.width, 32u);
  EXPECT_EQ(spec.icon.pixels[0], 0);  // black
  // Building the tray hides it with a single call. No status has been reported yet, which the
  // state keeps apart from Ready.
  EXPECT_EQ(tray->calls(), (std::vector<std::string>{"visible false"}));
  EXPECT_EQ(menu_bar_capture_state(*h.app), (MenuBarReport{CaptureSide::Desktop, std::nullopt}));
}

TEST(MenuBar, StatusTableCallForCall) {
  Harness h;
  auto tray = h.shell.tray();
  for (CaptureSide side : {CaptureSide::Desktop, CaptureSide::Device}) {
    for (const Row& r : kRows) {
      // Drops the calls from building the tray or from the previous row, as the comparison is with
      // the whole list.
      tray->clear_calls();
      refresh_menu_bar(*h.app, side, r.status);
      EXPECT_EQ(tray->calls(), expected_calls(r)) << capture_records::word(r.status);
      EXPECT_EQ(menu_bar_capture_state(*h.app), (MenuBarReport{side, r.status}));
      // The same pair again changes nothing.
      tray->clear_calls();
      refresh_menu_bar(*h.app, side, r.status);
      EXPECT_TRUE(tray->calls().empty());
    }
  }
  // The same status from the other kind of capture is a new pair.
  tray->clear_calls();
  // The loops leave Device and Failed in the cache, so only the side differs here.
  refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Failed);
  EXPECT_EQ(tray->calls(), expected_calls(kRows[5]));
}

TEST(MenuBar, FailingTrayCallsAreSkippedOneByOne) {
  Harness h;
  auto tray = h.shell.tray();
  tray->clear_calls();
  tray->fail_calls("tray gone");
  refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Recording);
  // Every call is still made; the icon step stops at its first failure.
  auto calls = tray->calls();
  // The ten fixed calls and the icon call. The twelfth, visible true, is not tried once the icon
  // call has failed.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls.back(), "icon 229,72,77");
}

// Encodes pixels with libpng's simplified API. The stride of 0 means the rows are packed without
// gaps, and the colour map and its entry count matter only for palette formats.
std::vector<unsigned char> write_png(png_uint_32 format, png_uint_32 w, png_uint_32 h, const void* pixels,
                                     const void* colormap = nullptr, int colormap_entries = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  image.colormap_entries = static_cast<png_uint_32>(colormap_entries);
  png_alloc_size_t size = 0;
  // Without a buffer this call only works out the size needed. The second call writes the image
  // and sets size to the bytes used, so the resize after it trims any surplus. The 0 after size
  // keeps 16-bit samples from being reduced to 8 bits.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

// A pixel's new alpha is its brightest channel scaled by its old alpha, max(r, g, b) * a / 255 in
// whole numbers. So 10, 200, 30 without alpha gives 200, and 64, 64, 64 at alpha 200 gives 50.
TEST(MenuBar, IconAlphaRule) {
  const Rgb amber = kIconAmber;
  struct Case {
    const char* name;
    std::vector<unsigned char> png;
    std::vector<unsigned> alphas;  // expected per pixel
  };
  const unsigned char ga[] = {255, 255, 128, 255, 255, 128, 0, 0};  // grey+alpha pixels
  const unsigned char rgb[] = {255, 255, 255, 0, 0, 0, 10, 200, 30};
  const unsigned char rgba[] = {255, 0, 0, 255, 255, 255, 255, 0, 64, 64, 64, 200};
  // A 16-bit sample comes down to its high byte: 32768 / 256 is 128.
  const unsigned short linear16[] = {65535, 32768};
  // Entry 1 is fully transparent and entry 2 is mid grey, so the pixels 0, 1, 2 must give 255, 0,
  // 128. That works only if the palette and its transparency are resolved before the alpha rule is
  // applied.
  const unsigned char map[] = {255, 255, 255, 255, 0, 0, 0, 0, 128, 128, 128, 255};  // RGBA colormap
  const unsigned char indexed[] = {0, 1, 2};
  std::vector<Case> cases = {
      {"grey with alpha", write_png(PNG_FORMAT_GA, 4, 1, ga), {255, 128, 128, 0}},
      {"rgb", write_png(PNG_FORMAT_RGB, 3, 1, rgb), {255, 0, 200}},
      {"rgba", write_png(PNG_FORMAT_RGBA, 3, 1, rgba), {255, 0, 200 * 64 / 255}},
      {"16-bit grey", write_png(PNG_FORMAT_LINEAR_Y, 2, 1, linear16), {255, 128}},
      {"palette with transparency", write_png(PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_COLORMAP, 3, 1, indexed, map, 3), {255, 0, 128}},
  };
  for (const Case& c : cases) {
    auto image = recolour_png_icon(c.png, amber);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
    // The result has four bytes per pixel whatever the source format, and the indexing below
    // relies on it.
    ASSERT_EQ(image->pixels.size(), c.alphas.size() * 4) << c.name;
    for (std::size_t p = 0; p < c.alphas.size(); ++p) {
      // The colour is 245, 165, 36, the amber the tray calls show. It is written to transparent
      // pixels as well; only alpha carries the shape.
      EXPECT_EQ(image->pixels[p * 4 + 0], 0xF5) << c.name;
      EXPECT_EQ(image->pixels[p * 4 + 1], 0xA5) << c.name;
      EXPECT_EQ(image->pixels[p * 4 + 2], 0x24) << c.name;
      EXPECT_EQ(image->pixels[p * 4 + 3], c.alphas[p]) << c.name << " pixel " << p;
    }
  }
  auto broken = recolour_png_icon(std::vector<unsigned char>{1, 2, 3}, amber);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("menu bar icon metadata is invalid: ")) << broken.error();
  auto truncated = write_png(PNG_FORMAT_RGBA, 3, 1, rgba);
  // Twenty bytes take away the 12-byte end chunk, the 4-byte checksum of the image data and its
  // last 4 bytes. The header stays whole, so the failure comes from decoding and not from the
  // metadata.
  truncated.resize(truncated.size() - 20);
  auto cut = recolour_png_icon(truncated, amber);
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().starts_with("menu bar icon cannot be decoded: ")) << cut.error();

  auto red = decode_menu_bar_icon(kIconRed);
  ASSERT_TRUE(red.has_value());
  EXPECT_EQ(red->width, 32u);
  EXPECT_EQ(red->height, 32u);
  // Pixels with an alpha in between, such as smoothed edges, count in neither total, so the two
  // need not add up to 1024.
  unsigned opaque = 0, clear = 0;
  for (std::size_t p = 0; p < 32 * 32; ++p) {
    if (red->pixels[p * 4 + 3] == 255) ++opaque;
    if (red->pixels[p * 4 + 3] == 0) ++clear;
  }
  EXPECT_GT(opaque, 50u);  // the white mark takes the colour fully
  EXPECT_GT(clear, 50u);   // the transparent background stays transparent
}

// Bytes that end too soon are told apart by where they end: in the header or
// in the image data.
TEST(MenuBar, AnIconThatEndsTooSoonSaysWhere) {
  const unsigned char rgba[] = {255, 0, 0, 255, 255, 255, 255, 0, 64, 64, 64, 200};
  const auto png = write_png(PNG_FORMAT_RGBA, 3, 1, rgba);
  // The PNG signature and header chunk take 33 bytes together, so a cut at 20 falls inside the
  // header, while a cut 20 bytes before the end falls in the image data.
  const std::pair<std::vector<unsigned char>, const char*> cases[] = {
      {{}, "menu bar icon metadata is invalid: unexpected end of file"},
      {{png.begin(), png.begin() + 20}, "menu bar icon metadata is invalid: unexpected end of file"},
      {{png.begin(), png.end() - 20}, "menu bar icon cannot be decoded: unexpected end of file"},
  };
  for (const auto& [bytes, text] : cases) {
    auto image = recolour_png_icon(bytes, kIconAmber);
    ASSERT_FALSE(image.has_value()) << text;
    EXPECT_EQ(image.error(), text) << bytes.size();
  }
}

TEST(MenuBar, QuitGuard) {
  Harness h;
  EXPECT_FALSE(is_capture_active(*h.app));
  h.call("quit_desktop_app");
  EXPECT_EQ(h.shell.exit_requests(), (std::vector<int>{0}));

  refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Recording);
  h.smart->current = sample_snapshot(SessionStatus::Recording);
  // A blocked quit still answers with success; the page learns of the refusal from the event.
  EXPECT_EQ(h.call("quit_desktop_app"), (page_bridge::Answer{true, "null"}));
  handle_menu_event(*h.app, "larkpin-tray-quit");
  // The single 0 is from the quit that was allowed above, so neither blocked attempt has added a
  // request.
  EXPECT_EQ(h.shell.exit_requests(), (std::vector<int>{0}));
  auto events = h.shell.events();
  // One event from the command and one from the tray item, so both ways of quitting pass the same
  // guard.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "desktop://quit-blocked");
    EXPECT_EQ(e.payload, R"({"status":"recording"})");
  }
  auto calls = h.shell.window_calls();
  // Only the first three calls are compared, because the second blocked quit may add its own.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

TEST(MenuBar, QuitGuardSeesACaptureTheCacheNoLongerShows) {
  Harness h;
  h.smart->current = sample_snapshot(SessionStatus::Paused);
  refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Paused);
  // A device capture reports last: the cache now says completed.
  refresh_menu_bar(*h.app, CaptureSide::Device, SessionStatus::Completed);
  EXPECT_TRUE(is_capture_active(*h.app));
  request_quit(*h.app);
  EXPECT_TRUE(h.shell.exit_requests().empty());
  ASSERT_EQ(h.shell.events().size(), 1u);
  // The status sent is the desktop manager's paused, not the completed that the cache holds.
  EXPECT_EQ(h.shell.events()[0].payload, R"({"status":"paused"})");
  // The tray keeps showing the last report.
  EXPECT_EQ(h.shell.tray()->state().menu[0].text, "상태 · 녹화 완료");
}

TEST(MenuBar, QuitAllowedForInactiveStatuses) {
  for (SessionStatus s : {SessionStatus::Ready, SessionStatus::Completed, SessionStatus::Failed}) {
    // A new harness for each status keeps the list of exit requests from carrying over.
    Harness h;
    refresh_menu_bar(*h.app, CaptureSide::Desktop, s);
    request_quit(*h.app);
    EXPECT_EQ(h.shell.exit_requests(), (std::vector<int>{0}));
    EXPECT_TRUE(h.shell.events().empty());
  }
}

TEST(MenuBar, BlockQuitWithoutAReportSaysReady) {
  Harness h(false);
  block_quit(*h.app);
  ASSERT_EQ(h.shell.events().size(), 1u);
  EXPECT_EQ(h.shell.events()[0].payload, R"({"status":"ready"})");
  // The ready in the event is only a fallback for a missing status; blocking the quit does not
  // store it as a report.
  EXPECT_EQ(menu_bar_capture_state(*h.app), (MenuBarReport{CaptureSide::Desktop, std::nullopt}));
}

// Polls up to 500 times with 10 ms between tries, so it gives up after about five seconds and
// returns false, which the callers turn into a failed assertion instead of a hang.
bool wait_until(const std::function<bool()>& done) {
  for (int k = 0; k < 500; ++k) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(MenuBar, MenuRouting) {
  Harness h;
  h.smart->current = sample_snapshot(SessionStatus::Paused);
  refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Paused);
  handle_menu_event(*h.app, "larkpin-record-pause");  // paused: resumes
  ASSERT_TRUE(wait_until([&] { return h.smart->log.calls().size() == 1; }));
  EXPECT_EQ(h.smart->log.calls()[0], "resume_session");

  // The test reports no status between the two presses, so the same item pauses now only if
  // resuming has updated the status it goes by.
  handle_menu_event(*h.app, "larkpin-record-pause");  // now recording: pauses
  ASSERT_TRUE(wait_until([&] { return h.smart->log.calls().size() == 2; }));
  EXPECT_EQ(h.smart->log.calls()[1], "pause_session");

  handle_menu_event(*h.app, "larkpin-record-finish");
  ASSERT_TRUE(wait_until([&] { return h.smart->log.calls().size() == 3; }));
  EXPECT_EQ(h.smart->log.calls()[2], "finalize_session");
  // Finishing also ends the companion's session. It is awaited separately because it lands in
  // another fake's log and may come after the finalize call.
  ASSERT_TRUE(wait_until([&] { return h.companion->log.calls().size() == 1; }));
  EXPECT_EQ(h.companion->log.calls()[0], "end_session");

  // Device flag cached: the device manager takes the step.
  h.device->current = sample_snapshot(SessionStatus::Recording, "dev");
  refresh_menu_bar(*h.app, CaptureSide::Device, SessionStatus::Recording);
  handle_menu_event(*h.app, "larkpin-record-step");
  ASSERT_TRUE(wait_until([&] { return h.device->log.calls().size() == 1; }));
  EXPECT_EQ(h.device->log.calls()[0], "create_manual_step");

  handle_menu_event(*h.app, "larkpin-open");
  handle_menu_event(*h.app, "no-such-item");
  // Read without waiting, so opening the window must be done before handle_menu_event returns. The
  // unknown id adds no window call after it.
  auto calls = h.shell.window_calls();
  EXPECT_EQ(calls.back(), "focus main");
}

TEST(MenuBar, RecordItems) {
  {  // ready: the ready session starts, whatever kind the item names
    Harness h;
    h.smart->current = sample_snapshot(SessionStatus::Ready);
    refresh_menu_bar(*h.app, CaptureSide::Desktop, SessionStatus::Ready);
    handle_menu_event(*h.app, "larkpin-record-display");
    ASSERT_TRUE(wait_until([&] { return !h.smart->log.calls().empty(); }));
    EXPECT_EQ(h.smart->log.calls(), (std::vector<std::string>{"start_recording"}));
  }
  {  // otherwise: a target of the item's kind is selected, then started
    Harness h;
    handle_menu_event(*h.app, "larkpin-record-display");
    // Waits for both calls, since the log may hold only the selection for a moment.
    ASSERT_TRUE(wait_until([&] { return h.smart->log.calls().size() == 2; }));
    EXPECT_EQ(h.smart->log.calls(), (std::vector<std::string>{"select_target", "start_recording"}));
    // A display target carries no window id, and its source names the platform the harness runs
    // as, here Windows.
    EXPECT_EQ(*h.smart->last_request,
              (TargetRequest{TargetKind::Display, std::nullopt,
                             NativeSource::desktop(capture_records::Platform::Windows, TargetKind::Display)}));
  }
  {  // a cancelled choice is silent
    Harness h;
    h.smart->next_error = CaptureCommandError{CaptureErrorCode::PickerCancelled, "취소", Recovery::ChooseAgain};
    handle_menu_event(*h.app, "larkpin-record-window");
    ASSERT_TRUE(wait_until([&] { return !h.smart->log.calls().empty(); }));
    // There is no event to wait for when silence is expected, so the pause gives a wrongly sent
    // one time to arrive before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(h.shell.events().empty());
    EXPECT_TRUE(h.shell.window_calls().empty());
  }
  {  // another failure shows the window and is emitted
    Harness h;
    h.smart->next_error = CaptureCommandError{CaptureErrorCode::InvalidTarget, "창 없음", Recovery::ChooseAgain};
    handle_menu_event(*h.app, "larkpin-record-window");
    ASSERT_TRUE(h.shell.wait_for_events(1, std::chrono::seconds(5)));
    auto e = h.shell.events()[0];
    EXPECT_EQ(e.name, "desktop://menu-bar-capture-failed");
    EXPECT_EQ(e.payload, R"({"code":"invalid_target","message":"창 없음","recovery":"choose_again"})");
    // The test has waited only for the event, so the window must have been brought forward before
    // the event was sent.
    EXPECT_EQ(h.shell.window_calls().back(), "focus main");
  }
}

}  // namespace
}  // namespace larkpin::testing
