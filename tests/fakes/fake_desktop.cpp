/*
 * Simulates a desktop, its accessibility service and its input hooks from plain data that a test
 * fills in. Windows are kept in front-to-back order, and hit tests and screen grabs walk that
 * order, so what is grabbed agrees with what is found at a point. Accessibility clients and input
 * hooks are small objects that refer back to their owner and work under its mutex. Input is queued
 * by send and handed to the handler by the thread inside pump, with counters that let a test wait
 * until delivery is finished.
 */
#include "fakes/fake_desktop.h"

#include <algorithm>

namespace larkpin::fakes {

namespace {

// Inverted rectangles count as empty too.
bool non_empty(const platform::ScreenRect& r) { return r.left < r.right && r.top < r.bottom; }

// Left and top are inside, right and bottom are not. With monitors 0..1920 and 1920..3840 side by
// side, x = 1920 belongs only to the second.
bool holds(const platform::ScreenRect& r, double x, double y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Prefers the frame bounds and falls back to the window rectangle when they are absent or empty. A
// window with neither is not drawn or hit.
std::optional<platform::ScreenRect> drawn_bounds(const FakeWindow& w) {
  if (w.rects.frame_bounds && non_empty(*w.rects.frame_bounds)) return w.rects.frame_bounds;
  if (w.rects.window_rect && non_empty(*w.rects.window_rect)) return w.rects.window_rect;
  return std::nullopt;
}

// Takes coordinates relative to the top left of the drawn bounds, so a window's picture moves with
// it. Without a painter it is plain grey.
Bgr paint(const FakeWindow& w, std::int32_t x, std::int32_t y) {
  if (!w.painter) return Bgr{128, 128, 128};
  return w.painter(x, y);
}

// index counts pixels, not bytes: pixel 5 fills bytes 20 to 23, in the order blue, green, red,
// unused.
void put(std::vector<std::uint8_t>& bytes, std::size_t index, Bgr c) {
  bytes[index * 4 + 0] = c.b;
  bytes[index * 4 + 1] = c.g;
  bytes[index * 4 + 2] = c.r;
  bytes[index * 4 + 3] = 0;
}

}  // namespace

FakeWindow normal_window(std::int64_t handle, std::string title, platform::ScreenRect rect,
                         std::uint32_t process_id) {
  FakeWindow w;
  w.handle = platform::WindowHandle{handle};
  w.facts.title = std::move(title);
  w.facts.visible = true;
  w.facts.process_id = process_id;
  w.rects.frame_bounds = rect;
  w.rects.window_rect = rect;
  return w;
}

// The pointer is into windows, so do not keep it across a change to that list.
FakeWindow* FakeDesktop::find(platform::WindowHandle handle) {
  for (auto& w : windows)
    if (w.handle == handle) return &w;
  return nullptr;
}

void FakeDesktop::close_window(platform::WindowHandle handle) {
  std::erase_if(windows, [&](const FakeWindow& w) { return w.handle == handle; });
  // Otherwise foreground_window would go on reporting a window that no longer exists.
  if (foreground == handle) foreground.reset();
}

std::vector<platform::WindowHandle> FakeDesktop::top_level_windows() {
  std::vector<platform::WindowHandle> out;
  for (const auto& w : windows) out.push_back(w.handle);
  return out;
}

bool FakeDesktop::window_exists(platform::WindowHandle window) { return find(window) != nullptr; }

std::optional<platform::WindowFacts> FakeDesktop::window_facts(platform::WindowHandle window) {
  // Queries are counted even when the window is unknown.
  ++facts_queries;
  if (auto* w = find(window)) return w->facts;
  return std::nullopt;
}

std::optional<platform::WindowRects> FakeDesktop::window_rects(platform::WindowHandle window) {
  ++rects_queries;
  if (auto* w = find(window)) return w->rects;
  return std::nullopt;
}

std::uint32_t FakeDesktop::window_process_id(platform::WindowHandle window) {
  if (auto* w = find(window)) return w->facts.process_id;
  return 0;
}

std::optional<platform::WindowHandle> FakeDesktop::foreground_window() { return foreground; }

std::optional<platform::WindowHandle> FakeDesktop::window_below(platform::WindowHandle window) {
  // The next entry in the list is the one below. Writing k + 1 < size avoids the wrap of size - 1
  // on an empty list, and the last window has nothing below it.
  for (std::size_t k = 0; k + 1 < windows.size(); ++k)
    if (windows[k].handle == window) return windows[k + 1].handle;
  return std::nullopt;
}

std::optional<platform::WindowHandle> FakeDesktop::top_level_window_at(platform::ScreenPoint point) {
  for (const auto& w : windows) {
    // Hidden and minimized windows let the point through to whatever is behind them.
    if (!w.facts.visible || w.facts.minimized) continue;
    if (auto b = drawn_bounds(w); b && holds(*b, point.x, point.y)) return w.handle;
  }
  return std::nullopt;
}

std::optional<platform::MonitorHandle> FakeDesktop::monitor_at(platform::ScreenPoint point) {
  for (const auto& m : monitors)
    if (holds(m.rect, point.x, point.y)) return m.handle;
  return std::nullopt;
}

std::optional<platform::MonitorHandle> FakeDesktop::primary_monitor() {
  for (const auto& m : monitors)
    if (m.primary) return m.handle;
  return std::nullopt;
}

std::optional<platform::ScreenRect> FakeDesktop::monitor_rect(platform::MonitorHandle monitor) {
  // A monitor marked as not queryable answers like an unknown one, though monitor_at can still
  // return its handle.
  for (const auto& m : monitors)
    if (m.handle == monitor) return m.queryable ? std::optional(m.rect) : std::nullopt;
  return std::nullopt;
}

// The frontmost shown window covering the point decides the colour. For a window whose bounds
// start at 100, screen x 130 is painted as its own x 30.
Bgr FakeDesktop::screen_pixel(std::int32_t x, std::int32_t y) {
  for (const auto& w : windows) {
    if (!w.facts.visible || w.facts.minimized) continue;
    const auto b = drawn_bounds(w);
    if (b && holds(*b, x, y)) return paint(w, x - b->left, y - b->top);
  }
  return desktop_background;
}

std::expected<platform::BgrxImage, platform::GrabFailure> FakeDesktop::grab_display(platform::ScreenRect area) {
  // Recorded before the failure check, so failed attempts can be counted too.
  display_grabs.push_back(area);
  if (display_failure) return std::unexpected(*display_failure);
  platform::BgrxImage image;
  // Expects right >= left and bottom >= top; a negative difference would wrap to a huge size.
  image.width = static_cast<std::uint32_t>(area.right - area.left);
  image.height = static_cast<std::uint32_t>(area.bottom - area.top);
  // Starting with size_t keeps the product from being computed in 32 bits.
  image.bytes.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::int32_t sx = area.left + static_cast<std::int32_t>(x);
      const std::int32_t sy = area.top + static_cast<std::int32_t>(y);
      // The area may reach past the monitors or cover a gap between them; those pixels get the
      // default colour and not the desktop background.
      const bool on_monitor =
          std::any_of(monitors.begin(), monitors.end(), [&](const FakeMonitor& m) { return holds(m.rect, sx, sy); });
      put(image.bytes, std::size_t{y} * image.width + x, on_monitor ? screen_pixel(sx, sy) : Bgr{});
    }
  return image;
}

// Draws the one window alone: windows in front of it, its minimized state and the monitors play no
// part. Pixels of the area outside its bounds keep the default colour.
std::expected<platform::BgrxImage, platform::GrabFailure> FakeDesktop::render_window(platform::WindowHandle window,
                                                                                     platform::ScreenRect area) {
  window_renders.emplace_back(window, area);
  if (window_failure) return std::unexpected(*window_failure);
  const FakeWindow* w = find(window);
  if (w == nullptr || w->refuses_to_render) return std::unexpected(platform::GrabFailure::Rejected);
  const auto bounds = drawn_bounds(*w);
  platform::BgrxImage image;
  image.width = static_cast<std::uint32_t>(area.right - area.left);
  image.height = static_cast<std::uint32_t>(area.bottom - area.top);
  image.bytes.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::int32_t sx = area.left + static_cast<std::int32_t>(x);
      const std::int32_t sy = area.top + static_cast<std::int32_t>(y);
      Bgr c{};
      if (bounds && holds(*bounds, sx, sy)) c = paint(*w, sx - bounds->left, sy - bounds->top);
      put(image.bytes, std::size_t{y} * image.width + x, c);
    }
  return image;
}

std::optional<std::string> FakeDesktop::image_path(std::uint32_t process_id) {
  auto it = image_paths.find(process_id);
  if (it == image_paths.end()) return std::nullopt;
  return it->second;
}

// --- accessibility ---

class FakeAutomationClient final : public platform::AutomationClient {
 public:
  explicit FakeAutomationClient(FakeAccessibility& owner) : owner_(owner) {}

  std::optional<platform::AccessibleElementFacts> focused_element() override {
    std::lock_guard lock(owner_.mutex_);
    // focused is an index into elements, so one that is out of range counts as no focus.
    if (owner_.queries_fail || !owner_.focused || *owner_.focused >= owner_.elements.size()) return std::nullopt;
    return owner_.elements[*owner_.focused].facts;
  }

  std::optional<platform::AccessibleElementFacts> element_at(std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.queries_fail) return std::nullopt;
    for (const auto& e : owner_.elements) {
      // A hit area set by the test overrides the reported rectangle, so the two can disagree. The
      // first matching element wins, so inner elements must be listed before those that contain
      // them.
      const auto area = e.hit_area ? e.hit_area : e.facts.bounding_rectangle;
      if (area && holds(*area, x, y)) return e.facts;
    }
    return std::nullopt;
  }

 private:
  // Not owned; the FakeAccessibility must outlive its clients.
  FakeAccessibility& owner_;
};

std::unique_ptr<platform::AutomationClient> FakeAccessibility::create_client() {
  std::lock_guard lock(mutex_);
  // Counts attempts, including those that return null because the service is unreachable.
  ++clients_created_;
  if (!service_reachable) return nullptr;
  return std::make_unique<FakeAutomationClient>(*this);
}

int FakeAccessibility::clients_created() const {
  std::lock_guard lock(mutex_);
  return clients_created_;
}

// --- input ---

class FakeInputHooks final : public platform::InputHooks {
 public:
  FakeInputHooks(FakeInputSource& source, platform::InputHookHandler& handler, bool mouse, bool keyboard)
      : source_(source), handler_(handler), mouse_(mouse), keyboard_(keyboard) {}

  // Logs the removal of just the hooks that were installed, which lets a test check that they were
  // released and in what order relative to "quit".
  ~FakeInputHooks() override {
    std::lock_guard lock(source_.mutex_);
    if (mouse_) source_.log_.push_back("remove mouse");
    if (keyboard_) source_.log_.push_back("remove keyboard");
    source_.pumping_ = false;
    source_.changed_.notify_all();
  }

  bool mouse_hook_installed() const override { return mouse_; }
  bool keyboard_hook_installed() const override { return keyboard_; }

  // Blocks the calling thread and delivers notifications in the order they were sent, until
  // post_quit has been called and the queue is empty.
  void pump() override {
    std::unique_lock lock(source_.mutex_);
    source_.pumping_ = true;
    source_.changed_.notify_all();
    for (;;) {
      source_.changed_.wait(lock, [&] { return source_.quit_ || !source_.queue_.empty(); });
      // Quit takes effect only once the queue is drained, so input sent before post_quit still
      // reaches the handler.
      if (source_.queue_.empty() && source_.quit_) break;
      auto notification = std::move(source_.queue_.front());
      source_.queue_.pop_front();
      // The handler runs without the lock, so it may itself call send or post_quit.
      lock.unlock();
      if (auto* m = std::get_if<platform::MouseNotification>(&notification)) {
        // Without the matching hook the notification is dropped, yet still counted below, so
        // wait_until_delivered does not hang on it.
        if (mouse_) handler_.on_mouse(*m);
      } else if (keyboard_) {
        handler_.on_key(std::get<platform::KeyNotification>(notification));
      }
      lock.lock();
      // Counted after the handler returns, so a waiting test knows that its effects are complete.
      ++source_.delivered_;
      source_.changed_.notify_all();
    }
    // Reset so that a later pump on the same source does not return at once.
    source_.quit_ = false;
    // Notifications still queued when the hooks go are dropped.
    source_.delivered_ += source_.queue_.size();
    source_.queue_.clear();
    source_.pumping_ = false;
    source_.changed_.notify_all();
  }

  void post_quit() override {
    std::lock_guard lock(source_.mutex_);
    source_.log_.push_back("quit");
    source_.quit_ = true;
    source_.changed_.notify_all();
  }

 private:
  FakeInputSource& source_;
  platform::InputHookHandler& handler_;
  bool mouse_;
  bool keyboard_;
};

// Availability is copied into the hooks here, so changing the flags later affects only the next
// installation. The source and the handler must outlive the returned object.
std::unique_ptr<platform::InputHooks> FakeInputSource::install_hooks(platform::InputHookHandler& handler) {
  std::lock_guard lock(mutex_);
  ++installs_;
  if (mouse_hook_available) log_.push_back("install mouse");
  if (keyboard_hook_available) log_.push_back("install keyboard");
  return std::make_unique<FakeInputHooks>(*this, handler, mouse_hook_available, keyboard_hook_available);
}

// May be called before a pump is running; the notification waits in the queue.
void FakeInputSource::send(const platform::MouseNotification& notification) {
  std::lock_guard lock(mutex_);
  queue_.push_back(notification);
  ++sent_;
  changed_.notify_all();
}

void FakeInputSource::send(const platform::KeyNotification& notification) {
  std::lock_guard lock(mutex_);
  queue_.push_back(notification);
  ++sent_;
  changed_.notify_all();
}

// Both counts are running totals: after 3 sends and 2 deliveries it waits for one more. It needs a
// thread in pump, and calling it from a handler would block, as the notification in hand is not
// yet counted.
void FakeInputSource::wait_until_delivered() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return delivered_ >= sent_; });
}

std::vector<std::string> FakeInputSource::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

int FakeInputSource::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}

}  // namespace larkpin::fakes
