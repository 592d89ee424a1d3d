/*
 * Turns input events, page events and requests from the inbox into committed steps, until a stop,
 * a closed inbox or a failed session. The loop lets the clips check for a cut, measures the target
 * at intervals and waits briefly for a message. Accepted events pass through coalesce and gather
 * in one pending action, which is committed when coalesce hands it back, when a quiet tick finds
 * it over, or on a flush. A page event close to an input event of its kind is held to enrich that
 * step. Handlers return false when the loop must end.
 */
#include "smart_capture/worker/step_worker.h"

#include <cmath>
#include <utility>

#include "base/thread_names.h"
#include "smart_capture/worker/settled_asset.h"
#include "smart_capture/worker/step_building.h"

namespace larkpin::smart_capture {

namespace {

using capture_records::NativeStepType;

// The order is tested first because an unsigned difference would wrap: 3 and 5 give 2 either way
// round.
std::uint64_t distance_ms(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }
// Gives 0 when `since` lies ahead of `now`, so a wait never looks finished through wrapping.
std::uint64_t elapsed_ms(std::uint64_t now, std::uint64_t since) { return now > since ? now - since : 0; }

NativeStepType step_type_of(capture_records::CompanionEventType type) {
  switch (type) {
    case capture_records::CompanionEventType::Click: return NativeStepType::Click;
    case capture_records::CompanionEventType::Input: return NativeStepType::Input;
    case capture_records::CompanionEventType::Scroll: return NativeStepType::Scroll;
    case capture_records::CompanionEventType::Navigation: return NativeStepType::Navigation;
    // Both callers sort out Viewport before they ask, so the Click below is only a fallback.
    case capture_records::CompanionEventType::Viewport: break;
  }
  return NativeStepType::Click;
}

// Both inequalities fail for a NaN.
bool within(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

struct TimedPoint {
  std::uint64_t at_ms = 0;
  double x = 0;
  double y = 0;
};

// Arrival is taken from the worker's own clock, which makes it comparable with the times of input
// events.
struct HeldPageEvent {
  capture_records::CompanionSemanticEvent event;
  std::uint64_t arrived_ms = 0;
};

// The members have no lock because only the thread inside run touches them. The session is shared
// with others, so its fields are read and written under its mutex.
class StepWorker {
 public:
  StepWorker(StepWorkerSetup setup, WorkerInbox& inbox) : setup_(std::move(setup)), inbox_(inbox) {}

  void run() {
    if (setup_.clip_controls) {
      platform::FolderRoot directory;
      {
        // The folder is copied out so that the mutex is free again before the clip controls are
        // made.
        std::lock_guard lock(session().mutex);
        directory = session().directory;
      }
      auto clips = setup_.clip_controls(setup_.target, directory);
      if (!clips) {
        fail_session(session(), std::move(clips.error()), services().files, services().host);
        return;
      }
      clips_ = std::move(*clips);
      share_surfaces_with_clips(std::nullopt);
    }
    // Every millisecond count in this class starts here, after the clip controls are ready.
    // Nothing may call now_ms or worker_time earlier.
    started_at_ = clock().now();
    last_health_check_ = started_at_;
    loop();
    exit();
  }

 private:
  SessionServices& services() { return setup_.services; }
  capture_folder::MonotonicClock& clock() { return setup_.services.clock; }
  SmartSession& session() { return *setup_.session; }
  const ResolvedTarget& target() const { return setup_.target; }

  std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - started_at_).count());
  }

  // The same moment on the steady clock, exactly `ms` after the start.
  WorkerTime worker_time(std::uint64_t ms) const { return {ms, started_at_ + std::chrono::milliseconds(ms)}; }

  bool read_paused() {
    std::lock_guard lock(session().mutex);
    return session().paused;
  }

  void loop() {
    for (;;) {
      if (clips_) {
        // Paused first: its lock may wait, and the close time is taken just
        // before the clip is closed.
        const bool paused = read_paused();
        clips_->cut_check(worker_time(now_ms()), paused);
      }
      // Tested on each pass rather than only on quiet ones, so a steady stream of messages can't
      // put it off. On failure the pending action is dropped, as the session has already been
      // failed.
      if (clock().now() - last_health_check_ >= kHealthCheckInterval) {
        auto geometry = services().backend.target_canvas_transform(target());
        if (!geometry) {
          fail_session(session(), capture_folder::capture_error_from_platform(std::move(geometry.error())), services().files,
                       services().host);
          return;
        }
        last_health_check_ = clock().now();
      }
      Received received = inbox_.receive(kReceiveWait);
      switch (received.status) {
        case Received::Status::TimedOut:
          if (!quiet_tick()) return;
          break;
        case Received::Status::Closed:
          (void)flush_pending();
          return;
        case Received::Status::Message:
          if (!handle(std::move(*received.message))) return;
          break;
      }
    }
  }

  // False when the worker must end.
  bool handle(SmartWorkerMessage message) {
    return std::visit(
        [this](auto& m) -> bool {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, worker_message::Input>) {
            return on_input(m.event);
          } else if constexpr (std::is_same_v<M, worker_message::Companion>) {
            return on_companion(std::move(m.event));
          } else if constexpr (std::is_same_v<M, worker_message::ManualStep>) {
            return on_manual_step();
          } else if constexpr (std::is_same_v<M, worker_message::Flush>) {
            // The commit comes before the answer, so a sender that wakes up finds the action dealt
            // with. The answer is given even when the commit failed, and the sender isn't left
            // waiting.
            const bool go_on = flush_pending();
            m.reply.complete();
            return go_on;
          } else {
            (void)flush_pending();
            return false;
          }
        },
        message);
  }

  bool on_input(const InputEvent& event) {
    const bool paused = read_paused();
    std::optional<UiElement> element;
    double x = event.x;
    double y = event.y;
    if (event.kind == NativeStepType::Input) {
      // Typing has no position of its own, so the middle of the focused element stands in for it:
      // bounds at x 100 with width 50 give 125. Without bounds the event's own point is kept.
      element = services().probe.focused_element();
      if (element && element->bounds) {
        x = element->bounds->x + element->bounds->width * 0.5;
        y = element->bounds->y + element->bounds->height * 0.5;
      }
    } else {
      element = services().probe.element_at_point(event.x, event.y);
    }
    // Events in the program's own windows end here, because their elements
    // belong to the program's own process.
    if (paused || !services().backend.target_contains_point(target(), x, y) ||
        !services().probe.element_belongs_to_target(target(), element)) {
      return true;
    }
    // Such a key ends the pending action and makes no step itself. Outside the target it was
    // already ignored above.
    if (event.special_key) return flush_pending();

    const std::uint64_t now = now_ms();
    if (event.kind == NativeStepType::Click) {
      last_click_ = TimedPoint{now, x, y};
      // The next accepted click takes the held viewport event whatever its age. One from 1000
      // pairs with a click at 1400; with a click at 1600 it is discarded and the click goes on as
      // a step.
      if (auto viewport = std::exchange(held_viewport_event_, std::nullopt)) {
        if (distance_ms(viewport->arrived_ms, now) <= kViewportPairWindowMs) {
          // The click only told where the page lies inside the browser window.
          if (auto offset = point_relative_to_target(viewport->event, x, y)) page_offset_ = offset;
          last_os_input_ = {now, NativeStepType::Click};
          return true;
        }
      }
    }
    if (clips_) {
      // The clip starts now, before the step's own commit records what was
      // probed, so a sensitive element under the action is masked at once.
      share_surfaces_with_clips(element);
      clips_->on_step(event.kind, worker_time(now));
    }
    if (!coalesce({now, now, x, y, event.kind, event.enter})) return false;
    last_os_input_ = {now, event.kind};
    return true;
  }

  bool on_companion(capture_records::CompanionSemanticEvent event) {
    auto geometry = services().backend.target_canvas_transform(target());
    // A failed measurement only loses this event; ending the session over it is left to the health
    // check in loop.
    if (!geometry) return true;
    const auto& w = event.window_geometry;
    // Another browser window than the captured one.
    if (!within(geometry->x, w.screen_x, kWindowPositionTolerance) ||
        !within(geometry->y, w.screen_y, kWindowPositionTolerance) ||
        !within(geometry->width, w.outer_width, kWindowSizeTolerance) ||
        !within(geometry->height, w.outer_height, kWindowSizeTolerance)) {
      return true;
    }
    const std::uint64_t now = now_ms();

    if (event.event_type == capture_records::CompanionEventType::Viewport) {
      // The reverse order of the pairing in on_input: here the click came first and may already be
      // pending. An offset that can't be worked out leaves the learned one in place.
      if (last_click_ && distance_ms(last_click_->at_ms, now) <= kViewportPairWindowMs) {
        if (auto offset = point_relative_to_target(event, last_click_->x, last_click_->y)) page_offset_ = offset;
        // The click that went with it was a calibration click, not a step.
        if (pending_ && pending_->kind == NativeStepType::Click) pending_.reset();
      } else {
        held_viewport_event_ = HeldPageEvent{std::move(event), now};
      }
      return true;
    }

    // Without a point the event can't be placed on the screen or tested against the target.
    if (!event.client_point) return true;
    // Window origin, page offset and point in the page add up to a screen position: 100 + 8 + 40
    // gives 148.
    const PageOffset offset = effective_page_offset(page_offset_, w);
    const double x = w.screen_x + offset.dx + event.client_point->x;
    const double y = w.screen_y + offset.dy + event.client_point->y;
    if (!std::isfinite(x) || !std::isfinite(y) || !services().backend.target_contains_point(target(), x, y)) {
      return true;
    }
    const NativeStepType kind = step_type_of(event.event_type);
    const bool navigation = event.event_type == capture_records::CompanionEventType::Navigation;
    held_page_event_ = HeldPageEvent{std::move(event), now};
    // It describes the OS event just handled and only waits to enrich its step.
    if (last_os_input_ && last_os_input_->second == kind &&
        distance_ms(last_os_input_->first, now) <= kPageEnrichWindowMs) {
      return true;
    }
    if (clips_) clips_->on_step(kind, worker_time(now));
    return coalesce({now, now, x, y, kind, navigation});
  }

  bool on_manual_step() {
    // The earlier action is committed first, so the steps keep the order in which they happened.
    if (!flush_pending()) return false;
    auto geometry = services().backend.target_canvas_transform(target());
    if (!geometry) {
      fail_session(session(), capture_folder::capture_error_from_platform(std::move(geometry.error())), services().files,
                   services().host);
      return false;
    }
    const std::uint64_t now = now_ms();
    if (clips_) clips_->on_step(NativeStepType::Manual, worker_time(now));
    PendingEvent manual;
    manual.first_ms = now;
    manual.last_ms = now;
    // There is no pointer position to use, so the step sits in the middle of the target: x 100
    // with width 800 gives 500. It skips coalesce and can't merge with another action.
    manual.x = geometry->x + geometry->width * 0.5;
    manual.y = geometry->y + geometry->height * 0.5;
    manual.kind = NativeStepType::Manual;
    manual.commit_now = true;
    const bool go_on = build_and_commit_step(services(), target(), session(), manual, std::nullopt, page_offset_);
    share_surfaces_with_clips(std::nullopt);
    return go_on;
  }

  bool coalesce(PendingEvent incoming) {
    // An empty result means nothing is due yet; otherwise the returned action is over and is
    // committed at once.
    auto flushed = coalesce_pending_event(pending_, kMaxActionSpanMs, incoming);
    if (!flushed) return true;
    return commit(*flushed);
  }

  bool quiet_tick() {
    if (!pending_) return true;
    const std::uint64_t now = now_ms();
    // The quiet window runs from the last event of the action, the span limit from its first. The
    // limit therefore also ends an action whose last time keeps moving on.
    if (elapsed_ms(now, pending_->last_ms) >= quiet_window_ms(pending_->kind) || pending_->commit_now ||
        elapsed_ms(now, pending_->first_ms) >= kMaxActionSpanMs) {
      return flush_pending();
    }
    return true;
  }

  bool flush_pending() {
    // pending_ is emptied before the commit, so the same action can't be committed twice.
    auto pending = std::exchange(pending_, std::nullopt);
    if (!pending) return true;
    return commit(*pending);
  }

  // The held page event is used up by every commit, whether it matches or not.
  bool commit(const PendingEvent& event) {
    std::optional<capture_records::CompanionSemanticEvent> page;
    if (auto held = std::exchange(held_page_event_, std::nullopt)) {
      // The kinds must match and the page event must lie within the window around the action's
      // last event, before or after it. Otherwise the step is built without page details.
      if (held->event.event_type != capture_records::CompanionEventType::Viewport &&
          step_type_of(held->event.event_type) == event.kind &&
          distance_ms(held->arrived_ms, event.last_ms) <= kPageEnrichWindowMs) {
        page = std::move(held->event);
      }
    }
    const bool go_on = build_and_commit_step(services(), target(), session(), event, page, page_offset_);
    // The commit may have changed the session's list, so the clips get it afresh.
    share_surfaces_with_clips(std::nullopt);
    return go_on;
  }

  // The session's whole list, with a sensitive element just probed.
  void share_surfaces_with_clips(const std::optional<UiElement>& probed) {
    if (!clips_) return;
    std::vector<UiElement> surfaces;
    {
      std::lock_guard lock(session().mutex);
      surfaces = session().surfaces;
    }
    // The element is added to the copy only. A later call passes it on again only if the session's
    // own list holds it by then.
    if (probed && probed->sensitive) upsert_surface(surfaces, *probed);
    clips_->share_surfaces(std::move(surfaces));
  }

  // Reached however the loop ended, including after a failure. The clips are stopped before the
  // mutex is taken, and the unlisted ones are read after the stop. An earlier last_error stays
  // when stopping reports no text.
  void exit() {
    if (!clips_) return;
    std::optional<std::string> text = clips_->stop(worker_time(now_ms()));
    std::lock_guard lock(session().mutex);
    if (text) session().last_error = capture_folder::capture_error_from_text(std::move(*text));
    session().unlisted_clips = clips_->unlisted_clips();
  }

  StepWorkerSetup setup_;
  // Not owned: the inbox must outlive run.
  WorkerInbox& inbox_;
  // Null when the setup has no clip factory; each use tests for that.
  std::unique_ptr<ClipControl> clips_;
  capture_folder::MonotonicClock::time_point started_at_{};
  capture_folder::MonotonicClock::time_point last_health_check_{};
  std::optional<PendingEvent> pending_;
  std::optional<HeldPageEvent> held_page_event_;
  std::optional<HeldPageEvent> held_viewport_event_;
  // Learned from a click paired with a viewport event; step building may replace it too.
  std::optional<PageOffset> page_offset_;
  std::optional<TimedPoint> last_click_;
  // Set by input events only, including calibration clicks, so page events never count as input to
  // be enriched.
  std::optional<std::pair<std::uint64_t, NativeStepType>> last_os_input_;
};

}  // namespace

void smart_step_worker_main(StepWorkerSetup setup, WorkerInbox& inbox) { StepWorker(std::move(setup), inbox).run(); }

void name_step_worker_thread() { name_current_thread(thread_names::kStepWorker); }

}  // namespace larkpin::smart_capture
