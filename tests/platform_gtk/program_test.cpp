// The real program under a private X display: its main window and page, the
// lifecycle around closing, second starts and quitting, the global shortcut,
// the countdown overlay, the content security policy and the asset protocol,
// and the video libraries, which come only once video mode is chosen.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "program_fixture.h"
#include "program_pictures.h"

namespace larkpin::testing {
namespace {

std::string xprop(ProgramFixture& f, const std::string& xid, const std::string& property) {
  return f.tool({"/usr/bin/xprop", "-id", xid, property}).second;
}

class Program : public ProgramFixture {};

// The libraries only video mode needs that the process maps, by file name.
std::set<std::string> video_libraries_mapped(pid_t pid) {
  std::set<std::string> found;
  std::istringstream maps(read_whole("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    for (const char* video : {"libavcodec", "libavformat", "libavutil", "libswresample", "libswscale", "libx264",
                              "libpulse", "larkpin-media"}) {
      if (name.rfind(video, 0) == 0) found.insert(name);
    }
  }
  return found;
}

TEST_F(Program, MapsNoVideoLibraryAfterThePaintUntilVideoModeIsChosen) {
  start_program();
  wait_painted();
  // Whatever start-up left for the main loop after the paint has run by now.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(video_libraries_mapped(program), std::set<std::string>{});
  eval("main", "window.webkit.messageHandlers.larkpin.postMessage(JSON.stringify("
               "{id: 9002, kind: 'invoke', command: 'set_capture_mode', args: {mode: 'video'}})); return 0;");
  std::set<std::string> mapped;
  for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
    mapped = video_libraries_mapped(program);
    if (mapped.contains("larkpin-media.so") && std::ranges::any_of(mapped, [](const std::string& name) {
          return name.starts_with("libavcodec");
        })) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(mapped.contains("larkpin-media.so")) << ::testing::PrintToString(mapped);
  EXPECT_TRUE(std::ranges::any_of(mapped, [](const std::string& name) { return name.starts_with("libavcodec"); }));
  EXPECT_TRUE(program_running());
}

TEST_F(Program, OpensTheMainWindowCentredWithThePagePaintedInItsFonts) {
  start_program();
  wait_painted();
  std::string xid = xid_of(*this, "main");
  auto [code, info] = tool({"/usr/bin/xwininfo", "-id", xid});
  EXPECT_NE(info.find("Width: 1040"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 780"), std::string::npos) << info;
  EXPECT_NE(info.find("Absolute upper-left X:  440"), std::string::npos) << info;  // (1920 - 1040) / 2
  EXPECT_NE(xprop(*this, xid, "WM_NAME").find("\"Larkpin Desktop\""), std::string::npos);

  // Korean and Latin text in the page's own font families: the fonts come
  // from the embedded table through the policy and must load and draw.
  std::string faces = eval("main",
      "const d = document.createElement('div');"
      "d.id = 'probe-text';"
      "d.style.cssText = 'position:fixed;left:40px;top:60px;font:48px \"Noto Sans KR Variable\";color:#fff';"
      "d.textContent = '녹화 준비 Larkpin';"
      "document.body.appendChild(d);"
      // The face is asked for only once the text is laid out; before that
      // the font set is ready at once, with nothing loading.
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "await document.fonts.ready;"
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family).join(',');");
  EXPECT_NE(faces.find("Noto Sans KR Variable"), std::string::npos) << faces;
  auto shot = dir / "main.png";
  // Text pixels: the region of the probe text is not one flat colour. The
  // page has drawn it; on a busy machine the window may show it a little
  // later, so the screen is read again for a while.
  int colour_count = 0;
  for (auto until = std::chrono::steady_clock::now() + 5s; colour_count <= 10 && std::chrono::steady_clock::now() < until;) {
    ASSERT_EQ(tool({"/usr/bin/import", "-window", "root", shot.string()}).first, 0);
    auto [crop_code, colours] = tool({"/usr/bin/convert", shot.string(), "-crop", "500x80+480+200", "-unique-colors",
                                      "-format", "%w", "info:"});
    ASSERT_EQ(crop_code, 0);
    colour_count = std::stoi(colours.empty() ? "0" : colours);
    if (colour_count <= 10) std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(colour_count, 10) << "no text drawn";
  if (const char* keep = std::getenv("LARKPIN_KEEP_SHOT")) std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
}

// The colour of one pixel of a PNG, as "RRGGBB".
std::string pixel_at(ProgramFixture& f, const std::filesystem::path& png, int x, int y) {
  return Picture(f, png).colour_at(x, y);
}

TEST_F(Program, PaintsTheMainWindowInTheDesignColoursAndKeepsAPictureOfIt) {
  start_program();
  wait_painted();
  std::string xid = xid_of(*this, "main");
  eval("main", "await document.fonts.ready; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;");
  auto page_shot = keep_picture(*this, xid, "program-main-window-1040x780");

  // The window's own title bar serves here, so the page's first row is empty
  // and the page colour reaches the window's top edge.
  const std::string page = "080C16";    // --bg
  const std::string raised = "10151F";  // --bg-2
  const std::string signal = "CDE736";  // --sig
  for (auto [x, y] : {std::pair{4, 2}, {520, 2}, {1035, 4}, {20, 400}})
    EXPECT_TRUE(near_colour(pixel_at(*this, page_shot, x, y), page)) << x << "," << y << " " << pixel_at(*this, page_shot, x, y);
  // The status bar at the window's foot is a raised surface.
  for (auto [x, y] : {std::pair{1030, 775}, {300, 775}})
    EXPECT_TRUE(near_colour(pixel_at(*this, page_shot, x, y), raised)) << x << "," << y << " " << pixel_at(*this, page_shot, x, y);

  // A raised surface and a primary button on the page: the web view must
  // resolve the style sheet's OKLCH tokens as the design gives them.
  eval("main",
       "const panel = document.createElement('div');"
       "panel.className = 'panel';"
       "panel.style.cssText = 'position:fixed;left:600px;top:400px;width:240px;height:120px';"
       "const button = document.createElement('button');"
       "button.className = 'btn is-lg is-primary';"
       "button.textContent = '녹화 시작';"
       "button.style.cssText = 'position:fixed;left:600px;top:600px;width:240px';"
       "document.body.append(panel, button);"
       "await document.fonts.ready;"
       "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
       "return 1;");
  auto probe_shot = keep_picture(*this, xid, "program-main-window-surfaces");
  EXPECT_TRUE(near_colour(pixel_at(*this, probe_shot, 720, 470), raised)) << pixel_at(*this, probe_shot, 720, 470);
  EXPECT_TRUE(near_colour(pixel_at(*this, probe_shot, 610, 610), signal)) << pixel_at(*this, probe_shot, 610, 610);
  EXPECT_TRUE(near_colour(pixel_at(*this, probe_shot, 20, 400), page)) << pixel_at(*this, probe_shot, 20, 400);
}

// The markup inside <tag ...> ... </tag> of a style fixture page, as a
// JavaScript string literal, with the page's optional pieces left out.
std::string fixture_markup(const std::string& file, const std::string& open_tag, const std::string& close_tag) {
  std::string html = read_whole(std::filesystem::path(LARKPIN_WEB_FIXTURES_DIR) / file);
  auto begin = html.find(open_tag), end = html.rfind(close_tag);
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  if (begin == std::string::npos || end == std::string::npos) return "''";
  std::string markup = html.substr(begin, end + close_tag.size() - begin);
  for (const std::string placeholder : {"%NOTICE%", "%SHEET%"})
    for (auto at = markup.find(placeholder); at != std::string::npos; at = markup.find(placeholder)) markup.erase(at, placeholder.size());
  std::string literal = "\"";
  for (char c : markup) {
    if (c == '\\' || c == '"') literal += '\\';
    if (c == '\n') {
      literal += "\\n";
      continue;
    }
    literal += c;
  }
  return literal + "\"";
}

// Puts a fixture's markup over the page in place of the application's root.
std::string show_fixture(ProgramFixture& f, const std::string& markup) {
  return f.eval("main",
      "document.documentElement.dataset.platform = 'macos';"
      "document.getElementById('root').hidden = true;"
      "const holder = document.createElement('div');"
      "holder.style.cssText = 'position:fixed;inset:0;overflow:auto';"
      "holder.innerHTML = " + markup + ";"
      "document.body.append(holder);"
      // Faces are asked for only once text is laid out in them.
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "await document.fonts.ready;"
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return [...new Set([...document.fonts].filter(f => f.status === 'loaded').map(f => f.family))].sort().join(',');");
}

TEST_F(Program, DrawsThePageFrameAndTheSharedControlsInTheDesignColoursAndFonts) {
  start_program();
  wait_painted();
  std::string xid = xid_of(*this, "main");
  std::string families = show_fixture(*this, fixture_markup("frame.html", "<main class=\"shell\">", "</main>"));
  for (auto family : {"Bricolage Grotesque Variable", "Manrope Variable", "JetBrains Mono Variable", "Noto Sans KR Variable"})
    EXPECT_NE(families.find(family), std::string::npos) << family << " not loaded: " << families;
  auto frame = keep_picture(*this, xid, "program-frame-1040x780");
  // The page-drawn title bar and the status bar are raised; the beat ruler
  // and the stage around its blocks are the page colour.
  const std::string page = "080C16", raised = "10151F";
  for (auto [x, y] : {std::pair{300, 10}, {1035, 770}})
    EXPECT_TRUE(near_colour(pixel_at(*this, frame, x, y), raised)) << x << "," << y << " " << pixel_at(*this, frame, x, y);
  for (auto [x, y] : {std::pair{1032, 60}, {10, 300}})
    EXPECT_TRUE(near_colour(pixel_at(*this, frame, x, y), page)) << x << "," << y << " " << pixel_at(*this, frame, x, y);
  // The stage heading's Korean text is drawn, not left blank.
  auto [code, colours] = tool({"/usr/bin/convert", frame.string(), "-crop", "600x36+32+122", "-unique-colors", "-format", "%w", "info:"});
  EXPECT_EQ(code, 0);
  EXPECT_GT(std::stoi(colours.empty() ? "0" : colours), 10) << "no heading drawn";

  eval("main", "document.body.lastElementChild.remove(); return 1;");
  show_fixture(*this, fixture_markup("gallery.html", "<div class=\"stage\"", "</body>"));
  keep_picture(*this, xid, "program-controls-1040x780");
}

TEST_F(Program, ClosingTheMainWindowHidesItAndASecondStartHandsOnItsLinks) {
  start_program();
  wait_painted();
  std::string xid = xid_of(*this, "main");
  send("close main");
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program_running());
  EXPECT_NE(tool({"/usr/bin/xwininfo", "-id", xid}).second.find("IsUnMapped"), std::string::npos);

  pid_t second = spawn_process({program_path().string(), "larkpin://import?targetProjectId=p&expectedRevision=3",
                                "LARKPIN://x", "larkpin:/x", "larkpin://"},
                               env_with(), "/dev/null", (dir / "second-stderr.txt").string());
  EXPECT_EQ(wait_exit(second, 10000ms), std::optional<int>(0)) << read_whole(dir / "second-stderr.txt");
  ASSERT_TRUE(wait_line("deep-link larkpin://", 5000ms, 0));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lines_with("deep-link "),
            (std::vector<std::string>{"deep-link larkpin://import?targetProjectId=p&expectedRevision=3",
                                      "deep-link larkpin://"}));
  EXPECT_NE(tool({"/usr/bin/xwininfo", "-id", xid}).second.find("IsViewable"), std::string::npos);
  EXPECT_TRUE(program_running());
}

TEST_F(Program, AnExitRequestWhileRecordingIsRefusedAndGoesThroughOtherwise) {
  start_program();
  wait_painted();
  send("status recording");
  send("exit 0");
  auto blocked = wait_line("event desktop://quit-blocked ");
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(*blocked, "event desktop://quit-blocked {\"status\":\"recording\"}");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(program_running());
  send("status completed");
  send("menu larkpin-tray-quit");
  EXPECT_EQ(wait_exit(program, 10000ms), std::optional<int>(0));
  program = -1;
}

TEST_F(Program, CtrlShiftRGivesOneToggleEvent) {
  start_program();
  wait_painted();
  EXPECT_EQ(tool({"/usr/bin/xdotool", "key", "ctrl+shift+r"}).first, 0);
  ASSERT_TRUE(wait_line("event desktop://shortcut ", 5000ms));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(lines_with("event desktop://shortcut "),
            std::vector<std::string>{"event desktop://shortcut {\"action\":\"toggle\"}"});
}

TEST_F(Program, TheCountdownOverlayCoversTheScreenLetsClicksThroughAndHasNoBridge) {
  start_program();
  wait_painted();
  eval("main", "window.__clicks = 0; document.addEventListener('mousedown', () => window.__clicks++); return 0;");
  eval("main", "window.webkit.messageHandlers.larkpin.postMessage(JSON.stringify("
               "{id: 9001, kind: 'invoke', command: 'show_countdown_overlay', args: {seconds: 3}})); return 0;");
  ASSERT_TRUE(wait_line("answer main window.__larkpin_bridge.resolve(9001, \"null\")"));
  ASSERT_TRUE(wait_line("loaded countdown"));
  std::string xid = xid_of(*this, "countdown");
  ASSERT_NE(xid, "0");
  std::string state = xprop(*this, xid, "_NET_WM_STATE");
  for (auto hint : {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    EXPECT_NE(state.find(hint), std::string::npos) << hint << " in " << state;
  }
  EXPECT_NE(xprop(*this, xid, "WM_HINTS").find("Client accepts input or input focus: False"), std::string::npos);
  auto info = tool({"/usr/bin/xwininfo", "-id", xid}).second;
  EXPECT_NE(info.find("Width: 1920"), std::string::npos) << info;
  EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;
  EXPECT_EQ(eval("countdown", "return typeof (window.webkit && window.webkit.messageHandlers && "
                              "window.webkit.messageHandlers.larkpin);"),
            "\"undefined\"");
  // A click over the main window passes through the overlay to the page below.
  tool({"/usr/bin/xdotool", "mousemove", "900", "500", "click", "1"});
  std::string clicks;
  for (int i = 0; i < 30 && clicks != "1"; ++i) {
    std::this_thread::sleep_for(100ms);
    clicks = eval("main", "return window.__clicks;");
  }
  EXPECT_EQ(clicks, "1");
}

TEST_F(Program, ThePolicyIsSentWithThePageAndBlocksAnInlineScript) {
  start_program();
  wait_painted();
  std::string header = eval("main", "const r = await fetch('/index.html'); return r.headers.get('content-security-policy');");
  EXPECT_NE(header.find("default-src 'self'"), std::string::npos) << header;
  EXPECT_NE(header.find("script-src 'self' 'sha256-"), std::string::npos) << header;
  std::string outcome = eval("main",
      "const seen = [];"
      "document.addEventListener('securitypolicyviolation', e => seen.push(e.effectiveDirective));"
      "const s = document.createElement('script'); s.textContent = 'window.__inline_ran = true;';"
      "document.body.appendChild(s);"
      "await new Promise(r => setTimeout(r, 200));"
      "return [window.__inline_ran === true, seen.join(',')];");
  EXPECT_EQ(outcome, "[false,\"script-src-elem\"]");
  EXPECT_EQ(eval("main", "return (await fetch('/nothing-here.js')).status;"), "404");
}

TEST_F(Program, CapturedImagesLoadFromTheDataFolderOnly) {
  auto png = read_whole(std::filesystem::path(LARKPIN_TEST_DATA_DIR) / "tiny.png");
  std::filesystem::create_directories(app_data() / "captures" / "s1" / "assets");
  std::ofstream(app_data() / "captures" / "s1" / "assets" / "a.png", std::ios::binary) << png;
  std::filesystem::create_directories(dir / "outside");
  std::ofstream(dir / "outside" / "b.png", std::ios::binary) << png;
  start_program();
  wait_painted();
  auto load = [&](const std::filesystem::path& path) {
    return eval("main", "const i = new Image(); i.src = 'asset://localhost/' + encodeURIComponent('" + path.string() +
                            "'); return await new Promise(r => { i.onload = () => r(i.naturalWidth); i.onerror = () => r(-1); });");
  };
  EXPECT_EQ(load(app_data() / "captures" / "s1" / "assets" / "a.png"), "2");
  EXPECT_EQ(load(dir / "outside" / "b.png"), "-1");
}

TEST_F(Program, AFailedSchemeRegistrationIsOneLineOnStandardErrorAndStartUpGoesOn) {
  start_program({}, {{"PATH", "/nonexistent"}});
  wait_painted();
  std::this_thread::sleep_for(300ms);
  // The web engine may add warnings of its own about this test's bare
  // environment; the program's line is there once, whole.
  std::string err = read_whole(dir / "stderr.txt");
  std::string line = "could not register the larkpin:// scheme: cannot run xdg-mime: No such file or directory\n";
  EXPECT_EQ(err.rfind(line, 0), 0u) << err;
  EXPECT_EQ(err.find("could not register", 1), std::string::npos) << err;
  EXPECT_TRUE(program_running());
}

TEST_F(Program, RegistersTheLarkpinSchemeForTheUser) {
  start_program();
  wait_painted();
  auto entry = read_whole(data_home() / "applications" / "larkpin-desktop-url-handler.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/larkpin;"), std::string::npos) << entry;
  std::string mimeapps;
  for (int i = 0; i < 100 && mimeapps.find("x-scheme-handler/larkpin=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    mimeapps = read_whole(dir / "config" / "mimeapps.list");
  }
  EXPECT_NE(mimeapps.find("x-scheme-handler/larkpin=larkpin-desktop-url-handler.desktop"), std::string::npos) << mimeapps;
}

}  // namespace
}  // namespace larkpin::testing

namespace larkpin::testing {
namespace {

TEST_F(Program, WithoutADisplayStartUpStopsWithExitCode101) {
  auto env = env_with();
  env.erase("DISPLAY");
  pid_t pid = spawn_process({program_path().string()}, env, "/dev/null", (dir / "stderr.txt").string());
  EXPECT_EQ(wait_exit(pid, 10000ms), std::optional<int>(101));
  EXPECT_EQ(read_whole(dir / "stderr.txt").rfind("failed to build Larkpin Desktop: ", 0), 0u) << read_whole(dir / "stderr.txt");
}

}  // namespace
}  // namespace larkpin::testing
