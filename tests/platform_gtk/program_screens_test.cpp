// Every screen of the real program, reached the way a person reaches it: the
// page's own buttons clicked on the display, a real window picked and a real
// click recorded. Each screen is kept as a picture at the window's opening
// size and at its minimum size under the build's test-output/; at both sizes
// its text must fit its boxes, nothing of the stage may show below the step
// bar, every text keeps the page's type, the bars' controls stay whole and
// apart, one-line texts keep their line and clipped labels are whole or
// hidden (the page tests' shared rules),
// and a few facts of the design are read back from the pixels the web engine
// drew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "program_pictures.h"
#include "support/sound_server.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin::testing {
namespace {

// The design's tokens as the web engine draws them in sRGB.
constexpr const char* kPage = "080C16";    // --bg
constexpr const char* kRaised = "10151F";  // --bg-2
constexpr const char* kSignal = "CDE736";  // --sig

struct Size {
  int width;
  int height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
constexpr Size kOpening{1040, 780};
constexpr Size kMinimum{720, 640};

// A shared rule of the page tests, sent through the probe as one line.
std::string page_rule(const std::string& file) {
  std::istringstream in(read_whole(std::string(LARKPIN_PAGE_RULES_DIR) + "/" + file));
  std::string body, line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
    body += line + " ";
  }
  return body;
}

// Numbers of a JSON array of numbers and booleans (true 1, false 0).
std::vector<int> numbers(const std::string& json) {
  std::vector<int> out;
  std::string token;
  auto flush = [&] {
    if (token == "true") out.push_back(1);
    else if (token == "false") out.push_back(0);
    else if (!token.empty()) out.push_back(static_cast<int>(std::lround(std::stod(token))));
    token.clear();
  };
  for (char c : json) {
    if (c == '[' || c == ']' || c == ',') flush();
    else if (c != ' ') token += c;
  }
  flush();
  return out;
}

// Where the design facts of the shown screen can be read: a spot of page
// colour, a raised surface, the enabled primary button, the heading, the
// sheet's width and whether it is narrow, and which families drew the text.
// A spot counts only where the element itself is what the window shows
// there, so a sheet's backdrop over the stage drops the stage's spots.
constexpr const char* kFactsScript =
    "const spot = (el, dx, dy) => { if (!el) return [-1, -1]; const r = el.getBoundingClientRect();"
    "  if (r.width === 0) return [-1, -1];"
    "  const x = Math.round(r.left + dx), y = Math.round(r.top + (dy === 'mid' ? r.height / 2 : dy));"
    "  const hit = document.elementFromPoint(x, y); return hit && (hit === el || el.contains(hit)) ? [x, y] : [-1, -1]; };"
    "const sheet = document.querySelector('.sheet');"
    "const primary = [...document.querySelectorAll('.btn.is-primary')].find(b => !b.disabled && b.getClientRects().length);"
    "const heading = sheet ? sheet.querySelector('.sheet-head h2') : document.querySelector('.stage h1');"
    "const h = heading ? heading.getBoundingClientRect() : { left: -1, top: -1, width: 0, height: 0 };"
    "const families = new Set([...document.fonts].filter(f => f.status === 'loaded').map(f => f.family));"
    "return [...(sheet ? spot(sheet.querySelector('.sheet-foot'), 6, 'mid') : spot(document.querySelector('.stage'), 8, 8)),"
    "  ...(sheet ? spot(sheet, 10, 6) : spot(document.querySelector('.status-bar'), 4, 'mid')),"
    "  ...spot(primary, 6, 'mid'),"
    "  h.left, h.top, h.width, h.height,"
    "  sheet ? sheet.getBoundingClientRect().width : 0, sheet ? sheet.classList.contains('is-narrow') : false,"
    "  families.has('Noto Sans KR Variable'), families.has('Manrope Variable'),"
    "  heading ? getComputedStyle(heading).fontFamily.startsWith('\"Bricolage Grotesque Variable\"') : false];";

constexpr const char* kSettled =
    "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return 1;";

class ProgramScreens : public ProgramFixture {
 public:
  std::optional<test_support::XTestWindow> target_window;
  std::string adb_port;
  std::string main_xid;

  std::unique_ptr<test_support::XvfbDisplay> desktop;

  // The window picker lists what a window manager manages, as on a desktop.
  void start_display() override {
    std::string why;
    desktop = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::Openbox, &why);
    ASSERT_TRUE(desktop) << why;
    display = desktop->name();
  }

  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    // Clear of the main window, which opens centred, so a click reaches it.
    test_support::XTestWindowOptions options;
    options.title = "Larkpin screens window";
    options.x = 40;
    options.y = 60;
    options.width = 360;
    options.height = 300;
    options.colour = 0x3366CC;
    target_window = test_support::XTestWindow::open(display, options, &why);
    ASSERT_TRUE(target_window.has_value()) << why;
    // The device sheet asks the machine's adb, whose server outlives its
    // client: it gets a port of its own and is ended with the test.
    adb_port = std::to_string(20000 + (::getpid() % 20000));
  }

  void TearDown() override {
    if (!adb_port.empty()) tool({"/usr/bin/adb", "kill-server"}, {{"ANDROID_ADB_SERVER_PORT", adb_port}});
    end_group(program);
    program = -1;
    if (target_window) target_window->close();
    ProgramFixture::TearDown();
    desktop.reset();
  }

  void open_program(std::map<std::string, std::string> extra_env = {}) {
    extra_env["ANDROID_ADB_SERVER_PORT"] = adb_port;
    start_program({}, extra_env);
    wait_painted();
    main_xid = xid_of(*this, "main");
    ASSERT_NE(main_xid, "0");
  }

  bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 10000ms) {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
      if (eval("main", "return Boolean(" + condition + ");") == "true") return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Waits for the snapshot that counts the step, then for the screen to show it.
  void wait_step(int count) {
    const std::string counted = "\"stepCount\":" + std::to_string(count);
    bool stepped = false;
    std::string last;
    for (auto until = std::chrono::steady_clock::now() + 15s; !stepped && std::chrono::steady_clock::now() < until;) {
      for (const auto& line : lines_with("event smart-capture-updated ")) {
        stepped = stepped || line.find(counted) != std::string::npos;
        last = line;
      }
      if (!stepped) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(stepped) << "the clicks made no step " << count << "; the last snapshot: " << last;
  }

  // Real clicks in the window that is being captured; several come half a
  // second apart, about as far apart as makes a step of each.
  void click_in_target_window(int clicks = 1) {
    auto [left, top] = origin_of(std::to_string(target_window->id()));
    std::vector<std::string> command{"/usr/bin/xdotool", "mousemove", std::to_string(left + 180), std::to_string(top + 150), "click", "1"};
    for (int i = 1; i < clicks; ++i) command.insert(command.end(), {"sleep", "0.5", "click", "1"});
    tool(command);
    tool({"/usr/bin/xdotool", "mousemove", "1919", "1079"});
  }

  void pick_the_target_window() {
    click_button("앱 창만 녹화", ".stage");
    ASSERT_TRUE(wait_for("[...document.querySelectorAll('.window-tile')].some(t => t.textContent.includes('Larkpin screens window'))"));
    click_button("Larkpin screens window", ".sheet");
    ASSERT_TRUE(wait_beat("mode"));
  }

  bool wait_beat(const std::string& beat) {
    return wait_for("document.querySelector('.stage[data-beat=\"" + beat + "\"]')", 15000ms);
  }

  std::pair<int, int> origin_of(const std::string& xid) {
    auto info = tool({"/usr/bin/xwininfo", "-id", xid}).second;
    auto number_after = [&](const std::string& key) {
      auto at = info.find(key);
      return at == std::string::npos ? -100000 : std::stoi(info.substr(at + key.size()));
    };
    return {number_after("Absolute upper-left X:"), number_after("Absolute upper-left Y:")};
  }

  // Clicks the first shown, enabled button under the scope whose text holds
  // the words, with the pointer, at its centre; the pointer then leaves the
  // window so no hover colour stays on the next screen.
  void click_button(const std::string& words, const std::string& scope = "body") {
    std::string centre = eval("main",
        "const b = [...document.querySelectorAll('" + scope + " button')].find(b => b.textContent.includes('" + words +
        "') && !b.disabled && b.getClientRects().length);"
        "if (!b) return null; b.scrollIntoView({ block: 'nearest' });"
        "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
        "const r = b.getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2;"
        "const hit = document.elementFromPoint(x, y);"
        "return hit && (hit === b || b.contains(hit)) ? [Math.round(x), Math.round(y)] : 'covered';");
    auto xy = numbers(centre);
    ASSERT_EQ(xy.size(), 2u) << "no button \"" << words << "\" to click: " << centre;
    auto [left, top] = origin_of(main_xid);
    ASSERT_EQ(tool({"/usr/bin/xdotool", "mousemove", std::to_string(left + xy[0]), std::to_string(top + xy[1]), "click", "1"}).first, 0);
    rest_pointer();
  }

  // The pointer crosses a bare corner of the page and leaves the window: a
  // window shown over the page meanwhile (the countdown) can keep the page
  // from hearing that the pointer left, and a hover colour would stay.
  void rest_pointer() {
    auto [left, top] = origin_of(main_xid);
    tool({"/usr/bin/xdotool", "mousemove", std::to_string(left + 2), std::to_string(top + 2)});
    tool({"/usr/bin/xdotool", "mousemove", "1919", "1079"});
  }

  void resize_main(Size size) {
    tool({"/usr/bin/xdotool", "windowsize", main_xid, std::to_string(size.width), std::to_string(size.height)});
    std::string want = "[" + std::to_string(size.width) + "," + std::to_string(size.height) + "]";
    std::string got;
    for (int i = 0; i < 50 && got != want; ++i) {
      got = eval("main", "return [innerWidth, innerHeight];");
      if (got != want) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(got, want) << "the main window did not take its new size";
    eval("main", kSettled);
  }

  // Keeps the screen at both sizes and checks what it shows.
  void visit(const std::string& screen) {
    SCOPED_TRACE(screen);
    rest_pointer();
    for (Size size : {kOpening, kMinimum}) {
      resize_main(size);
      auto facts = numbers(eval("main", kFactsScript));
      auto shot = keep_picture(*this, main_xid, "program-screen-" + screen + "-" + size.name());
      Picture picture(*this, shot);
      ASSERT_EQ(facts.size(), 15u);
      check_design(picture, facts, size);
      for (const char* rule : {"overflowingText.js", "stageBelowStepBar.js", "typeFaults.js", "barControlsInWindow.js",
                               "oneLineTexts.js", "clippedLabels.js"}) {
        EXPECT_EQ(eval("main", "return (" + page_rule(rule) + ")();"), "[]") << rule;
      }
    }
    resize_main(kOpening);
  }

  void check_design(const Picture& picture, const std::vector<int>& f, Size size) {
    SCOPED_TRACE(size.name());
    ASSERT_EQ(picture.width(), static_cast<std::uint32_t>(size.width));
    ASSERT_GE(f[0], 0) << "no spot of page colour is shown";
    EXPECT_TRUE(near_colour(picture.colour_at(f[0], f[1]), kPage)) << picture.colour_at(f[0], f[1]);
    ASSERT_GE(f[2], 0) << "no raised surface is shown";
    EXPECT_TRUE(near_colour(picture.colour_at(f[2], f[3]), kRaised)) << picture.colour_at(f[2], f[3]);
    if (f[4] >= 0) {
      EXPECT_TRUE(near_colour(picture.colour_at(f[4], f[5]), kSignal)) << picture.colour_at(f[4], f[5]);
    }
    // The heading's Korean words are drawn, in the display stack.
    ASSERT_GT(f[8], 0) << "no heading";
    EXPECT_GT(picture.colours_in(f[6], f[7], std::min(f[8], 400), f[9]), 10u) << "the heading is not drawn";
    EXPECT_EQ(f[14], 1) << "the heading is not set in the display stack";
    EXPECT_EQ(f[12], 1) << "no Korean face loaded";
    EXPECT_EQ(f[13], 1) << "no body face loaded";
    // A sheet leaves 60px at each side of the narrow window.
    if (f[10] > 0) {
      EXPECT_EQ(f[10], size.width == kMinimum.width ? 600 : (f[11] == 1 ? 620 : 660));
    }
  }
};

TEST_F(ProgramScreens, TheSetupScreensAndSheetsKeepTheDesignAtBothSizes) {
  // A capture that was cut off while recording, with nothing of it kept yet:
  // the target screen lists it for recovery.
  const std::string interrupted = "0b1f6c2e-4d5a-4c3b-9e8f-1a2b3c4d5e6f";
  std::filesystem::create_directories(app_data() / "captures" / interrupted / "assets");
  std::ofstream(app_data() / "captures" / interrupted / "journal.jsonl")
      << "{\"type\":\"session-started\",\"protocol_version\":1,\"session_id\":\"" << interrupted
      << "\",\"project_id\":\"project-" << interrupted
      << "\",\"title\":\"중단된 녹화\",\"created_at\":\"2026-12-15T19:21:05Z\",\"source\":{\"kind\":\"desktop\","
         "\"platform\":\"windows\",\"targetKind\":\"window\"},\"canvas\":{\"width\":1920,\"height\":804,\"framesPerSecond\":30}}\n"
         "{\"type\":\"state-changed\",\"status\":\"ready\"}\n{\"type\":\"state-changed\",\"status\":\"recording\"}\n";
  open_program();
  ASSERT_TRUE(wait_beat("target"));
  ASSERT_TRUE(wait_for("document.querySelector('.stage').textContent.includes('복구 가능한 세션')"));
  visit("target");

  click_button("준비 단계", ".step-bar");
  ASSERT_TRUE(wait_beat("prepare"));
  visit("prepare");
  // The rows name what the program uses on this system, not another system's parts.
  EXPECT_EQ(eval("main", "return [...document.querySelectorAll('.permission-title small')].map(e => e.textContent).join('|');"),
            "\"X11 화면 캡처|X11 입력 감지|AT-SPI 접근성\"");

  // Every permission is granted here, so the preparation screen offers no
  // button that opens the input guide; the test opens it as that button
  // would, through the screen's own callback.
  ASSERT_EQ(eval("main",
                 "const el = document.querySelector('.stage .permission-group');"
                 "let fiber = el[Object.keys(el).find(k => k.startsWith('__reactFiber$'))];"
                 "while (fiber && typeof fiber.memoizedProps?.setInputGuideOpen !== 'function') fiber = fiber.return;"
                 "if (!fiber) return false; fiber.memoizedProps.setInputGuideOpen(true); return true;"),
            "true");
  ASSERT_TRUE(wait_for("document.querySelector('.sheet.is-narrow')"));
  visit("input-guide");
  click_button("닫기", ".sheet-foot");
  ASSERT_TRUE(wait_for("!document.querySelector('.sheet')"));

  click_button("대상 고르기", ".step-bar");
  ASSERT_TRUE(wait_beat("target"));
  click_button("앱 창만 녹화", ".stage");
  ASSERT_TRUE(wait_for("[...document.querySelectorAll('.window-tile')].some(t => t.textContent.includes('Larkpin screens window'))"));
  visit("window-sheet");
  click_button("닫기", ".sheet-foot");
  ASSERT_TRUE(wait_for("!document.querySelector('.sheet')"));

  click_button("모바일 기기 연결", ".stage");
  // The machine's adb answers with no devices; the sheet then stops searching.
  ASSERT_TRUE(wait_for("document.querySelector('.sheet') && ![...document.querySelectorAll('.sheet button')].some(b => b.disabled)", 30000ms));
  visit("device-sheet");
  click_button("닫기", ".sheet-foot");
  ASSERT_TRUE(wait_for("!document.querySelector('.sheet')"));

  click_button("설정", ".status-bar");
  ASSERT_TRUE(wait_for("document.querySelector('.sheet.is-narrow .sheet-section')"));
  visit("settings-sheet");
  EXPECT_EQ(eval("main", "return document.querySelector('.sheet-head p').textContent;"),
            "\"이 PC에만 적용됩니다. 녹화 중에는 저장 위치를 바꿀 수 없습니다.\"");
  click_button("닫기", ".sheet-foot");
  ASSERT_TRUE(wait_for("!document.querySelector('.sheet')"));
}

TEST_F(ProgramScreens, TheCaptureRoadFromATargetWindowToTheSaveScreenKeepsTheDesign) {
  open_program();
  ASSERT_TRUE(wait_beat("target"));
  pick_the_target_window();
  visit("mode-still");
  click_button("영상 클립", ".stage");
  ASSERT_TRUE(wait_for("document.querySelector('.mode-card.is-chosen')?.textContent.includes('영상 클립')"));
  visit("mode-video");
  click_button("사진 스냅", ".stage");
  ASSERT_TRUE(wait_for("document.querySelector('.mode-card.is-chosen')?.textContent.includes('사진 스냅')"));

  // A start delay shows the countdown window before the capture starts.
  click_button("3초 뒤", ".stage");
  ASSERT_TRUE(wait_for("[...document.querySelectorAll('.segmented .is-chosen')].some(b => b.textContent.includes('3초'))"));
  // The page's own wait of the start delay ends the countdown, and a busy
  // machine may load the overlay's window after it: the wait is held until
  // the countdown has been read, then let go.
  eval("main",
       "const timer = window.setTimeout; const held = [];"
       "window.setTimeout = (run, ms, ...rest) => ms === 3000 ? held.push(() => timer(run, 0, ...rest)) : timer(run, ms, ...rest);"
       "window.__larkpinLetTheDelayGo = () => { window.setTimeout = timer; held.forEach(go => go()); return held.length; };"
       "return null;");
  click_button("녹화 시작", ".step-bar");
  ASSERT_TRUE(wait_line("loaded countdown", 60000ms));
  std::string countdown = xid_of(*this, "countdown");
  ASSERT_NE(countdown, "0");
  eval("countdown", kSettled);
  auto dial = numbers(eval("countdown",
      "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "const d = document.querySelector('.countdown-dial').getBoundingClientRect();"
      "const families = new Set([...document.fonts].filter(f => f.status === 'loaded').map(f => f.family));"
      "return [d.left, d.top, d.width, families.has('Noto Sans KR Variable')];"));
  // Read before the picture is taken, while the short countdown still shows.
  std::string countdown_overflow = eval("countdown", "return (" + page_rule("overflowingText.js") + ")();");
  // The overlay is transparent: the picture is the whole screen, as seen.
  Picture overlay(*this, keep_picture(*this, "root", "program-screen-countdown-1920x1080"));
  ASSERT_EQ(dial.size(), 4u);
  EXPECT_EQ(dial[2], 260);
  // The dial's ring is the signal colour; the caption is Korean.
  EXPECT_TRUE(near_colour(overlay.colour_at(dial[0] + dial[2] / 2, dial[1] + 1), kSignal)) << overlay.colour_at(dial[0] + dial[2] / 2, dial[1] + 1);
  EXPECT_EQ(dial[3], 1);
  EXPECT_EQ(countdown_overflow, "[]");
  // The hold mends the race only while the page's delay goes through it:
  // the capture has not started, and exactly the one wait is let go.
  EXPECT_EQ(eval("main", "return document.querySelector('.stage')?.dataset.beat;"), "\"mode\"");
  ASSERT_EQ(eval("main", "return window.__larkpinLetTheDelayGo();"), "1");

  ASSERT_TRUE(wait_beat("record"));
  // A real click in the chosen window makes a step with its picture.
  click_in_target_window();
  wait_step(1);
  ASSERT_TRUE(wait_for("[...document.querySelectorAll('.stage img')].some(i => i.complete && i.naturalWidth > 0)"));
  visit("record");
  // Steps in quick succession after a longer stretch draw the lane's
  // narrowest blocks: each is a small share of the recorded time.
  std::this_thread::sleep_for(14s);
  click_in_target_window(5);
  wait_step(4);
  ASSERT_TRUE(wait_for("document.querySelectorAll('.lane-clips .clip:not(.is-pending)').length >= 4"));
  visit("record-quick-steps");

  click_button("녹화 완료", ".step-bar");
  ASSERT_TRUE(wait_beat("save"));
  visit("save");
}

TEST_F(ProgramScreens, TheVideoRoadShowsItsClipsOnTheRecordAndSaveScreens) {
  // A video capture records the system's sound beside the picture.
  std::string why;
  auto sound = test_support::SoundServer::start(&why);
  ASSERT_TRUE(sound) << why;
  open_program({{"PULSE_SERVER", sound->address()}});
  ASSERT_TRUE(wait_beat("target"));
  pick_the_target_window();
  click_button("영상 클립", ".stage");
  ASSERT_TRUE(wait_for("document.querySelector('.mode-card.is-chosen')?.textContent.includes('영상 클립')"));
  click_button("녹화 시작", ".step-bar");
  ASSERT_TRUE(wait_beat("record"));
  click_in_target_window();
  wait_step(1);
  visit("record-video");

  click_button("녹화 완료", ".step-bar");
  ASSERT_TRUE(wait_beat("save"));
  ASSERT_TRUE(wait_for("document.querySelector('.clip-row')", 20000ms));
  visit("save-video");
}

}  // namespace
}  // namespace larkpin::testing
