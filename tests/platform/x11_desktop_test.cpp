// The X11 window system and frame source under a private Xvfb display, with
// and without a window manager, driven through the capture back-end.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "capture_backend/frame_grab.h"
#include "capture_backend/window_catalogue.h"
#include "capture_backend/window_lookup.h"
#include "platform/linux/desktop/linux_process_info.h"
#include "platform/linux/desktop/x11_frame_source.h"
#include "platform/linux/desktop/x11_window_system.h"
#include "support/png_decode.h"
#include "support/x_redirection.h"
#include "support/x_test_pattern.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace larkpin {
namespace {

using capture_backend::CaptureDesktop;
using capture_backend::ResolvedTarget;
using capture_backend::TargetKind;
using platform::ScreenRect;
using platform::WindowHandle;
using test_support::XTestWindow;
using test_support::XTestWindowOptions;
using test_support::XvfbDisplay;
using namespace std::chrono_literals;

// A window of this very process, as the recorder's own window would be.
class OwnWindow {
 public:
  OwnWindow(const std::string& display, const char* title) {
    c_ = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    w_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, s->root, 50, 50, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::strlen(title), title);
    const char* pid_name = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(pid_name), pid_name), nullptr);
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    xcb_map_window(c_, w_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~OwnWindow() { xcb_disconnect(c_); }
  std::uint32_t id() const { return w_; }

 private:
  xcb_connection_t* c_;
  xcb_window_t w_;
};

enum class Report { Silent, EachOfTheFirstFew };

// The pixels of a canvas region that differ from the test pattern.
int pattern_mismatches(const capture_backend::CapturedFrame& frame, int canvas_x, int canvas_y, int width, int height,
                       int seed, Report report = Report::Silent) {
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p =
          frame.pixels.data() + (static_cast<std::size_t>(canvas_y + y) * frame.canvas_width + canvas_x + x) * 4;
      const auto want = test_support::test_pattern(x, y, seed);
      if (p[0] != want.r || p[1] != want.g || p[2] != want.b || p[3] != 255) {
        if (++mismatches < 5 && report == Report::EachOfTheFirstFew) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
      }
    }
  return mismatches;
}

// Compares a canvas region with the test pattern, pixel for pixel.
void expect_pattern(const capture_backend::CapturedFrame& frame, int canvas_x, int canvas_y, int width, int height,
                    int seed) {
  EXPECT_EQ(pattern_mismatches(frame, canvas_x, canvas_y, width, height, seed, Report::EachOfTheFirstFew), 0);
}

class X11DesktopTest : public ::testing::TestWithParam<XvfbDisplay::WindowManager> {
 protected:
  void SetUp() override {
    std::string error;
    display_ = XvfbDisplay::start(GetParam(), &error);
    ASSERT_TRUE(display_) << error;
    windows_ = std::make_unique<platform::linux_desktop::X11WindowSystem>(display_->name());
    frames_ = std::make_unique<platform::linux_desktop::X11FrameSource>(display_->name());
    ASSERT_TRUE(windows_->connected());
    ASSERT_TRUE(frames_->uses_composite());
    capture_ = std::make_unique<CaptureDesktop>(CaptureDesktop{*windows_, *frames_, processes_});
  }

  XTestWindow open(XTestWindowOptions options) {
    std::string error;
    auto window = XTestWindow::open(display_->name(), options, &error);
    EXPECT_TRUE(window) << error;
    if (!window) throw std::runtime_error(error);
    // A window manager maps, frames and focuses a new window in steps.
    if (display_->has_window_manager()) settle([&] {
      const auto fg = windows_->foreground_window();
      return options.iconic || options.type != "normal" || (fg && fg->value == window->id());
    });
    return std::move(*window);
  }

  // Up to 10 s: a busy machine's window manager can take seconds to map,
  // frame and focus; a ready display answers at once.
  template <class Ready>
  void settle(Ready ready) {
    for (int k = 0; k < 1000 && !ready(); ++k) std::this_thread::sleep_for(10ms);
  }

  ScreenRect client_rect(std::uint32_t id) { return *windows_->window_rects(WindowHandle{id})->window_rect; }

  std::unique_ptr<XvfbDisplay> display_;
  std::unique_ptr<platform::linux_desktop::X11WindowSystem> windows_;
  std::unique_ptr<platform::linux_desktop::X11FrameSource> frames_;
  platform::linux_desktop::LinuxProcessInfo processes_;
  std::unique_ptr<CaptureDesktop> capture_;
};

TEST_P(X11DesktopTest, CatalogueListsTheTestWindowsTopmostFirstAndNotOurOwn) {
  OwnWindow own(display_->name(), "Larkpin Desktop");
  auto alpha = open({.title = "Alpha", .x = 100, .y = 100, .width = 400, .height = 300});
  auto beta = open({.title = "Beta 베타", .x = 600, .y = 200, .width = 640, .height = 360, .pattern_seed = 1});
  const auto options = capture_backend::list_capture_windows(*capture_);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].id, std::to_string(beta.id()));
  EXPECT_EQ(options[0].title, "Beta 베타");
  EXPECT_EQ(options[1].id, std::to_string(alpha.id()));
  EXPECT_EQ(options[1].title, "Alpha");
  EXPECT_EQ(options[1].app_name, "larkpin_x_test_window");
  // The frame a window manager adds is part of the window's bounds.
  EXPECT_GE(options[0].width, 640u);
  EXPECT_GE(options[0].height, 360u);
  if (!display_->has_window_manager()) {
    EXPECT_EQ(options[0].width, 640u);
    EXPECT_EQ(options[0].height, 360u);
  }
  for (const auto& option : options) {
    ASSERT_TRUE(option.preview) << option.title;
    ASSERT_TRUE(option.preview->starts_with("data:image/png;base64,"));
  }
  // Our own window exists and is eligible in every other respect.
  EXPECT_TRUE(windows_->window_exists(WindowHandle{own.id()}));
  EXPECT_FALSE(capture_backend::is_capturable_window(*windows_, WindowHandle{own.id()}, processes_.current_process_id()));
}

TEST_P(X11DesktopTest, DisplayGrabMatchesTheDrawnPixelsExactly) {
  auto window = open({.title = "Pattern", .x = 300, .y = 200, .width = 320, .height = 240, .pattern_seed = 2});
  const auto monitor = capture_backend::display_target_monitor(*windows_);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(windows_->monitor_rect(*monitor), (ScreenRect{0, 0, 1920, 1080}));
  const ResolvedTarget target{*monitor, std::nullopt, 1920, 1080, TargetKind::Display};
  auto frame = capture_backend::grab_target_frame(*capture_, target);
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  EXPECT_EQ(frame->geometry.scale, 1.0);
  const ScreenRect client = client_rect(window.id());
  EXPECT_EQ(client.right - client.left, 320);
  expect_pattern(*frame, client.left, client.top, 320, 240, 2);
}

TEST_P(X11DesktopTest, AnOccludedWindowIsRenderedThroughComposite) {
  auto hidden = open({.title = "Behind", .x = 200, .y = 150, .width = 300, .height = 200, .pattern_seed = 3});
  auto cover = open({.title = "Cover", .x = 100, .y = 50, .width = 700, .height = 500, .colour = 0x2040FF});
  const auto bounds = capture_backend::window_bounds(*windows_, WindowHandle{hidden.id()});
  ASSERT_TRUE(bounds);
  const auto size = capture_backend::rect_pixel_size(*bounds);
  const ResolvedTarget target{WindowHandle{hidden.id()}, static_cast<std::uint32_t>(hidden.pid()), size.width,
                              size.height, TargetKind::Window};
  auto frame = capture_backend::grab_target_frame(*capture_, target);
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  const ScreenRect client = client_rect(hidden.id());
  expect_pattern(*frame, client.left - bounds->left, client.top - bounds->top, 300, 200, 3);
  // The screen itself shows the cover there.
  const auto monitor = capture_backend::display_target_monitor(*windows_);
  auto screen = capture_backend::grab_target_frame(*capture_, {*monitor, std::nullopt, 1920, 1080, TargetKind::Display});
  ASSERT_TRUE(screen.has_value());
  const std::uint8_t* p = screen->pixels.data() + (std::size_t{300} * 1920 + 400) * 4;
  EXPECT_EQ(p[0], 0x20);
  EXPECT_EQ(p[1], 0x40);
  EXPECT_EQ(p[2], 0xFF);
}

// A grab whose pixels are only read is lent them where the source keeps
// them (the shared segment, or the reply of a plain GetImage), and where
// they are not all there (off the screen, outside the window) the grabbed
// image with its black: the same bytes either way.
TEST_P(X11DesktopTest, LentPixelsAreTheGrabbedImageWhicheverWayTheyAreRead) {
  auto window = open({.title = "Pattern", .x = 300, .y = 200, .width = 320, .height = 240, .pattern_seed = 2});
  const auto outer = capture_backend::window_bounds(*windows_, WindowHandle{window.id()});
  ASSERT_TRUE(outer);
  platform::linux_desktop::X11FrameSource plain(display_->name(),
                                                platform::linux_desktop::X11FrameSource::ScreenReadout::PlainGetImage);
  ASSERT_TRUE(frames_->uses_shared_memory());
  ASSERT_FALSE(plain.uses_shared_memory());
  struct Lent {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
  };
  auto keep = [](Lent& lent) {
    return [&lent](const platform::BgrxView& view) {
      lent = Lent{view.width, view.height, {view.bytes.begin(), view.bytes.end()}};
    };
  };
  auto expect_same = [](const auto& grabbed, const auto& lending, const Lent& lent, const ScreenRect& area) {
    ASSERT_TRUE(grabbed.has_value() && lending.has_value()) << area.left << "," << area.top;
    EXPECT_EQ(lent.width, grabbed->width);
    EXPECT_EQ(lent.height, grabbed->height);
    EXPECT_TRUE(lent.bytes == grabbed->bytes) << "area at " << area.left << "," << area.top;
  };
  for (auto* source : {frames_.get(), &plain}) {
    SCOPED_TRACE(source == &plain ? "plain GetImage" : "shared memory");
    for (const ScreenRect area : {ScreenRect{0, 0, 1920, 1080}, ScreenRect{250, 150, 700, 500},
                                  ScreenRect{-40, -30, 200, 100}, ScreenRect{1800, 1000, 2000, 1100}}) {
      Lent lent;
      const auto lending = source->lend_display(area, keep(lent));
      expect_same(source->grab_display(area), lending, lent, area);
    }
    const ScreenRect wider{outer->left - 10, outer->top, outer->right, outer->bottom + 10};
    for (const ScreenRect area : {*outer, wider}) {
      Lent lent;
      const auto lending = source->lend_window(WindowHandle{window.id()}, area, keep(lent));
      expect_same(source->render_window(WindowHandle{window.id()}, area), lending, lent, area);
    }
  }
}

TEST_P(X11DesktopTest, ToolAndMinimizedWindowsAreLeftOut) {
  auto normal = open({.title = "Normal", .x = 10, .y = 10, .width = 200, .height = 100});
  auto utility = open({.title = "Palette", .x = 300, .y = 10, .width = 100, .height = 100, .type = "utility"});
  std::optional<XTestWindow> iconic;
  if (display_->has_window_manager()) {
    iconic = open({.title = "Minimized", .x = 500, .y = 10, .width = 200, .height = 100, .iconic = true});
    // The window manager marks the window hidden and iconic one after the
    // other, so the wait is for both.
    settle([&] {
      const auto facts = windows_->window_facts(WindowHandle{iconic->id()}).value_or(platform::WindowFacts{});
      return facts.visible && facts.minimized;
    });
    const auto facts = windows_->window_facts(WindowHandle{iconic->id()});
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->visible);
    EXPECT_TRUE(facts->minimized);
    EXPECT_EQ(facts->cloaked, false);  // minimized, which is no cloaking
  }
  const auto facts = windows_->window_facts(WindowHandle{utility.id()});
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->tool_window);
  EXPECT_EQ(facts->cloaked, false);  // on the screen
  const auto options = capture_backend::list_capture_windows(*capture_);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].title, "Normal");
  (void)normal;
}

TEST_P(X11DesktopTest, ATitleOfInvalidBytesHasOneReplacementPerBrokenSequence) {
  // A surrogate half, an overlong slash and a cut-off emoji, as a careless
  // program may set them.
  auto window = open({.title = "a\xED\xA0\x80 \xC0\xAF \xF0\x9F\x98", .x = 10, .y = 10, .width = 200, .height = 100});
  const auto facts = windows_->window_facts(WindowHandle{window.id()});
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->title, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST_P(X11DesktopTest, ForegroundWindowIsTheDefaultTargetWithAWindowManagerOnly) {
  OwnWindow own(display_->name(), "Larkpin Desktop");
  auto first = open({.title = "First", .x = 10, .y = 10, .width = 200, .height = 100});
  auto second = open({.title = "Second", .x = 300, .y = 10, .width = 200, .height = 100});
  const auto chosen = capture_backend::first_capturable_window(*capture_);
  if (display_->has_window_manager()) {
    EXPECT_EQ(windows_->foreground_window(), WindowHandle{second.id()});
    EXPECT_EQ(chosen, WindowHandle{second.id()});
    EXPECT_EQ(windows_->window_below(WindowHandle{second.id()}), WindowHandle{first.id()});
  } else {
    EXPECT_EQ(windows_->foreground_window(), std::nullopt);  // unknown without a window manager
    EXPECT_EQ(chosen, std::nullopt);
  }
}

TEST_P(X11DesktopTest, WindowUnderAPointAndWindowIds) {
  auto back = open({.title = "Back", .x = 100, .y = 100, .width = 300, .height = 300});
  auto front = open({.title = "Front", .x = 200, .y = 200, .width = 300, .height = 300, .set_pid = false});
  EXPECT_EQ(windows_->top_level_window_at({250, 250}), WindowHandle{front.id()});
  EXPECT_EQ(windows_->top_level_window_at({150, 150}), WindowHandle{back.id()});
  EXPECT_EQ(windows_->top_level_window_at({1800, 1000}), std::nullopt);
  EXPECT_EQ(windows_->window_process_id(WindowHandle{back.id()}), static_cast<std::uint32_t>(back.pid()));
  EXPECT_EQ(windows_->window_process_id(WindowHandle{front.id()}), 0u);  // no _NET_WM_PID
  EXPECT_EQ(capture_backend::parse_window_id(*windows_, std::to_string(back.id())), WindowHandle{back.id()});
  EXPECT_EQ(capture_backend::parse_window_id(*windows_, "+" + std::to_string(front.id())), WindowHandle{front.id()});
  back.close();
  settle([&] { return !windows_->window_exists(WindowHandle{back.id()}); });
  EXPECT_EQ(capture_backend::parse_window_id(*windows_, std::to_string(back.id())), std::nullopt);
  const ResolvedTarget gone{WindowHandle{back.id()}, 1, 300, 300, TargetKind::Window};
  EXPECT_EQ(capture_backend::grab_target_frame(*capture_, gone).error(), capture_backend::CaptureError::target_closed());
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, X11DesktopTest,
                         ::testing::Values(XvfbDisplay::WindowManager::None, XvfbDisplay::WindowManager::Openbox),
                         [](const auto& info) {
                           return info.param == XvfbDisplay::WindowManager::None ? "NoWindowManager" : "Openbox";
                         });

// openbox unmaps the windows of a desktop not shown and marks them iconic,
// as it does a minimized one, but keeps their geometry: such a window is
// cloaked, not minimized, and the point where it was holds no window.
class X11OnTwoDesktops : public X11DesktopTest {
 protected:
  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(test_support::run_program(argv, display_->environment()), 0);
  }
  platform::WindowFacts facts_of(const XTestWindow& window) {
    return windows_->window_facts(WindowHandle{window.id()}).value_or(platform::WindowFacts{});
  }
};

TEST_P(X11OnTwoDesktops, AWindowOnTheDesktopNotShownIsCloakedAndNotUnderItsPoint) {
  if (!test_support::program_available("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto window = open({.title = "Elsewhere", .x = 100, .y = 100, .width = 300, .height = 200, .set_pid = false});
  const auto shown = facts_of(window);
  EXPECT_EQ(shown.cloaked, false);
  EXPECT_FALSE(shown.minimized);
  EXPECT_EQ(windows_->top_level_window_at({200, 200}), WindowHandle{window.id()});

  xdotool({"set_desktop", "1"});
  settle([&] { return facts_of(window).cloaked == true; });
  const auto elsewhere = facts_of(window);
  EXPECT_EQ(elsewhere.cloaked, true);
  EXPECT_TRUE(elsewhere.visible);
  EXPECT_FALSE(elsewhere.minimized);
  EXPECT_EQ(windows_->top_level_window_at({200, 200}), std::nullopt);
  EXPECT_TRUE(capture_backend::window_bounds(*windows_, WindowHandle{window.id()}));  // the geometry is kept
  EXPECT_TRUE(capture_backend::list_capture_windows(*capture_).empty());

  xdotool({"set_desktop", "0"});
  // The window manager maps the window and updates its state in separate
  // steps; wait for the last of them.
  settle([&] {
    return facts_of(window).cloaked == false && capture_backend::list_capture_windows(*capture_).size() == 1u;
  });
  EXPECT_EQ(facts_of(window).cloaked, false);
  EXPECT_EQ(windows_->top_level_window_at({200, 200}), WindowHandle{window.id()});
  EXPECT_EQ(capture_backend::list_capture_windows(*capture_).size(), 1u);
}

TEST_P(X11OnTwoDesktops, AMinimizedWindowIsMinimizedNotCloakedAndListedOnlyOnceShownAgain) {
  if (!test_support::program_available("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto window = open({.title = "Minimized", .x = 100, .y = 100, .width = 300, .height = 200});
  xdotool({"windowminimize", std::to_string(window.id())});
  settle([&] { return facts_of(window).minimized; });
  EXPECT_TRUE(facts_of(window).minimized);
  EXPECT_EQ(facts_of(window).cloaked, false);
  EXPECT_EQ(windows_->top_level_window_at({200, 200}), std::nullopt);

  xdotool({"windowactivate", std::to_string(window.id())});
  // Listed again only once it can be grabbed: never while the window manager
  // has taken the minimized mark off but not yet mapped it.
  settle([&] { return !capture_backend::list_capture_windows(*capture_).empty(); });
  const ResolvedTarget target{WindowHandle{window.id()}, std::nullopt, 302, 221, TargetKind::Window};
  EXPECT_TRUE(capture_backend::grab_target_frame(*capture_, target).has_value());
}

INSTANTIATE_TEST_SUITE_P(Openbox, X11OnTwoDesktops, ::testing::Values(XvfbDisplay::WindowManager::OpenboxTwoDesktops),
                         [](const auto&) { return "TwoDesktops"; });

// A window manager in a few requests: the check window that says one runs,
// the state it gives the windows it manages, a frame for some of them, and
// only the lists it is told to publish (xfwm4 publishes no stacking list
// while a single client is mapped).
class WindowManagerStandIn {
 public:
  explicit WindowManagerStandIn(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    check_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (xcb_window_t w : {root_, check_}) set(w, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {check_});
  }
  ~WindowManagerStandIn() { xcb_disconnect(c_); }

  void manage(std::uint32_t client) {
    constexpr std::uint32_t kNormalState = 1;
    set(client, "WM_STATE", atom("WM_STATE"), {kNormalState, XCB_NONE});
    xcb_change_save_set(c_, XCB_SET_MODE_INSERT, client);  // back to the root when the stand-in goes
  }
  void frame(std::uint32_t client) {
    const xcb_window_t frame = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, frame, root_, 0, 0, 800, 600, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_reparent_window(c_, client, frame, 4, 20);
    xcb_map_window(c_, frame);
  }
  void raise(std::uint32_t window) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  void publish_client_list(const std::vector<std::uint32_t>& clients) {
    set(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, clients);
  }
  // Every request above has reached the server.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  std::uint32_t check_window() const { return check_; }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }
  void set(xcb_window_t window, const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_window_t check_;
};

TEST(X11UnderAWindowManagerWithoutAStackingList, WindowsAreListedTopmostFirstInTheStackingOfTheTree) {
  struct Case {
    const char* name;
    bool client_list;
    bool beta_managed;                 // its frame leads to it
    std::vector<std::string> listed;   // from the top; "check" is the window manager's check window
  };
  // Mapped alpha, beta, gamma; beta framed, which puts it on top; alpha
  // raised above all: alpha, beta, gamma from the top, the reverse of the
  // order of mapping the client list keeps.
  const Case cases[] = {
      {"a client list only", true, true, {"Alpha", "Beta", "Gamma"}},
      // Every child of the root counts, the check window too.
      {"no list at all", false, true, {"Alpha", "Beta", "check", "Gamma"}},
      {"a listed client its frame does not lead to", true, false, {"Alpha", "Gamma", "Beta"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto display = XvfbDisplay::start(XvfbDisplay::WindowManager::None, &error);
    ASSERT_TRUE(display) << error;
    std::map<std::string, std::int64_t> ids;
    std::vector<XTestWindow> opened;
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
      auto window = XTestWindow::open(display->name(), {.title = title, .x = 10, .y = 10, .set_pid = false}, &error);
      ASSERT_TRUE(window) << error;
      ids[title] = window->id();
      opened.push_back(std::move(*window));
    }
    platform::linux_desktop::X11WindowSystem windows(display->name());
    platform::linux_desktop::X11FrameSource frames(display->name());
    platform::linux_desktop::LinuxProcessInfo processes;
    const CaptureDesktop desktop{windows, frames, processes};

    WindowManagerStandIn manager(display->name());
    ids["check"] = manager.check_window();
    for (const char* title : {"Alpha", "Beta", "Gamma"}) {
      if (title != std::string("Beta") || c.beta_managed) manager.manage(ids[title]);
    }
    manager.frame(ids["Beta"]);
    manager.raise(ids["Alpha"]);
    if (c.client_list) manager.publish_client_list({opened[0].id(), opened[1].id(), opened[2].id()});
    manager.sync();

    std::vector<std::int64_t> expected;
    std::vector<std::string> titles;
    for (const std::string& name : c.listed) {
      expected.push_back(ids[name]);
      if (name != "check") titles.push_back(name);
    }
    std::vector<std::int64_t> listed;
    for (WindowHandle window : windows.top_level_windows()) listed.push_back(window.value);
    EXPECT_EQ(listed, expected);
    std::vector<std::string> options;
    for (const auto& option : capture_backend::list_capture_windows(desktop)) options.push_back(option.title);
    EXPECT_EQ(options, titles);
  }
}

// Made, the frame source has not reached the display: the windows are
// redirected only from its first use on, and one covered already by then is
// read whole all the same.
TEST(X11FrameSourceSetUp, WaitsForTheFirstUseAndThenReadsACoveredWindowWhole) {
  std::string error;
  auto display = XvfbDisplay::start(XvfbDisplay::WindowManager::None, &error);
  ASSERT_TRUE(display) << error;
  auto hidden = XTestWindow::open(display->name(), {.title = "Behind", .x = 200, .y = 150, .width = 300,
                                                    .height = 200, .pattern_seed = 3}, &error);
  ASSERT_TRUE(hidden) << error;
  auto cover = XTestWindow::open(display->name(), {.title = "Cover", .x = 100, .y = 50, .width = 700, .height = 500,
                                                   .colour = 0x2040FF}, &error);
  ASSERT_TRUE(cover) << error;
  platform::linux_desktop::X11WindowSystem windows(display->name());
  platform::linux_desktop::X11FrameSource frames(display->name());
  platform::linux_desktop::LinuxProcessInfo processes;
  const CaptureDesktop desktop{windows, frames, processes};
  EXPECT_FALSE(test_support::window_redirected(display->name(), hidden->id()));

  const auto bounds = capture_backend::window_bounds(windows, WindowHandle{hidden->id()});
  ASSERT_TRUE(bounds);
  const auto size = capture_backend::rect_pixel_size(*bounds);
  const ResolvedTarget target{WindowHandle{hidden->id()}, static_cast<std::uint32_t>(hidden->pid()), size.width,
                              size.height, TargetKind::Window};
  auto frame = capture_backend::grab_target_frame(desktop, target);
  ASSERT_TRUE(frame.has_value()) << frame.error().text();
  EXPECT_TRUE(test_support::window_redirected(display->name(), hidden->id()));
  const ScreenRect client = *windows.window_rects(WindowHandle{hidden->id()})->window_rect;
  const int x = client.left - bounds->left;
  const int y = client.top - bounds->top;
  // The covered window paints its redirected pixels only once the server
  // asks it to, in its own time on a busy machine: until a deadline, each
  // grab looks again.
  for (auto until = std::chrono::steady_clock::now() + 20s;
       pattern_mismatches(*frame, x, y, 300, 200, 3) != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    frame = capture_backend::grab_target_frame(desktop, target);
    ASSERT_TRUE(frame.has_value()) << frame.error().text();
  }
  expect_pattern(*frame, x, y, 300, 200, 3);
}

TEST(X11WithoutADisplay, EveryAnswerIsEmptyAndGrabsFail) {
  platform::linux_desktop::X11WindowSystem windows(":4097");
  platform::linux_desktop::X11FrameSource frames(":4097");
  EXPECT_FALSE(windows.connected());
  EXPECT_TRUE(windows.top_level_windows().empty());
  EXPECT_EQ(windows.primary_monitor(), std::nullopt);
  EXPECT_EQ(frames.grab_display({0, 0, 10, 10}).error(), platform::GrabFailure::ScreenUnavailable);
  EXPECT_EQ(frames.lend_display({0, 0, 10, 10}, [](const platform::BgrxView&) { FAIL() << "nothing to lend"; }).error(),
            platform::GrabFailure::ScreenUnavailable);
  EXPECT_EQ(capture_backend::grab_failure_text(capture_backend::GrabSourceKind::Display,
                                               platform::GrabFailure::ScreenUnavailable),
            "could not open the screen device context");
}

}  // namespace
}  // namespace larkpin
