/*
 * Plays the desktop for the session code: a test scripts windows, a display and frame content
 * while the session grabs frames, possibly on another thread. One mutex guards both the script and
 * the records, and a grab wakes the wait functions through a condition variable. Hit tests, point
 * mapping and frames all take their geometry from one helper, so moving a window changes them
 * together. Nothing exists until it is scripted: a window that is unknown or closed yields no
 * bounds, and grabbing it fails as a closed target.
 */
#pragma once
// A scripted desktop for the session code: windows and one display with
// bounds a test can move or close, frames whose content a test decides, and a
// record of every grab, mask and PNG request.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture_backend/backend_ports.h"
#include "smart_capture/session/capture_ports.h"

namespace larkpin::fakes {

class FakeCaptureBackend final : public capture_backend::CaptureBackend {
 public:
  using ResolvedTarget = capture_backend::ResolvedTarget;
  using CaptureError = capture_backend::CaptureError;

  // A closed window keeps its entry with `alive` false. A process id of 0 reads as unknown.
  struct Window {
    platform::ScreenRect bounds;
    std::uint32_t process_id = 0;
    bool alive = true;
  };

  explicit FakeCaptureBackend(capture_folder::MonotonicClock& clock) : clock_(clock) {}

  // Scripted state; guarded because the worker thread reads it.
  void add_window(std::int64_t id, platform::ScreenRect bounds, std::uint32_t process_id) {
    std::lock_guard lock(mutex_);
    // Replaces the entry, so adding an id again moves the window or reopens a closed one.
    windows_[id] = Window{bounds, process_id, true};
  }
  void close_window(std::int64_t id) {
    std::lock_guard lock(mutex_);
    // An id never added gets an entry here, but a dead one, which the lookups treat as no window.
    windows_[id].alive = false;
  }
  void set_foreground_capturable(std::optional<std::int64_t> id) {
    std::lock_guard lock(mutex_);
    // Not checked against the windows, so a test can name one that is closed or was never added.
    first_capturable_ = id;
  }
  void set_display(platform::ScreenRect bounds) {
    std::lock_guard lock(mutex_);
    display_ = bounds;
  }
  // The content of the n-th grab (counted from 0 over the backend's life).
  void set_frame_content(std::function<std::uint8_t(std::size_t grab_index)> content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
  }
  void fail_png_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    // Encoding keeps failing with this text until nullopt is set.
    png_failure_ = std::move(text);
  }

  std::vector<std::uint64_t> grab_times_ms() {
    std::lock_guard lock(mutex_);
    return grab_times_ms_;
  }
  // Waits (really) until that many frames were grabbed.
  bool wait_for_grabs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Gives false when the limit passes first. The limit is real time and does not depend on the
    // injected clock.
    return grabbed_.wait_for(lock, limit, [&] { return grab_times_ms_.size() >= count; });
  }
  // Waits (really) until that many grabs were tried, failed ones included.
  bool wait_for_grab_attempts(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Grabbing a closed window twice makes two attempts and no grab, so this returns where
    // wait_for_grabs would time out.
    return grabbed_.wait_for(lock, limit, [&] { return grab_attempts_ >= count; });
  }
  // Waits (really) until a frame was grabbed at the clock's `ms` or later.
  bool wait_for_grab_at(std::uint64_t ms, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // Looks at the latest grab only, which is enough as long as the clock does not go back.
    return grabbed_.wait_for(lock, limit, [&] { return !grab_times_ms_.empty() && grab_times_ms_.back() >= ms; });
  }
  std::vector<std::vector<capture_backend::UiElement>> masked_lists() {
    std::lock_guard lock(mutex_);
    return masked_lists_;
  }

  std::optional<platform::WindowHandle> parse_window_id(std::string_view text) override {
    std::lock_guard lock(mutex_);
    // stoll throws on empty text, on text without a leading number and on overflow; the catch
    // turns these into "no such window".
    try {
      std::size_t used = 0;
      const long long id = std::stoll(std::string(text), &used);
      // stoll stops at the first character that is no digit: "12x" uses 2 of 3 characters and is
      // refused.
      if (used != text.size()) return std::nullopt;
      auto it = windows_.find(id);
      if (it == windows_.end() || !it->second.alive) return std::nullopt;
      return platform::WindowHandle{id};
    } catch (...) {
      return std::nullopt;
    }
  }
  std::optional<platform::WindowHandle> first_capturable_window() override {
    std::lock_guard lock(mutex_);
    if (!first_capturable_) return std::nullopt;
    return platform::WindowHandle{*first_capturable_};
  }
  std::optional<platform::ScreenRect> window_bounds(platform::WindowHandle window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    if (it == windows_.end() || !it->second.alive) return std::nullopt;
    return it->second.bounds;
  }
  std::optional<std::uint32_t> window_process_id(platform::WindowHandle window) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window.value);
    // Does not look at `alive`, so a closed window still tells its process id, unlike its bounds.
    if (it == windows_.end() || it->second.process_id == 0) return std::nullopt;
    return it->second.process_id;
  }
  std::optional<platform::MonitorHandle> display_target_monitor() override {
    std::lock_guard lock(mutex_);
    if (!display_) return std::nullopt;
    // There is one display, so the handle is a fixed value and monitor_bounds ignores the one it
    // is given.
    return platform::MonitorHandle{1};
  }
  std::optional<platform::ScreenRect> monitor_bounds(platform::MonitorHandle) override {
    std::lock_guard lock(mutex_);
    return display_;
  }
  std::expected<capture_backend::CanvasSize, CaptureError> fit_canvas_size(std::uint32_t w, std::uint32_t h) override {
    if (w == 0 || h == 0) return std::unexpected(CaptureError::message("invalid target dimensions"));
    // The 1.0 keeps small targets at their own size. 2560x1440 gives min(0.75, 0.75, 1.0) and so
    // 1920x1080, while 800x600 stays as it is. Rounding up keeps at least one pixel on a very flat
    // side.
    const double scale = std::min({1920.0 / w, 1080.0 / h, 1.0});
    return capture_backend::CanvasSize{static_cast<std::uint32_t>(std::ceil(w * scale)),
                                       static_cast<std::uint32_t>(std::ceil(h * scale))};
  }

  std::expected<capture_backend::TargetGeometry, CaptureError> target_canvas_transform(
      const ResolvedTarget& target) override {
    std::lock_guard lock(mutex_);
    return geometry_locked(target);
  }
  bool target_contains_point(const ResolvedTarget& target, double x, double y) override {
    // Takes the lock inside the call, so this method and map_point_to_canvas must not hold it
    // themselves: the mutex is not recursive.
    auto g = target_canvas_transform(target);
    if (!g) return false;
    // All four edges count as inside, so two windows that share an edge both contain a point on
    // it. A closed target contains none.
    return x >= g->x && y >= g->y && x <= g->x + g->width && y <= g->y + g->height;
  }
  std::expected<capture_backend::CanvasPoint, CaptureError> map_point_to_canvas(const ResolvedTarget& target,
                                                                                double x, double y) override {
    auto g = target_canvas_transform(target);
    if (!g) return std::unexpected(g.error());
    // With a 480x540 window at (100, 50) on a 1920x1080 canvas, scale is 2 and the offsets are 480
    // and 0, so (340, 320) maps to (960, 540), the centre. Nothing is clamped: a point outside the
    // target maps outside its picture.
    return capture_backend::CanvasPoint{(x - g->x) * g->scale + g->offset_x, (y - g->y) * g->scale + g->offset_y};
  }

  std::expected<capture_backend::CapturedFrame, CaptureError> grab_target_frame(const ResolvedTarget& target) override {
    std::lock_guard lock(mutex_);
    // Waiters look only once the lock is let go, by then with this grab's time too.
    ++grab_attempts_;
    grabbed_.notify_all();
    // Fails after the attempt was counted but before a time is recorded, which keeps the two
    // counts apart.
    auto g = geometry_locked(target);
    if (!g) return std::unexpected(g.error());
    // Counts successful grabs only, so a failed one does not use up an index of the scripted
    // content.
    const std::size_t index = grab_times_ms_.size();
    grab_times_ms_.push_back(clock_ms());
    capture_backend::CapturedFrame frame;
    frame.geometry = *g;
    frame.canvas_width = target.canvas_width;
    frame.canvas_height = target.canvas_height;
    // Fills all four bytes of each pixel with one value, 0 when nothing is scripted. The content
    // function runs under the lock and must not call back into this backend.
    frame.pixels.assign(std::size_t{target.canvas_width} * target.canvas_height * 4, content_ ? content_(index) : 0);
    return frame;
  }
  std::size_t mask_sensitive_elements(capture_backend::CapturedFrame& frame,
                                      std::span<const capture_backend::UiElement> elements) override {
    std::lock_guard lock(mutex_);
    // Keeps the full list as passed, elements that are not sensitive included.
    masked_lists_.emplace_back(elements.begin(), elements.end());
    std::size_t count = 0;
    for (const auto& e : elements) {
      // A sensitive element without bounds cannot be placed on the picture and is not counted.
      if (e.sensitive && e.bounds) ++count;
    }
    // Marks the picture so a test can tell a masked asset from its file.
    if (count > 0 && !frame.pixels.empty()) frame.pixels[0] = 0xEE;
    return count;
  }
  std::expected<void, std::string> encode_png(const capture_backend::CapturedFrame& frame, json::Sink& sink) override {
    {
      // Held for the failure check only, so the sink is written without the lock.
      std::lock_guard lock(mutex_);
      if (png_failure_) return std::unexpected(*png_failure_);
    }
    const std::string header = "\x89PNG fake " + std::to_string(frame.canvas_width) + "x" +
                               std::to_string(frame.canvas_height) + "\n";
    if (!sink.write_all(header)) return std::unexpected(std::string("sink failed"));
    // The first 4096 bytes are enough to carry the mask mark in byte 0 and the fill value after
    // it, and keep files small. A 10x10 canvas writes its full 400 bytes.
    auto written = sink.write_all(std::string_view(reinterpret_cast<const char*>(frame.pixels.data()),
                                                   std::min<std::size_t>(frame.pixels.size(), 4096)));
    if (!written) return std::unexpected(written.error().text());
    return {};
  }

 private:
  std::uint64_t clock_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count());
  }
  // The caller must hold the mutex. The handle's type decides between window and display; the
  // target's kind is only copied into the result.
  std::expected<capture_backend::TargetGeometry, CaptureError> geometry_locked(const ResolvedTarget& target) {
    platform::ScreenRect r;
    if (auto* w = std::get_if<platform::WindowHandle>(&target.handle)) {
      auto it = windows_.find(w->value);
      if (it == windows_.end() || !it->second.alive) return std::unexpected(CaptureError::target_closed());
      r = it->second.bounds;
    } else {
      if (!display_) return std::unexpected(CaptureError::message("display gone"));
      r = *display_;
    }
    capture_backend::TargetGeometry g;
    g.x = r.left;
    g.y = r.top;
    g.width = r.right - r.left;
    g.height = r.bottom - r.top;
    g.source_pixel_width = static_cast<std::uint32_t>(g.width);
    g.source_pixel_height = static_cast<std::uint32_t>(g.height);
    // The smaller ratio fits the whole target, and the offsets centre it. For 480x540 on 1920x1080
    // the ratios are 4 and 2, so it is drawn 960 wide with 480 free on both sides.
    g.scale = std::min(target.canvas_width / g.width, target.canvas_height / g.height);
    g.offset_x = (target.canvas_width - g.width * g.scale) / 2;
    g.offset_y = (target.canvas_height - g.height * g.scale) / 2;
    g.canvas_width = target.canvas_width;
    g.canvas_height = target.canvas_height;
    g.target_kind = target.kind;
    return g;
  }

  // Held by reference, so the clock must outlive the backend.
  capture_folder::MonotonicClock& clock_;
  std::mutex mutex_;
  std::condition_variable grabbed_;
  std::map<std::int64_t, Window> windows_;
  std::optional<std::int64_t> first_capturable_;
  std::optional<platform::ScreenRect> display_;
  std::function<std::uint8_t(std::size_t)> content_;
  std::optional<std::string> png_failure_;
  std::vector<std::uint64_t> grab_times_ms_;
  std::size_t grab_attempts_ = 0;
  std::vector<std::vector<capture_backend::UiElement>> masked_lists_;
};

}  // namespace larkpin::fakes
